// A WAVE of plain samples is measured from the bytes its copy reads: the cart must show exactly what
// reading the stored copy back gives, and whatever the copy cannot settle is read back as before.

#include "platform/audio/audiopeak.h"
#include "platform/audio/audiotags.h"
#include "platform/store/playoutaudio.h"
#include "platform/store/trackvaultsettings.h"
#include "storetestsupport.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace cf::test {
namespace {

// What every import of these tests asks for besides the level flags.
constexpr int kBase = 0x64;

// Where the data chunk lies among the others.
enum class Layout {
    Plain,           // "fmt ", "data"
    TagsAround,      // "bext", "fmt ", LIST, "data" ending in part of a frame (and a pad byte), LIST
    DataFirst,       // "data", then "fmt ": the format is found only after the samples
    LongHeader,      // "fmt ", a "bext" of 300 KiB, "data": the header runs beyond the copy's first read
    CutShort,        // "data" declares more than the file holds
    Streamed,        // "data" and RIFF sizes left as a streaming writer's placeholders
    ExtensibleAfter, // WAVE_FORMAT_EXTENSIBLE, a JUNK chunk of odd size, "data", LIST
    Rf64,            // RF64: "ds64" with the sizes, "fmt ", "data" of size 0xFFFFFFFF, LIST
    Rf64Streamed,    // RF64 as written into a pipe: the sizes of "ds64" left at 0
};

struct WaveCase {
    const char* name;
    int bits;
    bool floating;
    int channels;
    int sampleRate;
    qint64 frames;
    Layout layout;
    // The copy settles the measure; otherwise it is read back.
    bool measuredInCopy;
};

void PrintTo(const WaveCase& c, std::ostream* os) {
    *os << c.name;
}

// Odd frame counts and frame sizes of 3, 6 and 12 bytes put sample frames across the copy's reads.
const WaveCase kCases[] = {
    {"Pcm8Mono", 8, false, 1, 22050, 66151, Layout::Plain, true},
    {"Pcm16Stereo", 16, false, 2, 44100, 132301, Layout::TagsAround, true},
    {"Pcm24Stereo", 24, false, 2, 48000, 96001, Layout::Plain, true},
    {"Pcm24Mono", 24, false, 1, 44100, 150003, Layout::TagsAround, true},
    {"Pcm32Stereo", 32, false, 2, 44100, 88203, Layout::Plain, true},
    {"Float32Stereo", 32, true, 2, 44100, 110251, Layout::TagsAround, true},
    {"Float32Mono", 32, true, 1, 48000, 72007, Layout::CutShort, true},
    {"Float64Stereo", 64, true, 2, 32000, 40009, Layout::Plain, true},
    {"Pcm24SixChannels", 24, false, 6, 48000, 48011, Layout::Plain, true},
    {"Pcm16Streamed", 16, false, 2, 44100, 99999, Layout::Streamed, true},
    {"Pcm24Extensible", 24, false, 2, 44100, 77777, Layout::ExtensibleAfter, true},
    {"Pcm16Rf64", 16, false, 2, 44100, 132301, Layout::Rf64, true},
    {"Pcm24Rf64Streamed", 24, false, 2, 48000, 96001, Layout::Rf64Streamed, true},
    // A small file lies whole in the copy's first read, its format after the samples included.
    {"Pcm16DataFirstSmall", 16, false, 2, 44100, 12345, Layout::DataFirst, true},
    {"Pcm16DataFirst", 16, false, 2, 44100, 132301, Layout::DataFirst, false},
    {"Pcm16LongHeader", 16, false, 2, 44100, 88201, Layout::LongHeader, false},
};

QByteArray waveFile(const WaveCase& c, quint32 seed) {
    WaveSpec spec;
    spec.bitsPerSample = c.bits;
    spec.floating = c.floating;
    spec.channels = c.channels;
    spec.sampleRate = c.sampleRate;
    const QByteArray samples = encodeSamples(programmeValues(c.channels, c.frames, c.sampleRate, seed), spec);
    const int tag = c.floating ? 3 : 1;
    const QByteArray fmt = riffChunk("fmt ", fmtBody(tag, c.channels, c.sampleRate, c.bits));
    const QByteArray data = riffChunk("data", samples);
    const QByteArray info = infoList("Programme", "Station");
    switch (c.layout) {
    case Layout::Plain:
        return riffWave({fmt, data});
    case Layout::TagsAround:
        return riffWave({riffChunk("bext", QByteArray(602, 'b')), fmt, info,
                         riffChunk("data", samples + QByteArray(c.bits / 8 == 3 ? 1 : 3, '\x7f')), info});
    case Layout::DataFirst:
        return riffWave({data, fmt});
    case Layout::LongHeader:
        return riffWave({fmt, riffChunk("bext", QByteArray(300 << 10, 'b')), data});
    case Layout::CutShort:
        return riffWave({fmt, riffChunk("data", samples, samples.size() + 4000)});
    case Layout::Streamed:
        return riffWave({fmt, riffChunk("data", samples, 0xFFFFFFFF)}, 0xFFFFFFFF);
    case Layout::ExtensibleAfter:
        return riffWave({riffChunk("fmt ", extensibleFmtBody(fmtBody(tag, c.channels, c.sampleRate, c.bits),
                                                             c.bits, waveSubFormat(tag))),
                         riffChunk("JUNK", QByteArray(27, '\0')), data, info});
    case Layout::Rf64: {
        const QByteArray rest = fmt + riffChunk("data", samples, 0xFFFFFFFF) + info;
        const Ds64 sizes{.formSize = quint64(4 + 36 + rest.size()),
                         .dataSize = quint64(samples.size()),
                         .sampleCount = quint64(c.frames)};
        return rf64Wave({ds64Chunk(sizes), rest});
    }
    case Layout::Rf64Streamed:
        return rf64Wave({ds64Chunk({}), fmt, riffChunk("data", samples, 0xFFFFFFFF)});
    }
    return {};
}

class WaveCopyImport : public StoreTest, public ::testing::WithParamInterface<WaveCase> {
protected:
    void SetUp() override {
        TrackvaultStore::Options options;
        options.measuredByReadingBack = [this](int cart) { readBack.push_back(cart); };
        open(std::move(options));
    }

