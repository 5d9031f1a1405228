/*
 * Feeds broken audio files to the audio readers and checks that they end in a plausible answer or
 * an AudioReadError. One test encodes short real files, damages copies of them from a seeded
 * generator and writes each copy under a name that may or may not match its content. The other
 * writes noise, empty files and headers whose sizes lie. Both hand the path and the true byte
 * count to readEverything(), which runs the readers one after another.
 */
#include "platform/audio/audiofilereader.h"
#include "platform/audio/audiolength.h"
#include "platform/audio/audiopeak.h"
#include "platform/audio/audiotags.h"
#include "platform/audio/wavefile.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

// Runs every reader over a file; each may refuse it, none may crash, hang or claim audio the file can't hold.
void readEverything(const QString& path, qint64 fileSize) {
    // Each throwing reader has a try block of its own, so that a refusal by one does not keep the
    // next from seeing the file. An exception of another type is not caught here and fails the
    // test.
    try {
        AudioInfoReader info;
        info.Open(path);
        EXPECT_GE(info.SampleCount(), 0);
        EXPECT_GT(info.SampleRate(), 0);
        EXPECT_GT(info.Channels(), 0);
    } catch (const AudioReadError&) {
    }
    try {
        AudioFileReader file;
        file.Open(path, 0, 1);
        EXPECT_GE(file.LengthMs(), 0);
    } catch (const AudioReadError&) {
    }
    try {
        const AudioPeak peak = measureAudioPeak(path);
        EXPECT_GE(peak.Peak, 0.0);
    } catch (const AudioReadError&) {
    }
    readAudioTags(path);
    audioFileLengthSeconds(path);
    WaveHeader header;
    // A header can be read without a data chunk, and its DataOffset is then -1, so there is no
    // range to check.
    if (readWaveHeader(path, header) == kWaveHeaderRead && header.DataOffset >= 0) {
        EXPECT_LE(header.DataOffset + qint64(header.DataSize), fileSize);
    }
}

// Takes its bytes by value, so the original stays whole for the next round. They must not be
// empty, since bounded() needs a limit above 0. Between 1 and 16 bytes are overwritten; a position
// may come up twice. Even rounds also lose at least the last byte and may lose everything.
QByteArray damaged(QByteArray bytes, QRandomGenerator& random, int round) {
    const int flips = 1 + random.bounded(16);
    for (int i = 0; i < flips; ++i)
        bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
    if (round % 2 == 0)
        bytes.truncate(random.bounded(int(bytes.size())));
    return bytes;
}

} // namespace

// Damaged and cut copies of real files of every kind, under their own names and under a WAVE name.
TEST(HostileAudio, DamagedFilesOfEveryKindAreSurvived) {
    TempHome home;
    const struct {
        const char* file;
        QStringList encodeArgs;
    } kinds[] = {
        {"a.mp3", {"-c:a", "libmp3lame"}}, {"a.mp2", {"-c:a", "mp2"}}, {"a.ogg", {"-c:a", "libvorbis"}},
        {"a.wma", {"-c:a", "wmav2"}},      {"a.m4a", {"-c:a", "aac"}},
    };
    QList<QPair<QString, QByteArray>> originals;
    for (const auto& kind : kinds) {
        const QString path = home.file(kind.file);
        ASSERT_TRUE(makeAudioWithFfmpeg(path, 0.5, kind.encodeArgs, 1, 22050, 0.5, {"title=t", "artist=a"}));
        originals.append({kind.file, readFile(path)});
    }
    WaveSpec spec;
    spec.seconds = 0.25;
    originals.append({"a.wav", riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)), infoList("t", "a"),
                                         riffChunk("data", sineSamples(spec))})});

    // One seeded generator serves all files in turn, so a new kind put before others changes the
    // damage done to those after it.
    QRandomGenerator random(4242);
    for (const auto& [name, bytes] : originals) {
        for (int round = 0; round < 24; ++round) {
            const QByteArray copy = damaged(bytes, random, round);
            // Of 24 rounds, the 8 divisible by 3 use the WAVE name; rounds 0, 6, 12 and 18 are cut
            // as well.
            const QString path = home.file(round % 3 == 0 ? "damaged.wav" : "damaged-" + name);
            writeFile(path, copy);
            SCOPED_TRACE(QString("%1 round %2").arg(name).arg(round).toStdString());
            readEverything(path, copy.size());
        }
    }
}

TEST(HostileAudio, NoiseEmptinessAndLiesAreSurvived) {
    TempHome home;
    QRandomGenerator random(99);
    QByteArray noise(48 * 1024, '\0');
    for (char& byte : noise)
        byte = char(random.bounded(256));
    // The last entry is an ID3 header whose four size bytes of 0x7f, at seven bits each, claim
    // 268435455 bytes where at most 100 follow.
    const QList<QPair<QString, QByteArray>> files{
        {"noise.mp3", noise},
        {"noise.wav", noise},
        {"noise.wma", noise},
        {"empty.mp3", {}},
        {"empty.wav", {}},
        {"riff-only.wav", "RIFF"},
        {"huge-sizes.wav", riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16), 0xFFFFFFFF),
                                     riffChunk("data", noise, 0xFFFFFFFF)},
                                    0xFFFFFFFF)},
        {"huge-list.wav", riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)),
                                    riffChunk("LIST", "INFO" + riffChunk("INAM", "x", 0xFFFFFFF0)),
                                    riffChunk("data", noise)})},
        {"id3-only.mp3", QByteArray("ID3\x04\0\0\x7f\x7f\x7f\x7f", 10) + noise.left(100)},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = home.file(name);
        writeFile(path, bytes);
        SCOPED_TRACE(name.toStdString());
        readEverything(path, bytes.size());
    }
    // This path was never written, so the readers meet a file that cannot be opened.
    readEverything(home.file("missing.mp3"), 0);
}
