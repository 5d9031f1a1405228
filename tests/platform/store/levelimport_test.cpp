// What the import flags do to a cart: start marker, extro and gain, against what a full decode of the same
// file by the ffmpeg command says they must be.

#include "platform/audio/levelanalysis.h"
#include "platform/audio/wavefile.h"
#include "platform/store/playoutaudio.h"
#include "platform/store/trackvaultsettings.h"
#include "storetestsupport.h"
#include "support/ffmpegfixture.h"
#include "support/transportfixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <vector>

namespace cf::test {
namespace {

// What every import of these tests asks for besides the level flags.
constexpr int kBase = 0x64;

// The store's settings in these tests: the defaults, with a default level that differs from 100 so that
// asking for the default shows.
constexpr int kSilenceDb = -50;
constexpr int kExtroDb = -30;
constexpr int kDefaultLevel = 80;

// What the cart must show, worked out from every decoded sample.
struct Expected {
    double peak = 0;
    double rms = 0;
    double firstAbove = -1; // seconds; -1 when the audio never rises above the silence threshold
    double fallsAt = -1;    // seconds after the last sample above the extro threshold; -1 when it never falls
};

// Decodes the file with the ffmpeg command into float samples and looks at each of them.
Expected fromFullDecode(const QString& path, const QString& decodedPath) {
    const FullDecode decoded = decodeWithFfmpeg(path, decodedPath);
    Expected e;
    if (decoded.frames <= 0)
        return e;
    WaveHeader header;
    EXPECT_EQ(readWaveHeader(decodedPath, header), kWaveHeaderRead);
    const int channels = header.Format.Channels;
    const QByteArray bytes = readFile(decodedPath).mid(header.DataOffset, header.DataSize);
    std::vector<float> samples(std::size_t(bytes.size()) / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + i * 4);
        std::memcpy(&samples[i], &bits, 4);
    }
    const double silence = decibelsToLinear(kSilenceDb);
    double squares = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double a = std::abs(double(samples[i]));
        e.peak = std::max(e.peak, a);
        squares += a * a;
        if (e.firstAbove < 0 && a > silence)
            e.firstAbove = double(i / channels) / decoded.sampleRate;
    }
    e.rms = std::sqrt(squares / double(samples.size()));
    const double threshold = e.peak * decibelsToLinear(kExtroDb);
    for (std::size_t i = samples.size(); i-- > 0;) {
        if (std::abs(double(samples[i])) > threshold) {
            const qint64 after = qint64(i) / channels + 1;
            // A tail of a few milliseconds is the end of the last cycle, not a fall.
            if (decoded.frames - after > decoded.sampleRate / 20)
                e.fallsAt = double(after) / decoded.sampleRate;
            break;
        }
    }
    return e;
}

double decibels(double ratio) {
    return 20 * std::log10(ratio);
}

struct Fixture {
    const char* name;
    Programme programme;
    double seconds;
    // An ffmpeg expression of t that shapes the programme.
    const char* envelope;
};

const Fixture kFixtures[] = {
    // Three seconds of digital silence, then music that ends where it stands.
    {"SilenceThenMusic", Programme::Music, 7.0, "gte(t,3)"},
    // Music that fades out over its last six seconds, 10 dB a second, after half a second of silence.
    {"MusicWithALongFade", Programme::Music, 9.0, "gte(t,0.5)*if(lt(t,3),1,pow(10,-(t-3)/2))"},
    // Speech 26 dB down, with its pauses; it never rises above the silence threshold for the first 0.2 s.
    {"QuietSpeech", Programme::Speech, 6.0, "0.05*gte(t,0.2)"},
    // Music clipped at full scale in its loud passage.
    {"LoudMusic", Programme::Music, 5.0, "1"},
};

struct Format {
    const char* name;
    const char* extension;
    QStringList encodeArgs;
    // Where set, the programme is encoded with these first (into Ogg Vorbis), and converted from that.
    QStringList sourceEncodeArgs = {};
};

const Format kFormats[] = {
    {"Wave", "wav", {"-c:a", "pcm_s16le"}},
    {"Mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
    // Its frames' durations in the MP4 alternate about what each frame holds (see the length tests).
    {"AacFromVorbis", "m4a", {"-c:a", "aac", "-b:a", "128k"}, {"-c:a", "libvorbis", "-q:a", "4"}},
};

struct FlagCase {
    int flags;
    int level; // as the importer hands it: -1 for the store's default
};

const FlagCase kFlagCases[] = {
    {kBase, -1},
    {kBase | kStoreImportRemoveSilence, -1},
    {kBase | kStoreImportAutoExtro, 90},
    {kBase | kStoreImportPeakNormalise, 50},
    {kBase | kStoreImportRmsNormalise, 25},
    {kBase | kStoreImportRmsNormalise, -1}, // RMS at 80 per cent would clip anything but a square wave
    {kBase | kStoreImportRemoveSilence | kStoreImportAutoExtro | kStoreImportRmsNormalise, 20},
    {kBase | kStoreImportRemoveSilence | kStoreImportAutoExtro | kStoreImportPeakNormalise, -1},
    {kBase | kStoreImportPeakNormalise | kStoreImportRmsNormalise, 70}, // both: peak
};

struct LevelCase {
    Fixture fixture;
    Format format;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.fixture.name << c.format.name;
}

std::vector<LevelCase> levelCases() {
    std::vector<LevelCase> cases;
    for (const Fixture& fixture : kFixtures)
        for (const Format& format : kFormats)
            cases.push_back({fixture, format});
    return cases;
}

class LevelImport : public StoreTest, public ::testing::WithParamInterface<LevelCase> {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        auto& settings = static_cast<TrackvaultSettings&>(*store->Settings());
        TrackvaultSettingsValues v = settings.values();
        v.defaultNormaliseLevel = kDefaultLevel;
        settings.apply(v);
        ASSERT_EQ(settings.SilenceThresholdDb(), kSilenceDb);
        ASSERT_EQ(settings.ExtroThresholdDb(), kExtroDb);
    }
};