    LevelThresholds thresholds() {
        auto& settings = static_cast<TrackvaultSettings&>(*store->Settings());
        return {decibelsToLinear(settings.SilenceThresholdDb()),
                decibelsToLinear(settings.ExtroThresholdDb())};
    }

    std::vector<int> readBack;
};

// The cart's length, markers and gain against the measure of its stored audio: with peak normalisation the
// gain shows the peak, with RMS normalisation at 1 per cent (far below any clipping) the RMS level.
TEST_P(WaveCopyImport, CartShowsWhatReadingTheCopyBackGives) {
    const WaveCase& c = GetParam();
    const QString file = outside(QString("%1.wav").arg(c.name));
    writeFile(file, waveFile(c, 7));
    const int flags = kBase | kStoreImportRemoveSilence | kStoreImportAutoExtro;
    struct Import {
        const char* cart;
        int flags;
        int level;
        bool deferred;
    };
    for (const Import& i : {Import{"1", flags | kStoreImportPeakNormalise, 90, false},
                            Import{"2", flags | kStoreImportRmsNormalise, 1, false},
                            Import{"3", flags | kStoreImportPeakNormalise, 50, true}}) {
        SCOPED_TRACE(i.cart);
        store->SetImportsDeferred(i.deferred);
        QString message;
        ASSERT_TRUE(store->ImportAudioFile(0, i.cart, file, i.flags, i.level, &message))
            << message.toStdString();
        ASSERT_TRUE(store->FlushImports().empty());
        const HDItem cart = *store->GetCartItem(i.cart);
        const QString stored = store->GetAudioFilePath(i.cart);
        EXPECT_EQ(readFile(stored), readFile(file));
        // Its tags, read from the bytes the copy wrote and from the copy beyond them (an INFO list after the
        // samples), as the stored file holds them.
        const AudioTags tags = readAudioTags(stored);
        EXPECT_EQ(cart.Title, tags.Title.isEmpty() ? QFileInfo(file).completeBaseName() : tags.Title);
        EXPECT_EQ(cart.Artist(1), tags.Artist);

        const AudioMeasure want = measureAudioLengthAndPeak(stored, {}, thresholds());
        const LevelReport& levels = want.Peak.Levels;
        ASSERT_GT(want.Length, 0);
        ASSERT_TRUE(levels.firstAboveSilence);
        ASSERT_TRUE(levels.extro);
        EXPECT_EQ(cart.Length, static_cast<float>(want.Length));
        EXPECT_EQ(cart.StartMarker(1), static_cast<float>(*levels.firstAboveSilence));
        EXPECT_EQ(cart.Extro(1), static_cast<float>(*levels.extro));
        const double gain = (i.flags & kStoreImportRmsNormalise)
                                ? std::min(0.01 / levels.rms, 1.0 / levels.peak)
                                : std::min(i.level / 100.0 / levels.peak, 1.0 / levels.peak);
        EXPECT_EQ(cart.NormaliseGain(), gain);
    }
    store->SetImportsDeferred(false);
    const std::vector<int> wantReadBack = c.measuredInCopy ? std::vector<int>{} : std::vector<int>{1, 2, 3};
    EXPECT_EQ(readBack, wantReadBack);
}

INSTANTIATE_TEST_SUITE_P(Waves, WaveCopyImport, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the copy cannot measure goes on as before: a WAVE of another coding and audio under another name are
// read back, and a header that lies is refused as before.
TEST_F(WaveCopyImport, OtherAudioIsReadBackAndRefusalsStay) {
    const QByteArray pcm = waveFile(kCases[1], 3);
    writeFile(outside("named.bwf"), pcm);
    // Eight-bit A-law: plain samples of a byte each, but not read directly.
    writeFile(outside("alaw.wav"), riffWave({riffChunk("fmt ", fmtBody(6, 1, 8000, 8)),
                                             riffChunk("data", QByteArray(8001, '\x55'))}));
    ASSERT_TRUE(import("1", outside("named.bwf")));
    ASSERT_TRUE(import("2", outside("alaw.wav")));
    EXPECT_EQ(readBack, (std::vector<int>{1, 2}));

    writeFile(outside("lies.wav"), riffWave({riffChunk("fmt ", rawFmtBody(1, 2, 44100, 1000, 4, 16)),
                                             riffChunk("data", QByteArray(40000, '\x10'))}));
    writeFile(outside("nodata.wav"),
              riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)), riffChunk("data", QByteArray())}));
    for (const char* name : {"lies.wav", "nodata.wav"}) {
        SCOPED_TRACE(name);
        QString message;
        ImportRefusal refusal{};
        EXPECT_FALSE(store->ImportAudioFile(0, "3", outside(name), kBase, -1, &message, &refusal));
        EXPECT_EQ(refusal, ImportRefusal::File);
        EXPECT_FALSE(QFile::exists(store->audioFolder() + "/3.wav"));
    }
}

} // namespace
} // namespace cf::test
