#include "engine/checkresources.h"

#include "engine/multimediaapi.h"
#include "engine/multimedianctadditions.h"
#include "platform/audio/audiopeak.h"
#include "platform/audio/wavefile.h"
#include "platform/files/contentdigest.h"

#include <QFile>
#include <algorithm>
#include <sys/stat.h>

namespace cf {

namespace {

// True for a file whose length its WAVE header alone tells: a ".wav" of sample frames (or holding no RIFF
// WAVE at all, measured as PCM in another container). Every other file is read through for its length, and
// that one reading also tells its format.
bool lengthToldByHeader(const QString& path) {
    if (GetAudioFileType(path) != kAudioTypeWave)
        return false;
    WaveHeader header;
    return !(readWaveHeader(path, header) == kWaveHeaderRead && waveLengthNeedsDecoding(header));
}

} // namespace

AudioFactsCache::Facts* AudioFactsCache::factsFor(const QString& path, const FileLook& look) {
    // Only a whole regular file has facts worth keeping; a missing or empty one is asked again each time.
    if (!look.exists || !look.isRegularFile || look.identity.size <= 0)
        return nullptr;
    const auto [found, added] = mFacts.try_emplace(look.identity);
    if (added) {
        found->second.path = path;
        if (mFacts.size() >= mSweepAt) {
            forgetGoneFiles();
            // This file may have changed since it was looked at, and its facts gone with the others'.
            if (!mFacts.contains(look.identity))
                return nullptr;
        }
    }
    return &found->second;
}

void AudioFactsCache::forgetGoneFiles() {
    std::erase_if(mFacts,
                  [](const auto& entry) { return FileLook::at(entry.second.path).identity != entry.first; });
    // Tidied again only once the memory has doubled, so that the looks cost a constant share of the files
    // met.
    mSweepAt = std::max(kSweepFloor, mFacts.size() * 2);
}

double AudioFactsCache::Length(const QString& path, const FileLook& look) {
    Facts* facts = factsFor(path, look);
    if (facts && facts->length)
        return *facts->length;
    ++mReadings;
    const bool byHeader = lengthToldByHeader(path);
    if (facts && !byHeader)
        return measureBoth(path, *facts).length;
    const double length = byHeader ? double(GetWaveDuration(path)) : GetAudioLengthNCT(path);
    keepLength(facts, length);
    return length;
}

double AudioFactsCache::StoredLength(const QString& path, const FileLook& look) {
    if (lengthToldByHeader(path))
        return Length(path, look);
    Facts* facts = factsFor(path, look);
    if (facts && facts->storedLength)
        return *facts->storedLength;
    ++mReadings;
    double length = -1.0;
    try {
        length = measureAudioLengthAndPeak(path).Length;
    } catch (const AudioReadError&) {
    }
    if (facts && length > 0)
        facts->storedLength = length;
    return length;
}

void AudioFactsCache::keepLength(Facts* facts, double length) {
    // A length that cannot be read yet may be readable once the file is whole; only a real one is kept.
    if (facts && length > 0)
        facts->length = length;
}

void AudioFactsCache::keepFormat(Facts* facts, const AudioFormatFacts& format) {
    // A format that cannot be told yet may be readable once the file is whole; only a told one is kept.
    if (facts && (format.bits || !format.waveProblem.isEmpty() || format.undecodable))
        facts->format = format;
}

AudioFormatFacts AudioFactsCache::formatFactsOf(const QString& path, const AudioFormat* read,
                                                std::int64_t samples) {
    AudioFormatFacts format;
    if (read)
        format.bits = read->BitsPerSample;
    WaveHeader wave;
    const int waveCode = readWaveHeader(path, wave);
    if (waveCode == kWaveHeaderInconsistent) {
        format.waveProblem = wave.Problem;
    } else if (waveCode == kWaveHeaderRead) {
        format.waveShort = waveDataIsShort(wave);
        // A coding nothing here decodes, or data that is no such coding: no length and no peak could come of
        // it, and the cart would play nothing.
        format.undecodable = waveLengthNeedsDecoding(wave) && (!read || samples <= 0);
    }
    return format;
}

AudioFactsCache::Measured AudioFactsCache::measureBoth(const QString& path, Facts& facts) {
    // Measuring a compressed file's length and telling its format each read every packet: the decision asks
    // both of every new file, so one reading answers both.
    Measured measured;
    if (RequiresMFConversion(path)) {
        // Such a file has a length of its own reader and no format to tell: only what is missing is read.
        measured = {facts.length ? *facts.length : GetAudioLengthNCT(path), formatFactsOf(path, nullptr, 0)};
    } else {
        const AudioLengthAndFormatNCT read = GetAudioLengthAndFormatNCT(path);
        measured = {read.Length, formatFactsOf(path, read.Format.get(), read.SampleCount)};
    }
    if (!facts.length)
        keepLength(&facts, measured.length);
    if (!facts.format)
        keepFormat(&facts, measured.format);
    return measured;
}

AudioFormatFacts AudioFactsCache::Format(const QString& path, const FileLook& look) {
    Facts* facts = factsFor(path, look);
    if (facts && facts->format)
        return *facts->format;
    ++mReadings;
    if (facts && !lengthToldByHeader(path))
        return measureBoth(path, *facts).format;
    std::int64_t sampleCount = 0;
    const std::unique_ptr<AudioFormat> read = GetAudioFileFormatNCT(path, sampleCount, false);
    const AudioFormatFacts format = formatFactsOf(path, read.get(), sampleCount);
    keepFormat(facts, format);
    return format;
}

std::optional<QByteArray> AudioFactsCache::Digest(const QString& path, const FileLook& look) {
    Facts* facts = factsFor(path, look);
    if (facts && facts->digest)
        return *facts->digest;
    // Only a file with facts worth keeping is looked up or kept: the same rule for the disk as for the
    // memory.
    if (facts) {
        if (std::optional<QByteArray> kept = mKept.Find(look.identity)) {
            facts->digest = kept;
            return kept;
        }
    }
    ++mReadings;
    ++mDigestReadings;
    const qint64 readStartNs = KeptDigests::NowNs();
    std::optional<QByteArray> digest = ContentDigest::ofFile(path);
    if (!digest || FileLook::at(path).identity != look.identity)
        return std::nullopt;
    if (facts) {
        facts->digest = digest;
        mKept.Keep(path, look.identity, *digest, readStartNs);
    }
    return digest;
}

void AudioFactsCache::KeepDigest(const QString& path, const FileLook& look, const QByteArray& digest,
                                 qint64 readStartNs) {
    Facts* facts = factsFor(path, look);
    if (!facts || digest.isEmpty())
        return;
    facts->digest = digest;
    mKept.Keep(path, look.identity, digest, readStartNs);
}

SettledMemo::Group& SettledMemo::group(int index) {
    return mGroups[index];
}

void SettledMemo::beginWalk(int index, const QByteArray& settings) {
    Group& g = group(index);
    if (g.settings != settings) {
        g.entries.clear();
        g.settings = settings;
    }
    ++g.walk;
}

void SettledMemo::endWalk(int index) {
    Group& g = group(index);
    std::erase_if(g.entries, [&g](const auto& entry) { return entry.second.metInWalk != g.walk; });
}

bool SettledMemo::holds(int index, const QString& key, const Finding& now) {
    if (now.cartStamp == 0)
        return false;
    const Finding* then = recall(index, key, now.file);
    return then && then->cartStamp == now.cartStamp && then->cart == now.cart;
}

const SettledMemo::Finding* SettledMemo::recall(int index, const QString& key, const FileIdentity& now) {
    Group& g = group(index);
    const auto found = g.entries.find(key);
    if (found == g.entries.end() || found->second.finding.file != now)
        return nullptr;
    found->second.metInWalk = g.walk;
    return &found->second.finding;
}

void SettledMemo::remember(int index, const QString& key, Finding finding) {
    if (finding.cartStamp == 0)
        return;
    Group& g = group(index);
    g.entries[key] = Entry{std::move(finding), g.walk};
}

void SettledMemo::forget(int index, const QString& key) {
    const auto found = mGroups.find(index);
    if (found != mGroups.end())
        found->second.entries.erase(key);
}

std::size_t SettledMemo::size() const {
    std::size_t total = 0;
    for (const auto& [index, g] : mGroups)
        total += g.entries.size();
    return total;
}

} // namespace cf
