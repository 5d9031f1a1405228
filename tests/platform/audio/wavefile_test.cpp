/*
 * Builds WAVE and RF64 files byte by byte, or has a recorder write them, and checks what the
 * header walk reports: format, place and size of the audio, tags, length, and the reason for a
 * refusal. The tests share a fixture that writes the bytes to a temporary home and returns the
 * path to read. Tables of cases drive most of the parameterised tests, with the expected answer
 * next to the bytes. Two sizes run through all of it: the one the header declares and the one the
 * file really holds. Where they differ, the tests settle whether the file counts as cut short or
 * as a stream whose writer never knew its size. The last tests hand in lying sizes and random
 * damage, where an answer must still stay inside the file.
 */
#include "platform/audio/wavefile.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

// GoogleTest makes a new fixture object for each test, so each test has a TempHome of its own and
// may reuse file names without meeting another test's files.
class WaveFileTest : public ::testing::Test {
protected:
    // Without a name, a second call in the same test replaces the first file and returns the same
    // path, so a loop must read one file before it writes the next.
    QString write(const QByteArray& bytes, const QString& name = "x.wav") {
        const QString path = home.file(name);
        writeFile(path, bytes);
        return path;
    }
    TempHome home;
};

// A whole PCM chunk with format tag 1. With the default size it takes 24 bytes: 8 of chunk header
// and 16 of body. The data offsets expected below count on that.
QByteArray fmt16(int channels = 2, int rate = 44100, int bits = 16, int size = 16) {
    return riffChunk("fmt ", fmtBody(1, channels, rate, bits, size));
}

QByteArray silence(qint64 bytes) {
    return QByteArray(bytes, '\0');
}

} // namespace

// The name becomes the end of the test's name, so it must be unique in its list and hold only
// letters, digits and underscores.
struct FormatCase {
    const char* name;
    int channels;
    int rate;
    int bits;
};

// The parameter comes in through WithParamInterface because WaveFileTest is already a Test;
// TestWithParam would bring in a second Test base.
class WaveFormats : public WaveFileTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(WaveFormats, ReadsFormatAndLength) {
    const FormatCase& c = GetParam();
    WaveSpec spec;
    spec.channels = c.channels;
    spec.sampleRate = c.rate;
    spec.bitsPerSample = c.bits;
    spec.seconds = 1.5;
    const QString path = write(makeWave(spec));

    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.Format.FormatTag, 1);
    EXPECT_EQ(header.Format.Channels, c.channels);
    EXPECT_EQ(header.Format.SamplesPerSec, std::uint32_t(c.rate));
    EXPECT_EQ(header.Format.BitsPerSample, c.bits);
    EXPECT_EQ(header.Format.BlockAlign, c.channels * c.bits / 8);
    // The frames are counted first and then multiplied by the block align, so the size is in whole
    // frames: at 22050 Hz, 1.5 s are 33075 frames.
    EXPECT_EQ(header.DataSize, qint64(1.5 * c.rate) * header.Format.BlockAlign);
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header put the first sample
    // at byte 44.
    EXPECT_EQ(header.DataOffset, 12 + 24 + 8);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 1.5f);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaveFormats,
                         ::testing::Values(FormatCase{"Mono8Bit", 1, 22050, 8},
                                           FormatCase{"Stereo16Bit", 2, 44100, 16},
                                           FormatCase{"Stereo24Bit", 2, 48000, 24},
                                           FormatCase{"Mono32Bit", 1, 44100, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, TenSecondsOfStereoAtTheAverageRateLastTenSeconds) {
    // 1764000 bytes at 176400 bytes a second give 10 s.
    const QString path = write(riffWave({fmt16(), riffChunk("data", silence(10 * 44100 * 4))}));
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 10.0f);
}

