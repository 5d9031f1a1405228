/*
 * Checks how audio files are recognised and measured, using files encoded on the spot with FFmpeg
 * and WAVE files built byte by byte. AudioInfoReader gives the format and the sample count,
 * AudioFileReader the length, and the two must agree on the same file. Both go by the content and
 * throw AudioReadError when they cannot read it, while the plain length functions answer with a
 * return value. WMAMode has to be set before Open.
 */
#include "platform/audio/audiofilereader.h"
#include "platform/audio/audiolength.h"
#include "platform/audio/audiopeak.h"
#include "platform/audio/wavefile.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

// Bit/s to kbit/s, halves to the even neighbour, as the import decision rounds them.
int kbitPerSecond(std::int32_t bitRate) {
    // With the default rounding mode, 128500 bit/s is 128.5 and gives 128, while 129500 is 129.5
    // and gives 130.
    return static_cast<int>(std::nearbyint(bitRate / 1000.0));
}

struct CompressedCase {
    // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters,
    // digits and underscores only.
    const char* name;
    const char* file;
    QStringList encodeArgs;
    int channels;
    int sampleRate;
    double seconds;
    int codecKind;
    // The tag a WAVE header would carry for this coding, such as 0x55 for MP3.
    int formatTag;
    int kbps; // 0: a variable rate, checked against the file's size instead
    // One coded frame: the most the measured length may differ from the true one.
    int frameSamples;
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages; without
// it the fields would be dumped as raw bytes.
void PrintTo(const CompressedCase& c, std::ostream* os) {
    *os << c.name;
}

class CompressedFormats : public ::testing::TestWithParam<CompressedCase> {
protected:
    TempHome home;
};

} // namespace

TEST_P(CompressedFormats, ReportsExactLengthAndFormat) {
    const CompressedCase& c = GetParam();
    const QString path = home.file(c.file);
    ASSERT_TRUE(makeAudioWithFfmpeg(path, c.seconds, c.encodeArgs, c.channels, c.sampleRate));
    // The mode has to fit the content, as a reader in Windows Media mode refuses other files.
    const bool wma = QString(c.file).endsWith(".wma");

    AudioInfoReader info;
    info.WMAMode = wma;
    ASSERT_NO_THROW(info.Open(path));
    EXPECT_EQ(info.CodecKind(), c.codecKind);
    EXPECT_EQ(info.Channels(), c.channels);
    EXPECT_EQ(info.SampleRate(), c.sampleRate);
    EXPECT_EQ(info.FormatTag(), c.formatTag);
    EXPECT_EQ(info.BitsPerSample(), 0) << "compressed audio has no sample size";
    EXPECT_FALSE(info.FormatName().isEmpty());
    // Rounded, so that a product just below a whole number does not lose a frame: 3.3 s at 48000
    // Hz is 158400 frames.
    const qint64 trueFrames = qRound64(c.seconds * c.sampleRate);
    EXPECT_NEAR(info.SampleCount(), trueFrames, c.frameSamples);
    if (c.kbps > 0) {
        EXPECT_EQ(kbitPerSecond(info.BitRate()), c.kbps);
    } else {
        // The rate of what the packets hold: above 0 and never above the whole file's rate (headers and
        // container pages included), however high the encoder's nominal aim was.
        const double wholeFile = QFileInfo(path).size() * 8.0 / c.seconds;
        EXPECT_GT(info.BitRate(), 0);
        // The 2 percent are slack, since the file's rate is worked out from the nominal length and
        // not from the measured one.
        EXPECT_LE(info.BitRate(), wholeFile * 1.02);
    }

    AudioFileReader file;
    file.WMAMode = wma;
    ASSERT_NO_THROW(file.Open(path, 0, 1));
    // Both readers must come to the same millisecond: 132300 samples at 44100 Hz, for example, are
    // 3000 ms.
    EXPECT_EQ(file.LengthMs(), qRound64(info.SampleCount() * 1000.0 / c.sampleRate));
    // The same allowance as for the samples, turned into seconds: 1152 samples at 44100 Hz are
    // about 0.026 s.
    EXPECT_NEAR(file.LengthSeconds(), c.seconds, double(c.frameSamples) / c.sampleRate);
    file.Close();
    // A closed reader reports 0 and does not keep the length of its last file.
    EXPECT_EQ(file.LengthMs(), 0);
}