TEST_P(LevelImport, EachFlagSetsWhatAFullDecodeSays) {
    const LevelCase& c = GetParam();
    const QString file = outside(QString("%1.%2").arg(c.fixture.name, c.format.extension));
    if (c.format.sourceEncodeArgs.isEmpty()) {
        ASSERT_TRUE(makeProgrammeWithFfmpeg(file, c.fixture.programme, c.fixture.seconds, c.format.encodeArgs,
                                            2, 44100, c.fixture.envelope));
    } else {
        const QString source = outside(QString(c.fixture.name) + ".ogg");
        ASSERT_TRUE(makeProgrammeWithFfmpeg(source, c.fixture.programme, c.fixture.seconds,
                                            c.format.sourceEncodeArgs, 2, 44100, c.fixture.envelope));
        ASSERT_TRUE(transcodeWithFfmpeg(source, file, c.format.encodeArgs));
    }
    const QByteArray original = readFile(file);
    const Expected want = fromFullDecode(file, outside("decoded.wav"));
    ASSERT_GT(want.peak, 0);

    for (const FlagCase& f : kFlagCases) {
        SCOPED_TRACE(QString("flags &H%1, level %2").arg(f.flags, 0, 16).arg(f.level).toStdString());
        QString message;
        ASSERT_TRUE(store->ImportAudioFile(0, "1", file, f.flags, f.level, &message))
            << message.toStdString();
        const HDItem cart = *store->GetCartItem("1");
        EXPECT_EQ(readFile(cart.AudioFileName()), original);
        EXPECT_EQ(cart.ImportFlags(), f.flags);

        if ((f.flags & kStoreImportRemoveSilence) && want.firstAbove >= 0) {
            EXPECT_NEAR(cart.StartMarker(1), want.firstAbove, 0.003);
        } else {
            EXPECT_EQ(cart.StartMarker(1), 0.0f);
        }
        if ((f.flags & kStoreImportAutoExtro) && want.fallsAt >= 0) {
            EXPECT_NEAR(cart.Extro(1), want.fallsAt, 0.003);
        } else {
            EXPECT_EQ(cart.Extro(1), 0.0f);
        }
        EXPECT_NEAR(cart.EndMarker(1), cart.Length, 1e-4);

        const double level = (f.level < 0 ? kDefaultLevel : f.level) / 100.0;
        const bool rms = (f.flags & kStoreImportRmsNormalise) && !(f.flags & kStoreImportPeakNormalise);
        const double gain = rms ? std::min(level / want.rms, 1 / want.peak) : level / want.peak;
        EXPECT_NEAR(decibels(cart.NormaliseGain()), decibels(gain), 0.1);
        EXPECT_LE(cart.NormaliseGain() * want.peak, 1.0 + 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(Programmes, LevelImport, ::testing::ValuesIn(levelCases()), [](const auto& info) {
    return std::string(info.param.fixture.name) + info.param.format.name;
});

// The fixtures above must show what they are meant to, or the table tests less than it seems.
TEST_F(StoreTest, TheLevelFixturesHaveTheCharacterTheirNamesSay) {
    QMap<QString, Expected> found;
    for (const Fixture& fixture : kFixtures) {
        const QString file = outside(QString(fixture.name) + ".wav");
        ASSERT_TRUE(makeProgrammeWithFfmpeg(file, fixture.programme, fixture.seconds, {"-c:a", "pcm_s16le"},
                                            2, 44100, fixture.envelope));
        found[fixture.name] = fromFullDecode(file, outside("decoded.wav"));
    }
    EXPECT_NEAR(found["SilenceThenMusic"].firstAbove, 3.0, 0.01);
    EXPECT_LT(found["SilenceThenMusic"].fallsAt, 0);
    EXPECT_GT(found["MusicWithALongFade"].fallsAt, 5.0);
    EXPECT_LT(found["MusicWithALongFade"].fallsAt, 8.0);
    EXPECT_LT(found["QuietSpeech"].peak, 0.06);
    EXPECT_GT(found["LoudMusic"].peak, 0.95);
    // RMS normalisation to the default level would clip the loud music: the gain is held at its peak.
    EXPECT_GT(kDefaultLevel / 100.0 / found["LoudMusic"].rms, 1 / found["LoudMusic"].peak);
}

// Audio with nothing above the store's silence threshold plays as recorded, whatever normalisation the
// import asks for: raised to the level, the dither or hiss of an empty recording would go on air near full
// scale. Audio that does rise above the threshold, however little, is normalised as ever.
TEST_F(StoreTest, AudioWithNothingAboveTheSilenceThresholdKeepsItsGain) {
    constexpr qint64 kFrames = 3 * 44100;
    QRandomGenerator random(38);
    const auto noise = [&](double peak) {
        std::vector<double> values(2 * kFrames);
        for (double& v : values)
            v = peak * (random.bounded(2.0) - 1.0);
        return values;
    };
    // Noise of one step of 16 bits either way, as dither leaves where there was nothing.
    std::vector<double> dither(2 * kFrames);
    for (double& v : dither)
        v = (random.bounded(3) - 1) / 32767.0;
    const struct {
        const char* name;
        std::vector<double> values;
        bool normalised;
    } cases[] = {
        {"digital silence", std::vector<double>(2 * kFrames, 0.0), false},
        {"dithered silence", dither, false},
        {"hiss at -70 dBFS", noise(decibelsToLinear(-70)), false},
        {"hiss at -45 dBFS", noise(decibelsToLinear(-45)), true},
    };
    const struct {
        int flags;
        int level;
    } imports[] = {
        {kBase | kStoreImportPeakNormalise, -1},
        {kBase | kStoreImportPeakNormalise, 100},
        {kBase | kStoreImportRmsNormalise, 25},
        {kBase | kStoreImportRmsNormalise | kStoreImportRemoveSilence | kStoreImportAutoExtro, -1},
    };
    for (const auto& c : cases) {
        const QString file = outside(QString(c.name).replace(' ', '_') + ".wav");
        writeFile(file, riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)),
                                  riffChunk("data", encodeSamples(c.values, WaveSpec{}))}));
        const Expected want = fromFullDecode(file, outside("decoded.wav"));
        for (const auto& i : imports) {
            SCOPED_TRACE(QString("%1, flags &H%2, level %3")
                             .arg(c.name)
                             .arg(i.flags, 0, 16)
                             .arg(i.level)
                             .toStdString());
            QString message;
            ASSERT_TRUE(store->ImportAudioFile(0, "1", file, i.flags, i.level, &message))
                << message.toStdString();
            const HDItem cart = *store->GetCartItem("1");
            if (c.normalised) {
                EXPECT_GT(decibels(cart.NormaliseGain()), 20.0);
                EXPECT_LE(cart.NormaliseGain() * want.peak, 1.0 + 1e-3);
            } else {
                EXPECT_EQ(cart.NormaliseGain(), 1.0);
                EXPECT_EQ(cart.StartMarker(1), 0.0f);
            }
        }
    }
}