// Chunk orders seen in real files all give the length of the plain layout.
TEST_F(WaveFileTest, FindsDataWhereverItLies) {
    const QByteArray data = riffChunk("data", silence(44100 * 4));
    const QByteArray odd = riffChunk("junk", "abc"); // odd size: a pad byte follows
    // The format may come after the data, so a walk cannot stop at the data chunk. The odd chunks
    // check that the pad byte is skipped: without that, the next chunk would be looked for one
    // byte too early.
    const QList<QList<QByteArray>> layouts{
        {fmt16(), data},
        {data, fmt16()},
        {fmt16(), infoList("T", "A"), data},
        {odd, fmt16(), odd, data},
        {riffChunk("fact", "\x10\0\0\0"), data, odd, fmt16()},
        // Beyond the first bytes that a walk reads at once.
        {riffChunk("JUNK", silence(70'000)), fmt16(), odd, data},
    };
    for (int i = 0; i < layouts.size(); ++i) {
        const QString path = write(riffWave(layouts[i]), QString("layout%1.wav").arg(i));
        WaveFormatRecord format;
        // A value that no layout holds, so that a size left unset would show.
        qint64 dataSize = 7;
        ASSERT_EQ(readWaveHeader(path, format, dataSize), kWaveHeaderRead) << "layout " << i;
        EXPECT_EQ(dataSize, 44100 * 4) << "layout " << i;
        EXPECT_EQ(format.Channels, 2) << "layout " << i;
        EXPECT_FLOAT_EQ(waveDurationSeconds(path), 1.0f) << "layout " << i;
    }
}

// The LIST chunk starts more than 100000 bytes into the file, so the walk has to step over the
// audio to reach it.
TEST_F(WaveFileTest, TagsAfterTheAudioAreFoundBeyondTheFirstBytes) {
    const QString path =
        write(riffWave({fmt16(), riffChunk("data", silence(100'000)), infoList("Late", "Tail")}));
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.DataSize, 100'000);
    EXPECT_EQ(header.Title, "Late");
    EXPECT_EQ(header.Artist, "Tail");
}

// Within a memo a file's header is walked once, however often it is asked for: a change made meanwhile shows
// only once the memo has ended. Other files are walked as ever.
TEST_F(WaveFileTest, WithinAMemoItsFileIsWalkedOnceAndOtherFilesAsEver) {
    // Both files start as 1 s of stereo, and both are later overwritten with the same mono bytes.
    // What tells them apart is that only this one has a memo.
    const QString judged = write(riffWave({fmt16(2), riffChunk("data", silence(44100 * 4))}), "judged.wav");
    const QString other = write(riffWave({fmt16(2), riffChunk("data", silence(44100 * 4))}), "other.wav");
    const QString noFormat =
        write(riffWave({riffChunk("fmt ", {}), riffChunk("data", silence(400))}), "nf.wav");
    // Mono takes 88200 bytes a second, so these 264600 bytes last 3 s. A fresh walk is thus told
    // from a remembered one by length as well as by channels.
    const QByteArray mono = riffWave({fmt16(1), riffChunk("data", silence(44100 * 6))});
    {
        // Two memos for different files live at the same time. The checks on the first file come
        // after the second memo was made, so they also prove that the second does not displace the
        // first.
        const WaveHeaderMemo memo(judged);
        const WaveHeaderMemo inner(noFormat);
        // This read must come before the file is overwritten, so that the stereo header is the one
        // remembered.
        EXPECT_FLOAT_EQ(waveDurationSeconds(judged), 1.0f);
        writeFile(judged, mono);
        writeFile(other, mono);
        WaveHeader header;
        ASSERT_EQ(readWaveHeader(judged, header), kWaveHeaderRead);
        // The file on the disk is mono by now; 2 channels can only come from the remembered
        // header.
        EXPECT_EQ(header.Format.Channels, 2);
        EXPECT_FLOAT_EQ(waveDurationSeconds(judged), 1.0f);
        EXPECT_FLOAT_EQ(waveDurationSeconds(other), 3.0f);

        WaveFormatRecord format;
        // The preset values show what the call writes. The size must be set to 0, while the record
        // must stay as the caller had it, also when the answer comes through a memo.
        format.Channels = 9;
        qint64 dataSize = 5;
        EXPECT_EQ(readWaveHeader(noFormat, format, dataSize), kWaveHeaderRead);
        EXPECT_EQ(format.Channels, 9) << "a format chunk of size 0 leaves the record untouched";
        EXPECT_EQ(dataSize, 0);
    }
    // Both memos ended with the block above, so the file is walked again and its new length shows.
    EXPECT_FLOAT_EQ(waveDurationSeconds(judged), 3.0f);
}

TEST_F(WaveFileTest, ShortFormatChunkLeavesTheLastFieldZero) {
    WaveFormatRecord format;
    // The 16-byte body ends just before this field. The preset value proves that the reader clears
    // the field and does not leave what the caller had there.
    format.ExtraSize = 0x7777;
    qint64 dataSize = 0;
    const QString path = write(riffWave({fmt16(2, 44100, 16, 16), riffChunk("data", silence(400))}));
    ASSERT_EQ(readWaveHeader(path, format, dataSize), kWaveHeaderRead);
    EXPECT_EQ(format.BitsPerSample, 16);
    EXPECT_EQ(format.ExtraSize, 0);
    EXPECT_EQ(dataSize, 400);
}

TEST_F(WaveFileTest, LongFormatChunkReadsOnlyEighteenBytes) {
    // The extensible body is 40 bytes long: the 18 of the record, then 22 more, which is the count
    // ExtraSize holds. The record must keep the outer tag 0xFFFE, while SampleFormatTag gives the
    // coding named in the sub-format, here PCM.
    const QByteArray body = extensibleFmtBody(fmtBody(1, 2, 48000, 24), 24, waveSubFormat(1));
    const QString path = write(riffWave({riffChunk("fmt ", body), riffChunk("data", silence(600))}));
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.Format.FormatTag, 0xFFFE);
    EXPECT_EQ(header.Format.ExtraSize, 22);
    EXPECT_EQ(header.SampleFormatTag, 1);
    EXPECT_EQ(header.DataSize, 600);
}

TEST_F(WaveFileTest, ZeroSizedFormatChunkAnswersReadWithFormatUntouched) {
    WaveFormatRecord format;
    // Channels must keep this value and the size below must lose its own: the call reports success
    // although no format was read, so a caller cannot take the return code alone as proof of a
    // filled record.
    format.Channels = 9;
    qint64 dataSize = 5;
    const QString path = write(riffWave({riffChunk("fmt ", {}), riffChunk("data", silence(400))}));
    EXPECT_EQ(readWaveHeader(path, format, dataSize), kWaveHeaderRead);
    EXPECT_EQ(format.Channels, 9);
    EXPECT_EQ(dataSize, 0);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 0.0f);
}

TEST_F(WaveFileTest, NoDataChunkMeansNoLength) {
    // The header still counts as read, because the format was found. The missing data chunk shows
    // only in the offset of -1, which callers have to check before they use it.
    const QString path = write(riffWave({fmt16(), riffChunk("LIST", "INFO")}));
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.DataSize, 0);
    EXPECT_EQ(header.DataOffset, -1);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 0.0f);
}

TEST_F(WaveFileTest, DataChunkClaimingMoreThanTheFileIsMeasuredByWhatIsThere) {
    const QByteArray whole = riffWave({fmt16(), riffChunk("data", silence(44100 * 4))});
    const QString path = write(whole.left(whole.size() - 44100 * 2)); // cut half a second off the end
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    // The declared size stays at the 176400 bytes of the chunk header, while DataSize shrinks to
    // the 88200 that are left. The length follows the second: half a second.
    EXPECT_EQ(header.DeclaredDataSize, 44100u * 4);
    EXPECT_EQ(header.DataSize, 44100 * 2);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 0.5f);
}

TEST_F(WaveFileTest, ZeroAverageBytesPerSecondGivesNoLength) {
    QByteArray body = fmtBody(1, 2, 44100, 16);
    // Bytes 8 to 11 of the body hold the average bytes per second, the divisor of the length. At
    // zero the answer must be 0 and not an infinite length.
    body[8] = body[9] = body[10] = body[11] = '\0';
    const QString path = write(riffWave({riffChunk("fmt ", body), riffChunk("data", silence(4000))}));
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 0.0f);
}

// A format record that lies, or whose samples cannot be told, gives no length and no samples, only the
// reason; one that merely describes a coding whose blocks are not sample frames (MP3 or ADPCM inside RIFF) is
// read as before.
struct HeaderCase {
    const char* name;
    QByteArray fmt;      // the "fmt " chunk's body
    const char* problem; // empty: the header is read
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

// WAVE_FORMAT_EXTENSIBLE around the given classic fields: the sub-format of subTag, every bit valid.
QByteArray extensible(const QByteArray& classic, int subTag) {
    // Byte 14 is the low byte of the bits per sample, which is enough for the sample sizes used
    // here. The classic body must therefore reach at least that far.
    const int bits = static_cast<unsigned char>(classic[14]);
    return extensibleFmtBody(classic, bits, waveSubFormat(subTag));
}

class WaveHeaders : public WaveFileTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(WaveHeaders, ALyingFormatRecordIsRefusedWithItsReason) {
    const HeaderCase& c = GetParam();
    // All cases get the same amount of audio, so a difference in the outcome can only come from
    // the format body.
    const QString path = write(riffWave({riffChunk("fmt ", c.fmt), riffChunk("data", silence(400000))}));
    WaveHeader header;
    const int code = readWaveHeader(path, header);
    // An accepted record must also leave Problem empty, so that a caller can show it without
    // looking at the code first.
    if (QByteArray(c.problem).isEmpty()) {
        EXPECT_EQ(code, kWaveHeaderRead);
        EXPECT_EQ(header.Problem, "");
        EXPECT_EQ(header.DataSize, 400000);
        return;
    }
    EXPECT_EQ(code, kWaveHeaderInconsistent);
    EXPECT_EQ(header.Problem, QString::fromUtf8(c.problem));
    EXPECT_EQ(header.DataSize, 0);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 0.0f);
    WaveFormatRecord format;
    // The overload without a header gives no reason, but it must return the same code and reset
    // the size, so that a caller who ignores the code still sees no audio.
    qint64 dataSize = 9;
    EXPECT_EQ(readWaveHeader(path, format, dataSize), kWaveHeaderInconsistent);
    EXPECT_EQ(dataSize, 0);
}

// Some records break several rules at once, and the expected text fixes which one is named: with 0
// channels, block align and byte rate are 0 too, yet the channel count is reported. Sample sizes
// are rounded up to whole bytes, so 12 bits in 2 channels need a block align of 4. Extensible PCM
// is held to the same sums as plain PCM: 48000 Hz x 6 bytes is 288000, not 1000. The first three
// fields of a sub-format are stored low byte first, so the bytes 8a6b1e9f appear in the message as
// 9F1E6B8A.
INSTANTIATE_TEST_SUITE_P(
    Records, WaveHeaders,
    ::testing::Values(
        // 400 KB that its header said would play for 111 hours.
        HeaderCase{"ByteRateOfOne", rawFmtBody(1, 2, 44100, 1, 4, 16),
                   "the WAVE header's byte rate 1 does not match 44100 Hz x 4 bytes"},
        HeaderCase{"ByteRateOfHalfTheFrames", rawFmtBody(1, 2, 44100, 88200, 4, 16),
                   "the WAVE header's byte rate 88200 does not match 44100 Hz x 4 bytes"},
        HeaderCase{"ZeroByteRate", rawFmtBody(1, 2, 44100, 0, 4, 16), "the WAVE header's byte rate is 0"},
        HeaderCase{"ZeroBlockAlign", rawFmtBody(1, 2, 44100, 176400, 0, 16),
                   "the WAVE header's block align is 0"},
        HeaderCase{"ZeroBlockAlignOfACompressedCoding", rawFmtBody(0x55, 2, 44100, 16000, 0, 0),
                   "the WAVE header's block align is 0"},
        HeaderCase{"BlockAlignOfOneChannel", rawFmtBody(1, 2, 44100, 88200, 2, 16),
                   "the WAVE header's block align 2 does not match 2 channels x 16 bits"},
        HeaderCase{"FloatBlockAlign", rawFmtBody(3, 2, 48000, 192000, 4, 32),
                   "the WAVE header's block align 4 does not match 2 channels x 32 bits"},
        HeaderCase{"ExtensiblePcmByteRate", extensible(rawFmtBody(1, 2, 48000, 1000, 6, 24), 1),
                   "the WAVE header's byte rate 1000 does not match 48000 Hz x 6 bytes"},
        HeaderCase{"NoChannels", rawFmtBody(1, 0, 44100, 0, 0, 16),
                   "the WAVE header's channel count 0 is outside 1 to 32"},
        HeaderCase{"ThirtyThreeChannels", rawFmtBody(1, 33, 44100, 44100 * 66, 66, 16),
                   "the WAVE header's channel count 33 is outside 1 to 32"},
        HeaderCase{"SampleRateZero", rawFmtBody(1, 1, 0, 0, 2, 16),
                   "the WAVE header's sample rate 0 Hz is outside 1000 to 768000 Hz"},
        HeaderCase{"SampleRateBelowAnyAudio", rawFmtBody(1, 1, 999, 1998, 2, 16),
                   "the WAVE header's sample rate 999 Hz is outside 1000 to 768000 Hz"},
        HeaderCase{"SampleRateOfFourGigahertz", rawFmtBody(1, 1, 4000000000u, 4000000000u, 1, 8),
                   "the WAVE header's sample rate 4000000000 Hz is outside 1000 to 768000 Hz"},
        HeaderCase{"LowestRate", rawFmtBody(1, 1, 1000, 2000, 2, 16), ""},
        HeaderCase{"HighestRateAndMostChannels", rawFmtBody(1, 32, 768000, 768000 * 64, 64, 16), ""},
        HeaderCase{"TwelveBitsInTwoBytes", rawFmtBody(1, 2, 44100, 176400, 4, 12), ""},
        HeaderCase{"ALaw", rawFmtBody(6, 1, 8000, 8000, 1, 8), ""},
        HeaderCase{"Mp3InsideRiff", rawFmtBody(0x55, 2, 44100, 16000, 1, 0), ""},
        // A variable rate has no byte rate to tell, and the length is what decodes.
        HeaderCase{"VariableRateMp3InsideRiff", rawFmtBody(0x55, 1, 22050, 0, 576, 0), ""},
        HeaderCase{"ImaAdpcm", rawFmtBody(0x11, 1, 22050, 11100, 512, 4), ""},
        HeaderCase{"ExtensibleFloat", extensible(rawFmtBody(3, 2, 48000, 384000, 8, 32), 3), ""},
        HeaderCase{"ExtensibleTwentyValidBitsOfTwentyFour",
                   extensibleFmtBody(rawFmtBody(1, 2, 48000, 288000, 6, 24), 20, waveSubFormat(1)), ""},
        HeaderCase{"ExtensibleWithMoreValidBitsThanItsSamples",
                   extensibleFmtBody(rawFmtBody(1, 2, 44100, 176400, 4, 16), 24, waveSubFormat(1)),
                   "the WAVE header's 24 valid bits do not fit in its 16-bit samples"},
        HeaderCase{"ExtensibleOfAnUnknownSubFormat",
                   extensibleFmtBody(rawFmtBody(1, 2, 44100, 176400, 4, 16), 16,
                                     QByteArray::fromHex("8a6b1e9f3d5c2f4ea1b0c7d8e9f01234")),
                   "the WAVE header's sub-format {9F1E6B8A-5C3D-4E2F-A1B0-C7D8E9F01234} is not a known one"},
        HeaderCase{"ExtensibleOfATagBeyondSixteenBits",
                   extensibleFmtBody(rawFmtBody(1, 2, 44100, 176400, 4, 16), 16,
                                     QByteArray::fromHex("01000100") + waveSubFormat(1).mid(4)),
                   "the WAVE header's sub-format {00010001-0000-0010-8000-00AA00389B71} is not a known one"},
        HeaderCase{"AmbisonicBFormat",
                   extensibleFmtBody(rawFmtBody(1, 4, 48000, 384000, 8, 16), 16,
                                     QByteArray::fromHex("010000002107d3118644c8c1ca000000")),
                   ""},
        HeaderCase{"ExtensibleCutShort", rawFmtBody(0xFFFE, 2, 44100, 176400, 4, 16) + QByteArray(2, '\0'),
                   "the WAVE header's extensible format record is cut short (18 of 40 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, ShortDataIsToldApartFromAStreamingWritersUnknownSize) {
    const QByteArray data = silence(8000);
    const QByteArray whole = riffWave({fmt16(), riffChunk("data", data)});
    // Only a believable declared size can make a file short. In the cut copies 8000 bytes are
    // declared and 7999, 4000, 0 or some part of them are there. Sizes of 0xFFFFFFFF, or of 0 with
    // audio behind it, are placeholders and promise nothing that could be missing.
    const struct {
        const char* name;
        QByteArray bytes;
        bool isShort;
    } cases[] = {
        {"whole", whole, false},
        {"one byte missing", whole.left(whole.size() - 1), true},
        {"half of it", whole.left(whole.size() - 4000), true},
        {"header only", whole.left(whole.size() - 8000), true},
        {"tags before data, cut", riffWave({fmt16(), infoList("T", "A"), riffChunk("data", data)}).left(2000),
         true},
        {"size unknown", riffWave({fmt16(), riffChunk("data", data, 0xFFFFFFFF)}, 0xFFFFFFFF), false},
        {"size zero with audio", riffWave({fmt16(), riffChunk("data", data, 0)}), false},
        {"no data chunk", riffWave({fmt16()}), false},
        {"not a WAVE", QByteArray(9000, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.bytes, "short.wav");
        EXPECT_EQ(waveDataIsShort(path), c.isShort);
        WaveHeader header;
        // The overload that takes a header must agree with the one that takes a path, but it can
        // only be asked where a header was read; the bytes that are no WAVE give none.
        if (readWaveHeader(path, header) == kWaveHeaderRead) {
            EXPECT_EQ(waveDataIsShort(header), c.isShort);
        }
    }
    // A file that cannot be opened is not reported as short either, so a false answer does not
    // prove that the file is there.
    EXPECT_FALSE(waveDataIsShort(home.file("missing.wav")));
}

// Recorders writing into a pipe cannot go back to their header, and each leaves a size of its own there (the
// RIFF size follows from it): the file is complete as it stands, and as long as the audio it holds.
struct StreamedCase {
    const char* name;
    // Writes 1.5 s of 16-bit stereo at 44100 Hz at the path.
    std::function<bool(const QString& path)> make;
    // The size as it stands in the data chunk. It must come back unchanged in DeclaredDataSize and
    // be recognised by waveDataSizeIsUnknown().
    std::uint32_t declaredSize;
};

void PrintTo(const StreamedCase& c, std::ostream* os) {
    *os << c.name;
}

// The header a recorder writes before its first sample, around 1.5 s of audio.
std::function<bool(const QString&)> recorderHeader(std::uint32_t dataSize, std::uint32_t riffSize) {
    // Captures by value: the returned function runs inside the test, long after the arguments of
    // this call are gone.
    return [=](const QString& path) {
        const QByteArray audio = sineSamples({.channels = 2, .sampleRate = 44100, .seconds = 1.5});
        writeFile(path, riffWave({fmt16(), riffChunk("data", audio, dataSize)}, riffSize));
        return true;
    };
}

class StreamedWaves : public WaveFileTest, public ::testing::WithParamInterface<StreamedCase> {};

TEST_P(StreamedWaves, AreCompleteAndAsLongAsTheAudioTheyHold) {
    const StreamedCase& c = GetParam();
    const QString path = home.file("streamed.wav");
    // Making the file may depend on an external program, so a failure there ends the test before
    // the header checks can give a misleading result.
    ASSERT_TRUE(c.make(path));
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.DeclaredDataSize, c.declaredSize);
    EXPECT_TRUE(waveDataSizeIsUnknown(header.DeclaredDataSize));
    // 66150 frames of 4 bytes are 264600 bytes. None of the declared sizes comes near this, so the
    // figure can only come from the length of the file.
    EXPECT_EQ(header.DataSize, 44100 * 3 / 2 * 4);
    EXPECT_FALSE(waveDataIsShort(path));
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 1.5f);
}

// In the two Arecord cases the RIFF size is the data size plus 0x24: 4 bytes for the form type, 24
// for the format chunk and 8 for the data chunk header.
INSTANTIATE_TEST_SUITE_P(
    Writers, StreamedWaves,
    ::testing::Values(
        StreamedCase{
            "FfmpegIntoAPipe",
            [](const QString& path) {
                return makeStreamedAudioWithFfmpeg(path, 1.5, {"-f", "wav", "-c:a", "pcm_s16le"}, 2, 44100);
            },
            0xFFFFFFFF},
        StreamedCase{"SoxIntoAPipe", [](const QString& path) { return makeStreamedWaveWithSox(path, 1.5); },
                     0x7FFFF000},
        StreamedCase{"Arecord", recorderHeader(0x80000000, 0x80000024), 0x80000000},
        StreamedCase{"OlderArecord", recorderHeader(0x7FFFFF00, 0x7FFFFF24), 0x7FFFFF00}),
    [](const auto& info) { return std::string(info.param.name); });

// RF64 is WAVE with 64-bit sizes, as recorders write files past 4 GiB: a size of 0xFFFFFFFF is the one its
// "ds64" chunk gives, for the form, the data and any other chunk; one that chunk leaves at 0 is a streaming
// writer's placeholder, as in a RIFF.
struct Rf64Case {
    const char* name;
    // Writes the file at the path.
    std::function<void(const QString& path)> make;
    // The bytes of audio taken to be in the file. They differ from declaredSize when the file is
    // short or its size is a placeholder.
    qint64 dataSize;
    // Needs 64 bits: with a filled "ds64" it is the size given there, not the 0xFFFFFFFF of the
    // data chunk itself.
    std::uint64_t declaredSize;
    bool isShort;
    // The title of the tags that follow the audio; empty when there are none.
    const char* title;
};

void PrintTo(const Rf64Case& c, std::ostream* os) {
    *os << c.name;
}

// 1.5 s of 16-bit stereo at 44100 Hz.
QByteArray rf64Audio() {
    return sineSamples({.channels = 2, .sampleRate = 44100, .seconds = 1.5});
}

// An RF64 of rf64Audio() whose "ds64" gives the data size `dataSize`, the form's size as the file's, and
// a tail of tags.
std::function<void(const QString&)> rf64WithDs64(quint64 dataSize) {
    return [=](const QString& path) {
        const QByteArray audio = rf64Audio();
        const QList<QByteArray> chunks{fmt16(), riffChunk("data", audio, 0xFFFFFFFF), infoList("After", "")};
        // A frame of 16-bit stereo takes 4 bytes, hence the division.
        Ds64 sizes{.dataSize = dataSize, .sampleCount = dataSize / 4};
        // The form size counts the "ds64" chunk it is stored in. The file is therefore built once
        // to learn its length and again with the size filled in; the field has a fixed width, so
        // the length stays the same. The 8 bytes taken off are the form's own id and size, which
        // it does not count.
        sizes.formSize = rf64Wave(QList<QByteArray>{ds64Chunk(sizes)} + chunks).size() - 8;
        writeFile(path, rf64Wave(QList<QByteArray>{ds64Chunk(sizes)} + chunks));
    };
}

// Writes `head`, then `gap` bytes that take no room on the disk, then `tail`.
void writeSparse(const QString& path, const QByteArray& head, qint64 gap, const QByteArray& tail) {
    writeFile(path, head);
    // Opened for reading and writing because WriteOnly alone would truncate the file and lose the
    // head just written. The resize makes the gap, and the tail goes after it. A failed ASSERT
    // leaves only this function, so the caller carries on with an incomplete file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(head.size() + gap));
    ASSERT_TRUE(file.seek(head.size() + gap));
    ASSERT_EQ(file.write(tail), tail.size());
}

// Above the 4294967296 bytes that 32 bits can count, so a size cut to 32 bits gives a wrong
// answer. It is even, so no pad byte is due after the chunk, and it divides by 4 into whole
// frames.
constexpr qint64 kPastFourGiB = 4'800'000'000;

class Rf64Waves : public WaveFileTest, public ::testing::WithParamInterface<Rf64Case> {};

TEST_P(Rf64Waves, AreReadAsAnyWave) {
    const Rf64Case& c = GetParam();
    const QString path = home.file("rf64.wav");
    c.make(path);
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.Format.Channels, 2);
    EXPECT_EQ(header.DataSize, c.dataSize);
    EXPECT_EQ(header.DeclaredDataSize, c.declaredSize);
    EXPECT_EQ(waveDataIsShort(path), c.isShort);
    EXPECT_EQ(header.Title, c.title);
    // Divides in double and narrows only the result, since a float cannot hold every byte count of
    // this size exactly.
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), float(double(c.dataSize) / header.Format.AvgBytesPerSec));
    // The walk over the first bytes, as a copy of the file makes it while they go by, answers the same where
    // the header lies within them.
    const qint64 dataOffset = header.DataOffset;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(64 * 1024);
    // The header is filled anew here, which is why the data offset was saved before. The walk gets
    // the true file size next to the first 64 KiB, so it can tell the size of audio that lies far
    // beyond the bytes it sees.
    const std::optional<int> walked = readWaveLayout(head, file.size(), header);
    if (dataOffset < head.size()) {
        EXPECT_EQ(walked, std::optional<int>(kWaveHeaderRead));
        EXPECT_EQ(header.DataSize, c.dataSize);
    } else {
        // With the large chunk in front, the format lies more than 4 GiB into the file. The walk
        // must then answer that it cannot tell, which is different from an error code.
        EXPECT_EQ(walked, std::nullopt);
    }
}

