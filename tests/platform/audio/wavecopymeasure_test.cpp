// Measuring a WAVE from its bytes as a copy reads them, in pieces of any size, against reading the file.

#include "platform/audio/audiopeak.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

const LevelThresholds kThresholds{decibelsToLinear(-50), decibelsToLinear(-30)};

void expectSameMeasure(const AudioMeasure& got, const AudioMeasure& want) {
    EXPECT_EQ(got.Length, want.Length);
    EXPECT_EQ(got.Peak.Peak, want.Peak.Peak);
    EXPECT_EQ(got.Peak.Frames, want.Peak.Frames);
    EXPECT_EQ(got.Peak.Cancelled, want.Peak.Cancelled);
    EXPECT_EQ(got.Peak.Levels.peak, want.Peak.Levels.peak);
    EXPECT_EQ(got.Peak.Levels.rms, want.Peak.Levels.rms);
    EXPECT_EQ(got.Peak.Levels.frames, want.Peak.Levels.frames);
    EXPECT_EQ(got.Peak.Levels.firstAboveSilence, want.Peak.Levels.firstAboveSilence);
    EXPECT_EQ(got.Peak.Levels.extro, want.Peak.Levels.extro);
}

// The bytes handed over in pieces: the first of `first` bytes, the rest of `rest`.
std::optional<AudioMeasure> measureInPieces(const QByteArray& bytes, qint64 expectedSize, qint64 first,
                                            qint64 rest, qint64 finalSize) {
    WaveCopyMeasure measure(expectedSize, kThresholds);
    for (qint64 at = 0; at < bytes.size();) {
        const qint64 size = std::min<qint64>(at == 0 ? first : rest, bytes.size() - at);
        measure.add(bytes.constData() + at, size);
        at += size;
    }
    return measure.finish(finalSize);
}

QByteArray programmeWave(int bits, bool floating, int channels, qint64 frames, qint64 declaredData = -1) {
    WaveSpec spec;
    spec.bitsPerSample = bits;
    spec.floating = floating;
    spec.channels = channels;
    const QByteArray samples = encodeSamples(programmeValues(channels, frames, spec.sampleRate, 11), spec);
    return riffWave({riffChunk("fmt ", fmtBody(floating ? 3 : 1, channels, spec.sampleRate, bits)),
                     riffChunk("data", samples, declaredData), infoList("Title", "Artist")});
}

} // namespace

// Pieces far smaller than a sample block, of sizes prime to every frame size, and one byte at a time after
// the header: frames straddle nearly every piece.
TEST(WaveCopyMeasure, AnySplitOfTheBytesGivesWhatReadingTheFileGives) {
    TempHome home;
    const QString path = home.file("a.wav");
    for (const int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const QByteArray bytes = programmeWave(bits, false, 2, 30011);
        writeFile(path, bytes);
        const AudioMeasure want = measureAudioLengthAndPeak(path, {}, kThresholds);
        ASSERT_GT(want.Length, 0);
        for (const qint64 rest : {1, 7, 4099, 65536, 65541, 1 << 20}) {
            SCOPED_TRACE(rest);
            const auto got = measureInPieces(bytes, bytes.size(), 4096, rest, bytes.size());
            ASSERT_TRUE(got);
            expectSameMeasure(*got, want);
        }
    }
}

// The header is walked as the file is to be when the copy begins, and again as the file came to be: a
// streaming writer's WAVE that grew meanwhile, and a WAVE that came out shorter than its data chunk says, are
// measured at their final size; a size other than that of the bytes handed over settles nothing.
TEST(WaveCopyMeasure, TheFinalSizeDecides) {
    TempHome home;
    const QString path = home.file("a.wav");
    const QByteArray streamed = programmeWave(16, false, 2, 50021, 0xFFFFFFFF);
    writeFile(path, streamed);
    const auto grown = measureInPieces(streamed, streamed.size() / 2, 65536, 65536, streamed.size());
    ASSERT_TRUE(grown);
    expectSameMeasure(*grown, measureAudioLengthAndPeak(path, {}, kThresholds));

    const QByteArray plain = programmeWave(24, false, 1, 20011);
    EXPECT_FALSE(measureInPieces(plain, plain.size(), 65536, 65536, plain.size() + 1));
    EXPECT_FALSE(measureInPieces(plain, plain.size(), 65536, 65536, plain.size() - 1));

    const QByteArray cut = programmeWave(16, false, 2, 30011).left(100001);
    writeFile(path, cut);
    const auto shortened = measureInPieces(cut, 200000, 65536, 65536, cut.size());
    ASSERT_TRUE(shortened);
    expectSameMeasure(*shortened, measureAudioLengthAndPeak(path, {}, kThresholds));
}

// What cannot be read directly, or cannot be walked from the first piece, is left to a reading of the file.
TEST(WaveCopyMeasure, SettlesNothingItCannotReadFromTheFirstPiece) {
    const QByteArray pcm = programmeWave(16, false, 2, 10007);
    const QByteArray samples = pcm.mid(44, 10007 * 4);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"ShorterThanAChunkHeader", pcm.left(6)},
        {"NoWave", QByteArray("RIFF\x10\0\0\0AVI LIST\0\0\0\0", 20) + samples},
        {"ALaw", riffWave({riffChunk("fmt ", fmtBody(6, 1, 8000, 8)), riffChunk("data", samples)})},
        {"Adpcm",
         riffWave({riffChunk("fmt ", rawFmtBody(2, 2, 44100, 44359, 2048, 4)), riffChunk("data", samples)})},
        {"Inconsistent",
         riffWave({riffChunk("fmt ", rawFmtBody(1, 2, 44100, 1000, 4, 16)), riffChunk("data", samples)})},
        {"DataBeyondTheFirstPiece",
         riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)), riffChunk("JUNK", QByteArray(5000, '\0')),
                   riffChunk("data", samples)})},
        {"FormatAfterTheData",
         riffWave({riffChunk("data", samples), riffChunk("fmt ", fmtBody(1, 2, 44100, 16))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(measureInPieces(c.bytes, c.bytes.size(), 4096, 4096, c.bytes.size()));
    }
}