// A transport file brings the cart's markers: those it carries are kept, those it leaves out are detected
// as its flags ask.
TEST_F(StoreTest, ATransportFileKeepsTheMarkersItCarriesAndDetectsTheOthers) {
    const QString wave = outside("faded.wav");
    ASSERT_TRUE(makeProgrammeWithFfmpeg(wave, Programme::Music, 9.0, {"-c:a", "pcm_s16le"}, 2, 44100,
                                        kFixtures[1].envelope));
    const Expected want = fromFullDecode(wave, outside("decoded.wav"));
    const struct {
        const char* markers;
        double start;
        double extro;
    } cases[] = {
        {"", want.firstAbove, want.fallsAt},
        {"<StartMarker>1.25</StartMarker>", 1.25, want.fallsAt},
        {"<Extro>4.5</Extro>", want.firstAbove, 4.5},
        {"<StartMarker>0</StartMarker><Extro>0</Extro>", 0, 0},
        {"<StartMarker/><Extro/>", want.firstAbove, want.fallsAt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markers);
        const QString zip = outside("cart.zip");
        makeTransportFile(
            zip,
            QString("<TrackvaultCart version=\"1\"><Audio entry=\"audio.wav\"/><Title>Faded</Title>"
                    "%1<ImportFlags>%2</ImportFlags><NormaliseLevel>50</NormaliseLevel>"
                    "</TrackvaultCart>")
                .arg(c.markers)
                .arg(kBase | kStoreImportRemoveSilence | kStoreImportAutoExtro | kStoreImportRmsNormalise),
            {readFile(wave)});
        QString message;
        ASSERT_TRUE(store->ImportTransportFile(0, "3", zip, &message)) << message.toStdString();
        const HDItem cart = *store->GetCartItem("3");
        EXPECT_NEAR(cart.StartMarker(1), c.start, 0.003);
        EXPECT_NEAR(cart.Extro(1), c.extro, 0.003);
        EXPECT_NEAR(decibels(cart.NormaliseGain()), decibels(std::min(0.5 / want.rms, 1 / want.peak)), 0.1);
        EXPECT_EQ(readFile(cart.AudioFileName()), readFile(wave));
    }
}

} // namespace
} // namespace cf::test