// In the case still arriving, 529200 bytes are declared and 264600 of audio are there. The tag
// chunk behind them lies inside the declared range, so it counts as audio: its size is added to
// the expected one, and no title is found.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Rf64Waves,
    ::testing::Values(
        Rf64Case{"SizesInDs64", rf64WithDs64(rf64Audio().size()), rf64Audio().size(),
                 std::uint64_t(rf64Audio().size()), false, "After"},
        // Its data holds half of what "ds64" declares: still being written.
        Rf64Case{"StillArriving", rf64WithDs64(2 * rf64Audio().size()),
                 rf64Audio().size() + infoList("After", "").size(), std::uint64_t(2 * rf64Audio().size()),
                 true, ""},
        Rf64Case{"FfmpegIntoAPipe",
                 [](const QString& path) {
                     // An ASSERT is allowed in here because the function returns nothing.
                     ASSERT_TRUE(makeStreamedAudioWithFfmpeg(
                         path, 1.5, {"-f", "wav", "-rf64", "always", "-c:a", "pcm_s16le"}, 2, 44100));
                 },
                 rf64Audio().size(), 0xFFFFFFFF, false, ""},
        Rf64Case{"WithoutDs64",
                 [](const QString& path) {
                     // With no "ds64" to look in, the 0xFFFFFFFF stays a placeholder, and the
                     // audio reaches to the end of the file.
                     writeFile(path, rf64Wave({fmt16(), riffChunk("data", rf64Audio(), 0xFFFFFFFF)}));
                 },
                 rf64Audio().size(), 0xFFFFFFFF, false, ""},
        // Seven hours of 48 kHz stereo, and the tags after it.
        Rf64Case{"PastFourGigabytes",
                 [](const QString& path) {
                     const QByteArray tail = infoList("After", "");
                     Ds64 sizes{.dataSize = kPastFourGiB, .sampleCount = kPastFourGiB / 4};
                     // Built first only for its length, from which the form size follows; the head
                     // that gets written is built again with that size. Its data chunk has an
                     // empty body, because the gap in the sparse file stands in for the audio:
                     // 4800000000 bytes at 192000 a second are 25000 s.
                     const QByteArray head =
                         rf64Wave({ds64Chunk(sizes), fmt16(2, 48000), riffChunk("data", {}, 0xFFFFFFFF)});
                     sizes.formSize = head.size() - 8 + kPastFourGiB + tail.size();
                     writeSparse(
                         path,
                         rf64Wave({ds64Chunk(sizes), fmt16(2, 48000), riffChunk("data", {}, 0xFFFFFFFF)}),
                         kPastFourGiB, tail);
                 },
                 kPastFourGiB, std::uint64_t(kPastFourGiB), false, "After"},
        // A chunk of more than 4 GiB before the format and the audio, its size in the table of "ds64".
        Rf64Case{"AChunkPastFourGigabytesFirst",
                 [](const QString& path) {
                     const QByteArray tail = fmt16() + riffChunk("data", rf64Audio(), 0xFFFFFFFF);
                     Ds64 sizes{.dataSize = quint64(rf64Audio().size()), .others = {{"JUNK", kPastFourGiB}}};
                     // The chunk header says only 0xFFFFFFFF, so the walk needs the entry in the
                     // table to know how far to jump. Without it, the format and the audio behind
                     // the gap would not be found.
                     const QByteArray head = rf64Wave({ds64Chunk(sizes), riffChunk("JUNK", {}, 0xFFFFFFFF)});
                     sizes.formSize = head.size() - 8 + kPastFourGiB + tail.size();
                     writeSparse(path, rf64Wave({ds64Chunk(sizes), riffChunk("JUNK", {}, 0xFFFFFFFF)}),
                                 kPastFourGiB, tail);
                 },
                 rf64Audio().size(), std::uint64_t(rf64Audio().size()), false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, ReadsInfoTitleAndArtist) {
    // The artist holds a letter outside ASCII, so the text must also come through the decoding
    // whole.
    const QString path =
        write(riffWave({fmt16(), infoList("Morning Jingle", "Zoë Band"), riffChunk("data", silence(8))}));
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.Title, "Morning Jingle");
    EXPECT_EQ(header.Artist, "Zoë Band");
}

