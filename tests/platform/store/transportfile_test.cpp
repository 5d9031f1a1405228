#include "storetestsupport.h"
#include "support/transportfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtEndian>
#include <array>

namespace cf::test {
namespace {

// Writes ZIP archives byte by byte, so tests can make the archives libzip would never write: names with
// folders, links, encryption flags and sizes that lie.
struct RawEntry {
    QByteArray name;
    QByteArray data;
    quint16 flags = 0; // bit 0: encrypted
    quint8 system = 3; // made on Unix
    quint32 externalAttributes = 0100644u << 16;
    quint64 declaredSize = UINT64_MAX; // uncompressed size to claim; UINT64_MAX = the real one
    bool corruptCrc = false;
    bool deflated = false; // stored unless set
};

// Raw deflate (what a ZIP entry holds): zlib's stream without its two-byte header and four-byte checksum,
// after qCompress's four-byte length.
QByteArray deflate(const QByteArray& data) {
    const QByteArray zlib = qCompress(data, 9);
    return zlib.mid(6, zlib.size() - 10);
}

quint32 crc32(const QByteArray& data) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data) {
        c = table[(c ^ static_cast<quint8>(byte)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void put(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

QByteArray rawZip(const QList<RawEntry>& entries) {
    QByteArray out;
    QByteArray central;
    for (const RawEntry& e : entries) {
        const quint64 size =
            e.declaredSize == UINT64_MAX ? static_cast<quint64>(e.data.size()) : e.declaredSize;
        const QByteArray held = e.deflated ? deflate(e.data) : e.data;
        const bool zip64 = size > 0xFFFFFFFFull;
        QByteArray extra;
        if (zip64) {
            put(extra, 0x0001, 2);
            put(extra, 16, 2);
            put(extra, size, 8);
            put(extra, static_cast<quint64>(held.size()), 8);
        }
        const quint32 crc = crc32(e.data) ^ (e.corruptCrc ? 1u : 0u);
        const quint64 offset = static_cast<quint64>(out.size());
        auto common = [&](QByteArray& h) {
            put(h, zip64 ? 45 : 20, 2); // version needed
            put(h, e.flags, 2);
            put(h, e.deflated ? 8 : 0, 2); // method
            put(h, 0, 2);                  // time
            put(h, 0x21, 2);               // date: 1 Jan 1980
            put(h, crc, 4);
            put(h, zip64 ? 0xFFFFFFFFu : static_cast<quint64>(held.size()), 4);
            put(h, zip64 ? 0xFFFFFFFFu : size, 4);
            put(h, static_cast<quint64>(e.name.size()), 2);
            put(h, static_cast<quint64>(extra.size()), 2);
        };
        put(out, 0x04034b50, 4);
        common(out);
        out += e.name + extra + held;

        put(central, 0x02014b50, 4);
        put(central, (static_cast<quint64>(e.system) << 8) | 45, 2);
        common(central);
        put(central, 0, 2); // comment
        put(central, 0, 2); // disk
        put(central, 0, 2); // internal attributes
        put(central, e.externalAttributes, 4);
        put(central, offset, 4);
        central += e.name + extra;
    }
    const quint64 centralOffset = static_cast<quint64>(out.size());
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, static_cast<quint64>(entries.size()), 2);
    put(out, static_cast<quint64>(entries.size()), 2);
    put(out, static_cast<quint64>(central.size()), 4);
    put(out, centralOffset, 4);
    put(out, 0, 2);
    return out;
}

const QByteArray kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<TrackvaultCart version="1"><Audio entry="audio.wav"/><Title>From afar</Title></TrackvaultCart>)";

class TransportTest : public StoreTest {
protected:
    // Every file under a folder with its size, to see that nothing appeared or changed.
    static QStringList snapshot(const QString& folder) {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files << it.filePath() + ":" + QString::number(it.fileInfo().size());
        }
        files.sort();
        return files;
    }
};

TEST_F(TransportTest, ImportExportImportKeepsAudioBytesAndTexts) {
    const QString source = wave("Jingle.wav", 1.25, 0.4, "Jingle", "Voices");
    ASSERT_TRUE(import("5", source, 80));
    HDItem item = *store->GetCartItem("5");
    item.Description(1) = "Station ident";
    item.InfoText7 = "seven & <eight>";
    item.InfoNumber2 = 42;
    item.ContentType = 1;
    item.Category = 3;
    item.TextColour = 0x123456;
    item.StartMarker(1) = 0.1f;
    item.EndMarker(1) = 1.2f;
    item.IntroEnd(1) = 0.5f;
    item.Extro(1) = 1.0f;
    item.Command(1) = {2, "NEXT", "x=1"};
    item.ExtraRecord3(1) = {0, "", "kept data"};
    ASSERT_EQ(store->SaveCart("5", item), 0);
    const HDItem original = *store->GetCartItem("5");

    QString message;
    const QString zip = outside("cart5.zip");
    ASSERT_TRUE(store->ExportCartToZip(0, "5", zip, &message)) << message.toStdString();
    ASSERT_TRUE(store->ImportTransportFile(0, "9", zip, &message)) << message.toStdString();
    const QString zip2 = outside("cart9.zip");
    ASSERT_TRUE(store->ExportCartToZip(0, "9", zip2, &message)) << message.toStdString();
    ASSERT_TRUE(store->ImportTransportFile(0, "10", zip2, &message)) << message.toStdString();

    for (const char* cart : {"9", "10"}) {
        SCOPED_TRACE(cart);
        const HDItem copy = *store->GetCartItem(cart);
        EXPECT_EQ(readFile(copy.AudioFileName()), readFile(source));
        EXPECT_EQ(copy.Title, "Jingle");
        EXPECT_EQ(copy.Artist(1), "Voices");
        EXPECT_EQ(copy.Description(1), "Station ident");
        EXPECT_EQ(copy.InfoText7, "seven & <eight>");
        EXPECT_EQ(copy.InfoNumber2, 42);
        EXPECT_EQ(copy.ContentType, 1);
        EXPECT_EQ(copy.Category, 3);
        EXPECT_EQ(copy.TextColour, 0x123456u);
        EXPECT_EQ(copy.BackColour, kColourButtonFace);
        EXPECT_FLOAT_EQ(copy.StartMarker(1), 0.1f);
        EXPECT_FLOAT_EQ(copy.EndMarker(1), 1.2f);
        EXPECT_FLOAT_EQ(copy.IntroEnd(1), 0.5f);
        EXPECT_FLOAT_EQ(copy.Extro(1), 1.0f);
        EXPECT_FLOAT_EQ(copy.Length, original.Length);
        EXPECT_EQ(copy.Command(1), (ItemCommand{2, "NEXT", "x=1"}));
        EXPECT_EQ(copy.ExtraRecord3(1).CommandData, "kept data");
        EXPECT_NEAR(copy.NormaliseGain(), original.NormaliseGain(), 1e-6);
        EXPECT_EQ(copy.ImportFlags(), original.ImportFlags());
        EXPECT_TRUE(copy.SourceFile().endsWith(".zip"));
    }
}

class CountingCallback : public IAudioCallback {
public:
    void Callback(int, const QString&, const QString&, const QString&, bool&) override {}
    void HardDiskItemsFound(const QStringList&, bool&) override {}
    void Progress(const QString&, int, bool&) override {}
    void Progress2(int, const QString&, int percent, bool&) override { last = percent; }
    void ProgressStart(int, const QString&, bool, bool&) override { ++starts; }
    void ProgressEnd(int, const QString&, bool) override { ++ends; }
    int starts = 0;
    int ends = 0;
    int last = -1;
};

TEST_F(TransportTest, ExportAndImportReportProgress) {
    ASSERT_TRUE(import("2", wave("b.wav", 2.0)));
    CountingCallback callback;
    store->AddCallback(&callback);
    ASSERT_TRUE(store->ExportCartToZip(0, "2", outside("b.zip")));
    EXPECT_EQ(callback.starts, 1);
    EXPECT_EQ(callback.ends, 1);
    EXPECT_EQ(callback.last, 100);
    callback.last = -1;
    ASSERT_TRUE(store->ImportTransportFile(0, "3", outside("b.zip")));
    EXPECT_EQ(callback.starts, 2);
    EXPECT_EQ(callback.ends, 2);
    EXPECT_EQ(callback.last, 100);
}

TEST_F(TransportTest, ExportReplacesAnOldZipAndRefusesAnEmptyCart) {
    ASSERT_TRUE(import("3", wave("a.wav")));
    const QString zip = outside("out.zip");
    writeFile(zip, "old contents");
    QString message;
    ASSERT_TRUE(store->ExportCartToZip(0, "3", zip, &message)) << message.toStdString();
    EXPECT_NE(readFile(zip), QByteArray("old contents"));
    EXPECT_FALSE(store->ExportCartToZip(0, "4", outside("empty.zip"), &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(outside("empty.zip")));

    const QByteArray audio = readFile(store->GetAudioFilePath("3"));
    EXPECT_FALSE(store->ExportCartToZip(0, "3", store->GetAudioFilePath("3"), &message));
    EXPECT_EQ(readFile(store->GetAudioFilePath("3")), audio);
}

TEST_F(TransportTest, HostileArchivesAreRefusedAndWriteNothing) {
    ASSERT_TRUE(import("7", wave("keep.wav", 1.0, 0.5, "Keep")));
    const QByteArray audio = makeWave(WaveSpec{});
    const RawEntry xml{"cart.xml", kDescription};
    const RawEntry wav{"audio.wav", audio};
    auto with = [&](RawEntry e, auto change) {
        change(e);
        return e;
    };
    const QByteArray valid = rawZip({xml, wav});

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"parent folder entry", rawZip({xml, wav, {"../x", "escape"}})},
        {"parent folder audio", rawZip({xml, with(wav, [](RawEntry& e) { e.name = "../audio.wav"; })})},
        {"absolute entry", rawZip({xml, wav, {"/tmp/cartfeeder-escape", "escape"}})},
        {"entry in a folder", rawZip({xml, wav, {"sub/x", "x"}})},
        {"backslash entry", rawZip({xml, wav, {"..\\x", "x"}})},
        {"symlink audio", rawZip({xml, with(wav,
                                            [](RawEntry& e) {
                                                e.data = "/etc/passwd";
                                                e.externalAttributes = 0120777u << 16;
                                            })})},
        {"encrypted audio", rawZip({xml, with(wav, [](RawEntry& e) { e.flags = 1; })})},
        {"claims 10 GB", rawZip({xml, with(wav, [](RawEntry& e) { e.declaredSize = 10'000'000'000ull; })})},
        {"declares less than it holds",
         rawZip({xml, with(wav, [&](RawEntry& e) { e.declaredSize = 4000; })})},
        {"damaged audio", rawZip({xml, with(wav, [](RawEntry& e) { e.corruptCrc = true; })})},
        {"truncated", valid.left(valid.size() / 2)},
        {"not a zip", QByteArray(2000, 'z')},
        {"empty file", {}},
        {"no description", rawZip({wav})},
        {"no audio", rawZip({xml})},
        {"description names a path",
         rawZip({{"cart.xml", QByteArray(kDescription).replace("audio.wav", "../Audio/7.wav")}, wav})},
        {"unreadable description", rawZip({{"cart.xml", "<TrackvaultCart version=\"1\"><Title>"}, wav})},
        {"audio that is not audio", rawZip({xml, {"audio.wav", QByteArray(3000, 'a')}})},
    };

    const QString parent = QFileInfo(outside("x")).absolutePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = outside("hostile.zip");
        writeFile(zip, c.bytes);
        const QStringList before = snapshot(parent);
        const QStringList storeBefore = snapshot(dataFolder() + "/Audio");
        QString message;
        EXPECT_FALSE(store->ImportTransportFile(0, "7", zip, &message));
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(snapshot(parent), before);
        EXPECT_EQ(snapshot(dataFolder() + "/Audio"), storeBefore);
        EXPECT_FALSE(QFileInfo::exists("/tmp/cartfeeder-escape"));
        EXPECT_EQ(store->GetCartItem("7")->Title, "Keep");
    }

    // The same builder's well-formed archive goes in, so the refusals above are the twists' doing.
    writeFile(outside("valid.zip"), valid);
    QString message;
    ASSERT_TRUE(store->ImportTransportFile(0, "7", outside("valid.zip"), &message)) << message.toStdString();
    EXPECT_EQ(store->GetCartItem("7")->Title, "From afar");
    EXPECT_EQ(readFile(store->GetAudioFilePath("7")), audio);
}

// A WAVE of the given bytes of digital silence.
QByteArray silentWave(qint64 bytes) {
    return riffWave(
        {riffChunk("fmt ", fmtBody(1, 2, 44100, 16)), riffChunk("data", QByteArray(bytes, '\0'))});
}

class TransportWrites : public TransportTest {
protected:
    void SetUp() override {
        TrackvaultStore::Options options;
        // Called before each write of audio with the bytes written so far; never fails one.
        options.failAudioWrite = [this](qint64 done) {
            writes.push_back(done);
            return false;
        };
        open(std::move(options));
    }
    std::vector<qint64> writes;
};

// Audio barely deflates, so a real cart goes in whichever way it travels, even one with a minute of digital
// silence; an entry that would expand far beyond that (a megabyte becoming a gigabyte) is refused from the
// archive's directory, before a byte is written.
TEST_F(TransportWrites, AnArchiveThatExpandsFarBeyondAudioIsRefusedBeforeAnyWrite) {
    WaveSpec music;
    music.seconds = 30;
    const struct {
        const char* name;
        TransportAudio audio;
    } carts[] = {
        {"a second, stored", {}},
        {"a second, deflated", {makeWave(WaveSpec{}), true}},
        {"thirty seconds, deflated", {makeWave(music), true}},
        {"a minute of silence, deflated", {silentWave(60 * 44100 * 4), true}},
    };
    for (const auto& c : carts) {
        SCOPED_TRACE(c.name);
        const QString zip = outside("cart.zip");
        makeTransportFile(zip, QString::fromUtf8(kDescription), c.audio);
        QString message;
        EXPECT_TRUE(store->ImportTransportFile(0, "7", zip, &message)) << message.toStdString();
        EXPECT_EQ(readFile(store->GetAudioFilePath("7")),
                  c.audio.wave.isEmpty() ? makeWave(WaveSpec{}) : c.audio.wave);
    }

    ASSERT_TRUE(import("8", wave("keep.wav", 1.0, 0.5, "Keep")));
    const QStringList storeBefore = snapshot(dataFolder() + "/Audio");
    writes.clear();
    const QString bomb = outside("bomb.zip");
    writeFile(bomb, rawZip({{"cart.xml", kDescription},
                            {.name = "audio.wav", .data = silentWave(32 << 20), .deflated = true}}));
    ASSERT_LT(QFileInfo(bomb).size(), 64 * 1024);
    QString message;
    EXPECT_FALSE(store->ImportTransportFile(0, "8", bomb, &message));
    EXPECT_TRUE(message.contains("its entry 'audio.wav' would expand from ")) << message.toStdString();
    EXPECT_TRUE(message.endsWith(" to 33554476 bytes, far more than audio ever compresses"))
        << message.toStdString();
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(snapshot(dataFolder() + "/Audio"), storeBefore);
    EXPECT_EQ(store->GetCartItem("8")->Title, "Keep");
}

// An entry whose directory says less than it inflates to is stopped at its declared size: nothing beyond it
// is ever written.
TEST_F(TransportWrites, AnEntryHoldingMoreThanItDeclaresIsStoppedAtItsDeclaredSize) {
    const quint64 declared = 2 << 20;
    writeFile(outside("long.zip"), rawZip({{"cart.xml", kDescription},
                                           {.name = "audio.wav",
                                            .data = silentWave(3 << 20),
                                            .declaredSize = declared,
                                            .deflated = true}}));
    QString message;
    EXPECT_FALSE(store->ImportTransportFile(0, "9", outside("long.zip"), &message));
    EXPECT_TRUE(message.contains("The audio holds more bytes than it declares")) << message.toStdString();
    ASSERT_FALSE(writes.empty());
    for (const qint64 done : writes)
        EXPECT_LT(done, qint64(declared));
    EXPECT_FALSE(store->GetCartItem("9")->AudioFileExists());
}

} // namespace
} // namespace cf::test