// The allowance follows the codec's frame: 1152 samples for MP3 at 44100 Hz, 576 at 22050 Hz. Both
// AAC rows give 0 as their rate although a bit rate is passed, because the encoder only aims at
// it. The function at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, CompressedFormats,
    ::testing::Values(
        CompressedCase{
            "Mp3Cbr", "cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 2, 44100, 3.0, 4, 0x55, 128, 1152},
        CompressedCase{
            "Mp3Vbr", "vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}, 2, 44100, 3.0, 4, 0x55, 0, 1152},
        CompressedCase{
            "Mp3Mono", "mono.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 1, 22050, 2.0, 4, 0x55, 64, 576},
        // Without the LAME header the encoder delay is not declared, so it counts as audio: up to two frames.
        CompressedCase{"Mp3WithoutLameHeader",
                       "plain.mp3",
                       {"-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0"},
                       2,
                       44100,
                       2.5,
                       4,
                       0x55,
                       96,
                       1152 * 2},
        // A picture in the ID3 tag is a second (video) stream; the audio is still the one measured.
        CompressedCase{"Mp3WithCoverArt",
                       "cover.mp3",
                       {"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-map", "0:a", "-map", "1:v",
                        "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-c:a",
                        "libmp3lame", "-b:a", "128k"},
                       2,
                       44100,
                       2.0,
                       4,
                       0x55,
                       128,
                       1152},
        CompressedCase{"Mp2", "a.mp2", {"-c:a", "mp2", "-b:a", "192k"}, 2, 48000, 3.3, 2, 0x50, 192, 1152},
        CompressedCase{
            "OggVorbis", "a.ogg", {"-c:a", "libvorbis", "-q:a", "3"}, 2, 44100, 3.0, 3, 0x566f, 0, 2048},
        CompressedCase{
            "WmaV2", "a.wma", {"-c:a", "wmav2", "-b:a", "128k"}, 2, 44100, 3.0, 6, 0x161, 128, 2048},
        CompressedCase{"M4aAac", "a.m4a", {"-c:a", "aac", "-b:a", "128k"}, 2, 44100, 3.0, 0, 0xff, 0, 1024},
        CompressedCase{"AdtsAac", "a.aac", {"-c:a", "aac", "-b:a", "96k"}, 1, 48000, 2.0, 0, 0xff, 0, 2048}),
    [](const auto& info) { return std::string(info.param.name); });

class AudioReaders : public ::testing::Test {
protected:
    QString wave(const QString& name, const WaveSpec& spec) {
        const QString path = home.file(name);
        writeWave(path, spec);
        return path;
    }
    // The container is forced to MP3, so the name may end in .wav or .wma and the content is still
    // MP3. Several tests depend on that mismatch.
    QString mp3(const QString& name, double seconds = 2.0) {
        const QString path = home.file(name);
        makeAudioWithFfmpeg(path, seconds, {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"});
        return path;
    }
    TempHome home;
};

// A WAVE file is left to the caller's header reader (kind 0), so a 24-bit file is known as 24-bit there.
TEST_F(AudioReaders, WaveFilesAreReportedAsKindUnknownWithTheirFormat) {
    WaveSpec spec;
    spec.bitsPerSample = 24;
    spec.sampleRate = 48000;
    spec.seconds = 1.25;
    const QString path = wave("a.wav", spec);
    AudioInfoReader info;
    ASSERT_NO_THROW(info.Open(path));
    EXPECT_EQ(info.CodecKind(), kCodecUnknown);
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.SampleRate(), 48000);
    EXPECT_EQ(info.FormatTag(), 1);
    EXPECT_EQ(info.BitsPerSample(), 24);
    // 1.25 s at 48000 Hz are 60000 samples.
    EXPECT_EQ(info.SampleCount(), 60000);
    // Two channels of 3 bytes make 6 bytes a frame, so the rate is 48000 x 6 x 8 = 2304000 bit/s.
    EXPECT_EQ(info.BitRate(), 48000 * 6 * 8);
    EXPECT_TRUE(info.IsPCMFile(path));
    EXPECT_FALSE(info.IsMP3File(path));

    AudioFileReader file;
    ASSERT_NO_THROW(file.Open(path));
    EXPECT_EQ(file.LengthMs(), 1250);
}

TEST_F(AudioReaders, WaveWithDataBeforeFormatIsReadToo) {
    const QString path = home.file("odd.wav");
    // The chunks must be looked up by name and not by place. The data is 88200 bytes of mono
    // 16-bit sound, and at 2 bytes a frame that gives the 44100 samples expected below.
    writeFile(path, riffWave({riffChunk("data", QByteArray(44100 * 2, '\0')),
                              riffChunk("fmt ", fmtBody(1, 1, 44100, 16))}));
    AudioInfoReader info;
    ASSERT_NO_THROW(info.Open(path));
    EXPECT_EQ(info.SampleCount(), 44100);
}

// What the probes answer for each kind of content, whatever the file is called.
TEST_F(AudioReaders, ProbesLookAtTheContent) {
    struct Probe {
        QString path;
        bool wma, mp2, mp3, mpeg, ogg, pcm;
    };
    const QString mp2 = home.file("b.mp2"), ogg = home.file("c.ogg"), wma = home.file("d.wma");
    ASSERT_TRUE(makeAudioWithFfmpeg(mp2, 1.0, {"-c:a", "mp2"}));
    ASSERT_TRUE(makeAudioWithFfmpeg(ogg, 1.0, {"-c:a", "libvorbis"}));
    ASSERT_TRUE(makeAudioWithFfmpeg(wma, 1.0, {"-c:a", "wmav2"}));
    const QString mpa = home.file("layer2.mpc");
    // Gives MP2 content an extension that says nothing of it, so a probe that went by the name
    // would answer wrongly.
    QFile::copy(mp2, mpa);
    // The flags stand in the order of the struct's members. The MPEG probe says yes to both MP2
    // and MP3 content, and a missing file gets a plain no from each probe instead of an exception.
    const Probe probes[] = {
        {mp3("a.mp3"), false, false, true, true, false, false},
        {mp3("mp3-named.wav"), false, false, true, true, false, false},
        {mp2, false, true, false, true, false, false},
        {mpa, false, true, false, true, false, false},
        {ogg, false, false, false, false, true, false},
        {wma, true, false, false, false, false, false},
        {wave("e.wav", {}), false, false, false, false, false, true},
        {home.file("missing.mp3"), false, false, false, false, false, false},
    };
    // Nothing is opened on this reader: the probes take a path and need no Open before them.
    const AudioInfoReader info;
    for (const Probe& p : probes) {
        const std::string name = QFileInfo(p.path).fileName().toStdString();
        EXPECT_EQ(info.IsWMAFile(p.path), p.wma) << name;
        EXPECT_EQ(info.IsMP2File(p.path), p.mp2) << name;
        EXPECT_EQ(info.IsMP3File(p.path), p.mp3) << name;
        EXPECT_EQ(info.IsMPEGFile(p.path), p.mpeg) << name;
        EXPECT_EQ(info.IsOggFile(p.path), p.ogg) << name;
        EXPECT_EQ(info.IsPCMFile(p.path), p.pcm) << name;
    }
}

// PCM in another container reports what a WAVE of the same samples would: its sample size, its tag, its name.
TEST_F(AudioReaders, PcmInOtherContainersIsReportedWithItsRealSampleSize) {
    struct Case {
        const char* file;
        QStringList encodeArgs;
        int bits;
        int formatTag;
        const char* formatName;
    };
    // Float samples carry tag 3 and mu-law tag 7, yet all four rows count as PCM; only the float
    // one has a format name of its own.
    const Case cases[] = {
        {"a16.aiff", {"-c:a", "pcm_s16be", "-f", "aiff"}, 16, 1, "PCM"},
        {"a24.aiff", {"-c:a", "pcm_s24be", "-f", "aiff"}, 24, 1, "PCM"},
        {"float.aiff", {"-c:a", "pcm_f32be", "-f", "aiff"}, 32, 3, "PCM Float"},
        {"mulaw.au", {"-c:a", "pcm_mulaw", "-f", "au"}, 8, 7, "PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = home.file(c.file);
        ASSERT_TRUE(makeAudioWithFfmpeg(path, 1.0, c.encodeArgs, 2, 44100));
        AudioInfoReader info;
        ASSERT_NO_THROW(info.Open(path));
        EXPECT_EQ(info.CodecKind(), kCodecPCM);
        EXPECT_EQ(info.BitsPerSample(), c.bits);
        EXPECT_EQ(info.FormatTag(), c.formatTag);
        EXPECT_EQ(info.FormatName().toStdString(), c.formatName);
        // Exact, unlike for the compressed formats: PCM has no coded frames that would round the
        // length.
        EXPECT_EQ(info.SampleCount(), 44100);
        EXPECT_TRUE(info.IsPCMFile(path));
    }
}

// A stream's recording is often several Ogg streams one after another, each counting its samples from 0.
// Each link plays what it plays on its own: FFmpeg's decode of the whole chain also plays the decoder's
// start-up samples of every link after the first, which the link's granule positions leave out.
TEST_F(AudioReaders, ChainedOggIsMeasuredOverEveryLink) {
    const QString first = home.file("first.ogg");
    const QString second = home.file("second.ogg");
    ASSERT_TRUE(makeProgrammeWithFfmpeg(first, Programme::NoiseBursts, 1.3, {"-c:a", "libvorbis"}));
    ASSERT_TRUE(makeProgrammeWithFfmpeg(second, Programme::Music, 2.1, {"-c:a", "libvorbis"}));
    const QString chained = home.file("chained.ogg");
    writeFile(chained, readFile(first) + readFile(second));
    // Each link is decoded on its own, and the sum of the two is the length to expect. Decoding
    // the chain in one go would count the extra start-up samples.
    const FullDecode links[] = {decodeWithFfmpeg(first, home.file("1.wav")),
                                decodeWithFfmpeg(second, home.file("2.wav"))};
    const qint64 frames = links[0].frames + links[1].frames;
    const FullDecode whole = decodeWithFfmpeg(chained, home.file("decoded.wav"));
    // Checks the assumption about FFmpeg first, so a decoder that behaves otherwise is not
    // mistaken for an error in the reader.
    ASSERT_NEAR(whole.frames, frames, 2048) << "the decode plays at most a block more";

    AudioFileReader reader;
    ASSERT_NO_THROW(reader.Open(chained, 0, 1));
    EXPECT_NEAR(reader.LengthSeconds(), double(frames) / 44100, 0.001);
    // The peak measurement is held against the decode of the whole chain, not against the sum of
    // the links. The allowance is an integer division, 44 frames, or about a millisecond.
    EXPECT_NEAR(measureAudioPeak(chained).Frames, whole.frames, 44100 / 1000);
}

TEST_F(AudioReaders, Mp3NamedWavIsMp3ToTheKitAndNoWaveToTheHeaderReader) {
    const QString path = mp3("song.wav");
    AudioInfoReader info;
    ASSERT_NO_THROW(info.Open(path));
    EXPECT_EQ(info.CodecKind(), kCodecMP3);
    WaveHeader header;
    // The header reader answers with a code and does not throw; the duration built on it is then
    // 0.
    EXPECT_EQ(readWaveHeader(path, header), kWaveHeaderChunkNotFound);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 0.0f);
}

TEST_F(AudioReaders, AWaveWhoseHeaderLiesIsNoAudioUnderAnyName) {
    // The byte rate is given as 1 where 44100 Hz x 4 bytes a frame make 176400. Dividing the
    // 400000 data bytes by the false rate would claim 400000 seconds instead of about 2.3.
    const QByteArray lying = riffWave(
        {riffChunk("fmt ", rawFmtBody(1, 2, 44100, 1, 4, 16)), riffChunk("data", QByteArray(400000, '\0'))});
    // The extension must make no difference: the same bytes are refused as .wav, as .mp3 and
    // without one.
    for (const QString name : {"lying.wav", "lying.mp3", "lying"}) {
        SCOPED_TRACE(name.toStdString());
        writeFile(home.file(name), lying);
        AudioFileReader reader;
        try {
            reader.Open(home.file(name), 0, 1);
            // Reached only if Open did not throw. The exception is caught by hand because its text
            // is checked as well.
            ADD_FAILURE() << "opened";
        } catch (const AudioReadError& error) {
            EXPECT_EQ(error.text(), "the WAVE header's byte rate 1 does not match 44100 Hz x 4 bytes");
        }
        AudioInfoReader info;
        EXPECT_THROW(info.Open(home.file(name)), AudioReadError);
        // The length function does not pass the exception on; 0 or less is its way of saying there
        // is no length.
        EXPECT_LE(audioFileLengthSeconds(home.file(name)), 0.0);
    }
}

// The mode is a demand on the content: the .wma name does not help an MP3 file through in either
// reader.
TEST_F(AudioReaders, WindowsMediaModeRefusesOtherContent) {
    const QString path = mp3("not-really.wma");
    AudioFileReader file;
    file.WMAMode = true;
    EXPECT_THROW(file.Open(path, 0, 1), AudioReadError);
    AudioInfoReader info;
    info.WMAMode = true;
    EXPECT_THROW(info.Open(path), AudioReadError);
}

TEST_F(AudioReaders, UnreadableFilesRaiseAnErrorWithText) {
    QByteArray noise(64 * 1024, '\0');
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    writeFile(home.file("noise.mp3"), noise);
    writeFile(home.file("empty.mp3"), {});
    writeFile(home.file("text.ogg"), "just some text, not audio at all\n");
    for (const QString name : {"noise.mp3", "empty.mp3", "text.ogg", "missing.mp3"}) {
        AudioFileReader file;
        try {
            file.Open(home.file(name), 0, 1);
            ADD_FAILURE() << name.toStdString() << " opened";
        } catch (const AudioReadError& error) {
            EXPECT_FALSE(error.text().isEmpty());
        }
        AudioInfoReader info;
        EXPECT_THROW(info.Open(home.file(name)), AudioReadError) << name.toStdString();
        // A failed Open leaves the reader closed, and asking a closed reader for its format throws
        // too.
        EXPECT_THROW(info.CodecKind(), AudioReadError) << "nothing is open";
    }
}

TEST_F(AudioReaders, TruncatedMp3IsMeasuredByWhatRemains) {
    const QString path = mp3("cut.mp3", 4.0);
    QFile file(path);
    // At a constant bit rate, half the bytes hold about half the sound, so 4 s become 2 s. A
    // length taken from what the start of the file declares would still say 4 s.
    ASSERT_TRUE(file.resize(file.size() / 2));
    AudioFileReader reader;
    ASSERT_NO_THROW(reader.Open(path, 0, 1));
    EXPECT_NEAR(reader.LengthSeconds(), 2.0, 0.1);
}

TEST_F(AudioReaders, ConvertibleLengthComesFromThePackets) {
    const QString path = home.file("a.m4a");
    ASSERT_TRUE(makeAudioWithFfmpeg(path, 2.5, {"-c:a", "aac"}));
    // Starts at an impossible length, so a call that reports success without setting it would be
    // noticed.
    float seconds = -5;
    ASSERT_EQ(readConvertibleAudioLength(path, seconds), 0);
    // One AAC frame of 1024 samples is allowed, about 0.023 s.
    EXPECT_NEAR(seconds, 2.5, 1024.0 / 44100);
    writeFile(home.file("bad.m4a"), "nope");
    EXPECT_NE(readConvertibleAudioLength(home.file("bad.m4a"), seconds), 0);
}

TEST_F(AudioReaders, FileLengthIsMeasuredTheWayTheImportDecisionDoes) {
    WaveSpec spec;
    spec.seconds = 1.5;
    EXPECT_FLOAT_EQ(float(audioFileLengthSeconds(wave("a.wav", spec))), 1.5f);
    EXPECT_DOUBLE_EQ(audioFileLengthSeconds(mp3("b.mp3")), 2.0);
    const QString m4a = home.file("c.m4a");
    ASSERT_TRUE(makeAudioWithFfmpeg(m4a, 1.0, {"-c:a", "aac"}));
    EXPECT_NEAR(audioFileLengthSeconds(m4a), 1.0, 0.03);
    // Here the name counts as well: a .wav name demands PCM inside, although the readers above
    // open the same mismatch as MP3.
    EXPECT_LE(audioFileLengthSeconds(mp3("d.wav")), 0.0)
        << "MP3 content under a WAVE name has no WAVE length";
    // The opposite case to the MP3 one: an AIFF file under a .wav name does hold PCM and so keeps
    // its length.
    const QString aiff = home.file("e.wav");
    ASSERT_TRUE(makeAudioWithFfmpeg(aiff, 1.25, {"-c:a", "pcm_s16be", "-f", "aiff"}));
    EXPECT_DOUBLE_EQ(audioFileLengthSeconds(aiff), 1.25)
        << "PCM is what a WAVE name promises, whatever wraps it";
    EXPECT_LE(audioFileLengthSeconds(home.file("missing.mp3")), 0.0);
}

TEST(AudioExtensions, ConversionExtensionsAreKnownRegardlessOfCase) {
    for (const char* name : {"a.3g2", "a.3gp", "a.3gp2", "a.3gpp", "a.AAC", "a.adts", "a.M4a", "a.m4v",
                             "a.mp4", "a.sami", "a.smi", "/x.y/z.m4a"})
        EXPECT_TRUE(audioExtensionNeedsConversion(name)) << name;
    // Only the last extension of the file name itself counts: "a.m4a.zip" ends in another one,
    // "m4a" has no dot, and in "/x.m4a/z" the dot belongs to the folder.
    for (const char* name : {"a.mp3", "a.wav", "a", "a.m4a.zip", "m4a", "/x.m4a/z"})
        EXPECT_FALSE(audioExtensionNeedsConversion(name)) << name;
}
