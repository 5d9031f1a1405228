#include "platform/audio/audioinspect.h"

#include "platform/audio/audiofilereader.h"
#include "platform/audio/ffmpegaudio.h"
#include "platform/audio/oggchain.h"
#include "platform/audio/wavefile.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace cf {
namespace {

constexpr int kWavePcm = 1;
constexpr int kWaveFloat = 3;

bool isWma(AVCodecID id) {
    return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
           id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

bool isPcm(AVCodecID id) {
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

bool isMpeg(AVCodecID id) {
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

int codecKindOf(AVCodecID id, const QString& container) {
    // A RIFF WAVE file is left to the caller's header reader, which knows its bits per sample; but MPEG audio
    // inside one (as broadcast WAVE carries it) is compressed audio like any MP3 or MP2 file, only wrapped.
    if (container == "wav" && !isMpeg(id))
        return kCodecUnknown;
    if (container == "ogg")
        return kCodecOgg;
    if (isWma(id))
        return kCodecWMA;
    if (id == AV_CODEC_ID_MP3)
        return kCodecMP3;
    if (id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP1)
        return kCodecMPEG;
    if (isPcm(id))
        return kCodecPCM;
    return kCodecUnknown;
}

int pcmBitsOf(const AVCodecParameters& p) {
    if (!isPcm(p.codec_id))
        return 0;
    return p.bits_per_coded_sample > 0 ? p.bits_per_coded_sample : av_get_bits_per_sample(p.codec_id);
}

// The WAVE format tag that PCM samples of the coding carry: float 3, A-law 6, mu-law 7, integers 1.
int pcmWaveTagOf(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_F16LE:
    case AV_CODEC_ID_PCM_F24LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE:
        return kWaveFloat;
    case AV_CODEC_ID_PCM_ALAW:
        return 6;
    case AV_CODEC_ID_PCM_MULAW:
        return 7;
    default:
        return kWavePcm;
    }
}

QString waveFormatName(int sampleFormatTag) {
    return sampleFormatTag == kWaveFloat ? "PCM Float" : "PCM";
}

QString formatNameOf(AVCodecID id, const QString& container) {
    switch (id) {
    case AV_CODEC_ID_MP1:
        return "MPEG Layer 1";
    case AV_CODEC_ID_MP2:
        return "MPEG Layer 2";
    case AV_CODEC_ID_MP3:
        return "MPEG Layer 3";
    case AV_CODEC_ID_VORBIS:
        return "Ogg Vorbis";
    case AV_CODEC_ID_OPUS:
        return container == "ogg" ? "Ogg Opus" : "Opus";
    case AV_CODEC_ID_FLAC:
        return container == "ogg" ? "Ogg FLAC" : "FLAC";
    case AV_CODEC_ID_WMAV1:
        return "Windows Media Audio 1";
    case AV_CODEC_ID_WMAV2:
        return "Windows Media Audio 2";
    case AV_CODEC_ID_WMAPRO:
        return "Windows Media Audio 9 Professional";
    case AV_CODEC_ID_WMALOSSLESS:
        return "Windows Media Audio 9 Lossless";
    case AV_CODEC_ID_WMAVOICE:
        return "Windows Media Audio Voice";
    case AV_CODEC_ID_AAC:
        return "AAC";
    default:
        break;
    }
    if (isPcm(id))
        return waveFormatName(pcmWaveTagOf(id));
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    return descriptor ? QString::fromUtf8(descriptor->long_name ? descriptor->long_name : descriptor->name)
                      : QString();
}

int waveTagOf(const AVCodecParameters& p, const QString& container) {
    // ASF and WAVE carry the WAVE tag themselves; other containers get the tag the coding has in WAVE.
    if ((container == "asf" || container == "wav") && p.codec_tag > 0 && p.codec_tag <= 0xFFFF)
        return static_cast<int>(p.codec_tag);
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    const auto tag = static_cast<int>(av_codec_get_tag(tables, p.codec_id));
    // WAVE has no big-endian PCM, but its samples are PCM all the same.
    return tag == 0 && isPcm(p.codec_id) ? pcmWaveTagOf(p.codec_id) : tag;
}

std::optional<AudioStreamFacts> directWaveFacts(const QString& path) {
    WaveHeader header;
    const int code = readWaveHeader(path, header);
    // FFmpeg would believe such a header in its own way; a WAVE whose header lies is no audio at all,
    // whatever its name.
    if (code == kWaveHeaderInconsistent)
        throw AudioReadError(header.Problem);
    if (code != kWaveHeaderRead)
        return std::nullopt;
    const WaveFormatRecord& f = header.Format;
    if (!isDirectWave(header))
        return std::nullopt;
    AudioStreamFacts facts;
    facts.codecKind = kCodecUnknown;
    facts.channels = f.Channels;
    facts.sampleRate = static_cast<int>(std::min<std::uint32_t>(f.SamplesPerSec, INT32_MAX));
    facts.formatTag = f.FormatTag;
    facts.bitsPerSample = f.BitsPerSample;
    facts.bitRate = qint64(f.AvgBytesPerSec) * 8;
    facts.frames = header.DataSize / f.BlockAlign;
    facts.formatName = waveFormatName(header.SampleFormatTag);
    facts.codecName = "pcm";
    facts.containerName = "wav";
    return facts;
}

// Everything FFmpeg tells of the open input, with the sample frames counted over every packet.
AudioStreamFacts measuredFacts(ffmpeg::AudioInput& input, const QString& path, bool forceAsf) {
    const AVCodecParameters& p = input.parameters();
    AudioStreamFacts facts;
    facts.containerName = QString::fromUtf8(input.format()->iformat->name);
    facts.codecName = QString::fromUtf8(avcodec_get_name(p.codec_id));
    facts.codecKind = codecKindOf(p.codec_id, facts.containerName);
    facts.channels = p.ch_layout.nb_channels;
    facts.sampleRate = p.sample_rate;
    facts.formatTag = waveTagOf(p, facts.containerName);
    facts.formatName = formatNameOf(p.codec_id, facts.containerName);
    facts.bitsPerSample = pcmBitsOf(p);

    ffmpeg::PacketScan scan = ffmpeg::scanPackets(input);
    if (scan.packets == 0)
        throw AudioReadError("No audio packets in " + path);
    if (scan.durationsKnown) {
        facts.frames = scan.frames;
    } else {
        // The packets cannot tell how much they hold: count by decoding instead.
        ffmpeg::AudioInput again(path, forceAsf);
        facts.frames = ffmpeg::decodeFrames(again, [](const AVFrame&, int) { return true; });
    }
    if (scan.chained) {
        if (const std::optional<double> chain = oggChainSeconds(path))
            facts.frames = qRound64(*chain * facts.sampleRate);
    }
    const double seconds = double(facts.frames) / facts.sampleRate;
    const qint64 measured = seconds > 0 ? qint64(scan.bytes * 8 / seconds + 0.5) : 0;
    // An Ogg stream's declared rate is only the encoder's nominal aim; what the packets hold is the rate.
    facts.bitRate = p.bit_rate > 0 && facts.containerName != "ogg" ? p.bit_rate : measured;
    return facts;
}

} // namespace

bool isDirectWave(const WaveHeader& header) {
    const WaveFormatRecord& f = header.Format;
    const int bits = f.BitsPerSample;
    const bool known = header.SampleFormatTag == kWavePcm
                           ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                       : header.SampleFormatTag == kWaveFloat ? (bits == 32 || bits == 64)
                                                              : false;
    return known && header.DataOffset >= 0 && f.Channels > 0 && f.SamplesPerSec > 0 &&
           f.BlockAlign == f.Channels * (bits / 8);
}

AudioStreamFacts inspectAudioFile(const QString& path, bool forceAsf) {
    if (!forceAsf) {
        if (auto facts = directWaveFacts(path))
            return *facts;
    }
    ffmpeg::AudioInput input(path, forceAsf);
    return measuredFacts(input, path, forceAsf);
}

std::optional<AudioStreamFacts> inspectPcmOutsideWave(const QString& path) {
    try {
        ffmpeg::AudioInput input(path, false);
        // Only the container is probed first, so that compressed content is not read through for nothing.
        if (QByteArray(input.format()->iformat->name) == "wav" || !isPcm(input.parameters().codec_id))
            return std::nullopt;
        return measuredFacts(input, path, false);
    } catch (const AudioReadError&) {
        return std::nullopt;
    }
}

} // namespace cf