struct BadFileCase {
    const char* name;
    QByteArray bytes;
    // Tells a file that ends before its content could be read from one that was read but lacks the
    // needed chunk.
    int code;
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveBadFiles : public WaveFileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(WaveBadFiles, AnswersTheErrorCodeAndNoLength) {
    const QString path = write(GetParam().bytes);
    WaveFormatRecord format;
    // A preset value, so that a failing call which leaves the size alone is noticed.
    qint64 dataSize = 99;
    EXPECT_EQ(readWaveHeader(path, format, dataSize), GetParam().code);
    EXPECT_EQ(dataSize, 0);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 0.0f);
}

// The boundary between the codes is a fine one: an empty file is unreadable, while three bytes of
// a header already count as a chunk not found. A format chunk that is there but holds 4 of its 18
// declared bytes is unreadable again.
INSTANTIATE_TEST_SUITE_P(
    Codes, WaveBadFiles,
    ::testing::Values(
        BadFileCase{"Empty", {}, kWaveHeaderUnreadable},
        BadFileCase{"Mp3Bytes", QByteArray("ID3\x03\0\0\0\0\0\0\xff\xfb\x90\x64", 14) + QByteArray(4000, 'U'),
                    kWaveHeaderChunkNotFound},
        BadFileCase{"RiffButAvi", QByteArray("RIFF\x04\0\0\0AVI ", 12), kWaveHeaderChunkNotFound},
        BadFileCase{"WaveWithoutFmt", riffWave({riffChunk("data", QByteArray(100, '\0'))}),
                    kWaveHeaderChunkNotFound},
        BadFileCase{"TooShortForAHeader", QByteArray("RIF"), kWaveHeaderChunkNotFound},
        BadFileCase{"FmtCutShort", riffWave({QByteArray("fmt \x12\0\0\0\x01\0\x02\0", 12)}),
                    kWaveHeaderUnreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, MissingFileIsUnreadable) {
    WaveHeader header;
    // The same code as for an empty file, so the code alone does not tell a caller whether the
    // file exists.
    EXPECT_EQ(readWaveHeader(home.file("nothing.wav"), header), kWaveHeaderUnreadable);
}

// Sizes of 0xFFFFFFFF must neither wrap round into an endless walk nor be believed.
TEST_F(WaveFileTest, HostileSizesAreNotBelieved) {
    // A wrong RIFF size does no harm, and a data size of 0xFFFFFFFF gives the 4000 bytes up to the
    // end of the file. A lying chunk before the data swallows it, so the size is 0, yet the header
    // is read because the format came first. The two junk sizes differ in parity: the odd one gets
    // a pad byte, and 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
    const QByteArray data = riffChunk("data", silence(4000));
    struct {
        QByteArray bytes;
        qint64 dataSize;
    } cases[] = {
        {riffWave({fmt16(), data}, 0xFFFFFFFF), 4000},
        {riffWave({fmt16(), riffChunk("data", silence(4000), 0xFFFFFFFF)}), 4000},
        {riffWave({fmt16(), riffChunk("junk", silence(10), 0xFFFFFFFF), data}), 0},
        {riffWave({fmt16(), riffChunk("junk", silence(10), 0xFFFFFFFE), data}), 0},
    };
    for (const auto& c : cases) {
        const QString path = write(c.bytes);
        WaveHeader header;
        ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
        EXPECT_EQ(header.DataSize, c.dataSize);
    }
    // Here the format chunk itself lies: it claims 4 GiB and holds 10 bytes, so there is no record
    // to return.
    const QString path = write(riffWave({riffChunk("fmt ", silence(10), 0xFFFFFFFF)}));
    WaveHeader header;
    EXPECT_EQ(readWaveHeader(path, header), kWaveHeaderUnreadable);
}

// Nor are the 64-bit sizes of an RF64's "ds64" chunk: the largest, a table that claims more entries than the
// chunk holds, a "ds64" cut short.
TEST_F(WaveFileTest, HostileRf64SizesAreNotBelieved) {
    const QByteArray data = riffChunk("data", silence(4000), 0xFFFFFFFF);
    QByteArray manyEntries = ds64Chunk({.formSize = 5000, .dataSize = 4000});
    // Overwrites the count of table entries. It follows the 8 bytes of chunk header and three
    // 64-bit sizes, so it starts at byte 32. A reader that trusted it would run far past the end
    // of the chunk.
    manyEntries[8 + 24] = manyEntries[8 + 25] = manyEntries[8 + 26] = manyEntries[8 + 27] = '\xff';
    struct {
        const char* name;
        QByteArray bytes;
        // Sizes with the top bit set turn negative when taken as signed, and a plain comparison
        // would then call the file complete. They must count as larger than the 4000 bytes
        // present. The chunk cut short gives no usable size, so its file is treated like one of
        // unknown size.
        bool isShort;
    } cases[] = {
        {"largest sizes", rf64Wave({ds64Chunk({.formSize = ~0ull, .dataSize = ~0ull}), fmt16(), data}), true},
        {"sizes past 2^63",
         rf64Wave({ds64Chunk({.formSize = 1ull << 63, .dataSize = 1ull << 63}), fmt16(), data}), true},
        {"more entries than it holds", rf64Wave({manyEntries, fmt16(), data}), false},
        {"cut short", rf64Wave({riffChunk("ds64", silence(20)), fmt16(), data}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.bytes);
        WaveHeader header;
        ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
        EXPECT_EQ(header.DataSize, 4000);
        EXPECT_EQ(waveDataIsShort(header), c.isShort);
    }
}

// Damaged copies of a good file: whatever comes back must describe bytes inside the file.
TEST_F(WaveFileTest, DamagedFilesNeverPointOutsideTheFile) {
    // One good file of each form. The RF64 carries a table entry too, so that damage can also hit
    // the table.
    const QByteArray goods[] = {
        riffWave({fmt16(), infoList("t", "a"), riffChunk("data", silence(2000))}),
        rf64Wave({ds64Chunk({.formSize = 2068, .dataSize = 2000, .others = {{"JUNK", 10}}}), fmt16(),
                  infoList("t", "a"), riffChunk("data", silence(2000), 0xFFFFFFFF)}),
    };
    // The fixed seed repeats the same damage on each run, so the round number in a failure message
    // is enough to find the bytes again.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 600; ++round) {
        // Works on a copy, so damage does not add up over the rounds. Each form gets 300 of the
        // 600 rounds, and 100 of those are also cut.
        QByteArray bytes = goods[round % 2];
        const int flips = 1 + random.bounded(8);
        for (int i = 0; i < flips; ++i)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        if (round % 3 == 0)
            bytes.truncate(random.bounded(int(bytes.size())));
        const QString path = write(bytes, "damaged.wav");
        WaveHeader header;
        // Refusing the file is a valid outcome, and so is a header without a data chunk. Only a
        // reported range is held against the length of the file after the cut.
        if (readWaveHeader(path, header) == kWaveHeaderRead && header.DataOffset >= 0) {
            EXPECT_LE(header.DataOffset + qint64(header.DataSize), bytes.size()) << "round " << round;
        }
    }
}
