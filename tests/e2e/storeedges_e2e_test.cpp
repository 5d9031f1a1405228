// The store's edges as a station meets them, with the real program: the store's folders reached by another
// path (bind mounts, made in a private mount namespace of the program's own, so the test's view of the
// folders stays as it was), and something that is not a file where a cart's audio belongs.

#include "importroadsupport.h"
#include "platform/store/trackvaultstore.h"

#include <QDir>
#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cf::test {
namespace {

// Starts what follows it in a mount namespace of its own in which source is bound onto target.
QStringList boundLauncher(const QString& source, const QString& target) {
    QStringList launcher{"unshare"};
    if (::geteuid() != 0)
        launcher << "--map-root-user";
    launcher << "--mount"
             << "--propagation"
             << "private"
             << "--"
             << "sh"
             << "-c"
             << R"(mount --bind "$1" "$2" && shift 2 && exec "$@")"
             << "sh" << source << target;
    return launcher;
}

// Whether this machine lets the test make a bind mount in a namespace of its own.
bool mayMount(const QString& scratch) {
    const QString source = scratch + "/source";
    const QString target = scratch + "/target";
    QDir().mkpath(source);
    QDir().mkpath(target);
    QStringList launcher = boundLauncher(source, target);
    QProcess probe;
    probe.start(launcher.takeFirst(), launcher << "true");
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

class StoreEdges : public ImportRoad {
protected:
    // Three carts with audio of their own, as the store holds them; their audio's bytes.
    QMap<QString, QByteArray> cartsWithAudio() {
        Station station;
        QMap<QString, QByteArray> audio;
        for (const QString cart : {"1", "2", "3"}) {
            WaveSpec spec;
            spec.seconds = 1.0 + cart.toInt();
            const QString source = home() + "/Sources/" + cart + ".wav";
            writeWave(source, spec);
            EXPECT_TRUE(station.store->ImportAudioFile(0, cart, source, 0, -1));
            audio.insert(cart, readFile(station.store->GetAudioFilePath(cart)));
        }
        return audio;
    }
    void expectCartsAsTheyWere(const QMap<QString, QByteArray>& audio) {
        Station station;
        for (auto it = audio.cbegin(); it != audio.cend(); ++it) {
            const HDItem cart = station.cart(it.key());
            EXPECT_TRUE(cart.AudioFileExists()) << "cart " << it.key().toStdString();
            EXPECT_EQ(readFile(cart.AudioFileName()), it.value()) << "cart " << it.key().toStdString();
        }
    }
    int checksOfGroup1() const { return static_cast<int>(traceTexts(home()).count("Check Group 1")); }
};

struct BindCase {
    const char* name;
    // The store's folder bound, from the store's audio and data folders.
    QString (*source)(const QString& audio, const QString& data);
    // Where it is bound, relative to the watched folder; empty for the watched folder itself.
    const char* target;
};

class StoreBound : public StoreEdges, public ::testing::WithParamInterface<BindCase> {};

// A numbered group that deletes what it imports, over the store's own folder reached through a bind mount:
// every cart keeps its audio, and the group's log says why once.
TEST_P(StoreBound, GivesNoneOfItsFilesAndIsToldOnce) {
    if (!mayMount(home() + "/Probe"))
        GTEST_SKIP() << "this machine does not let the test make a bind mount";
    const QMap<QString, QByteArray> audio = cartsWithAudio();
    QString audioFolder;
    QString dataFolder;
    {
        Station station;
        audioFolder = station.store->AudioFolder();
        dataFolder = station.store->DataFolder();
    }
    const BindCase& c = GetParam();
    const QString source = c.source(audioFolder, dataFolder);
    const QString target = QString(c.target).isEmpty() ? watched() : watched(c.target);
    ASSERT_TRUE(QDir().mkpath(target));
    writeSettings({folderGroup(watched())});

    auto program = start(boundLauncher(source, target));
    const QString refusal =
        QString(c.target).isEmpty()
            ? "GRP:1:Couldn't check the directory \"" + watched() + "\": it is the Trackvault's folder \"" +
                  source +
                  "\" reached by another path, whose files are never imported; choose another directory"
            : "GRP:1:Passed over the folder \"" + target + "\": it is the Trackvault's folder \"" + source +
                  "\" reached by another path, whose files are never imported";
    EXPECT_TRUE(waitForLog({refusal}));
    EXPECT_TRUE(waitForTrace(home(), "Check Group 1", checksOfGroup1() + 2, -1, 30s));
    stop(*program);

    expectCartsAsTheyWere(audio);
    EXPECT_EQ(appLogLines(home()).filter("GRP:1:").size(), 1) << appLogLines(home()).join('\n').toStdString();
    EXPECT_EQ(appLogLines(home()).filter(refusal).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreBound,
    ::testing::Values(BindCase{"theAudioFolderAsTheWatchedFolder",
                               [](const QString& audio, const QString&) { return audio; }, ""},
                      BindCase{"theDataFolderAsTheWatchedFolder",
                               [](const QString&, const QString& data) { return data; }, ""},
                      BindCase{"theAudioFolderInsideTheWatchedFolder",
                               [](const QString& audio, const QString&) { return audio; }, "Carts"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cart's audio file replaced by a named pipe (by hand): a re-check that would clear carts whose audio has
// gone neither waits on it nor clears the cart, says so once, and a stop is obeyed at once.
TEST_F(StoreEdges, ANamedPipeAsACartsAudioNeverHoldsTheProgram) {
    const QMap<QString, QByteArray> audio = cartsWithAudio();
    QString pipe;
    {
        Station station;
        pipe = station.store->GetAudioFilePath("2");
    }
    ASSERT_TRUE(QFile::remove(pipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    // No folder: a re-check of the carts.
    writeSettings({{"StartHDRef=1", "EndHDRef=3", "UseArchiveBit=0", "RemoveIfDeleted=1",
                    "ReplaceChangedLengthCarts=1"}});

    auto program = start();
    const QString told = "GRP:1:Passed over Cart 2: its audio file \"" + pipe +
                         "\" is a named pipe, not a file; the cart was left as it is";
    EXPECT_TRUE(waitForLog({told}));
    EXPECT_TRUE(waitForTrace(home(), "Check Group 1", checksOfGroup1() + 2, -1, 30s));
    stop(*program);

    EXPECT_EQ(appLogLines(home()).filter(told).size(), 1);
    Station station;
    EXPECT_FLOAT_EQ(station.cart("2").Length, 3.0f);
    EXPECT_EQ(readFile(station.cart("1").AudioFileName()), audio["1"]);
    EXPECT_EQ(readFile(station.cart("3").AudioFileName()), audio["3"]);
}

// A committed cart whose incoming audio's name stands for a named pipe (made by hand, or by another program):
// the start neither takes it in as the cart's audio nor waits on it, but is refused at once, saying what it
// found; the pipe and every cart are left as they were.
TEST_F(StoreEdges, ANamedPipeUnderACartsIncomingNameRefusesTheStartAtOnce) {
    const QMap<QString, QByteArray> audio = cartsWithAudio();
    const QString storeFolder = SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName);
    const QString pipe = storeFolder + "/" + TrackvaultStore::kAudioFolder + "/.incoming-2-abc.wav";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    {
        SQLite::Database db((storeFolder + "/" + TrackvaultStore::kDatabaseFile).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("UPDATE carts SET pending_audio = '.incoming-2-abc.wav' WHERE number = 2");
    }

    CartfeederProcess program(home(), {"/SILENT", "/Profile=Default"});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitForExit(), 1);
    EXPECT_TRUE(program.standardError().contains("the incoming audio '" + pipe +
                                                 "' of cart 2 is a named pipe (FIFO), not a file the store "
                                                 "wrote; move it out of the audio folder to open the store"))
        << program.standardError().toStdString();

    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // Moved away, the store opens with every cart's audio as it was.
    ASSERT_TRUE(QFile::remove(pipe));
    expectCartsAsTheyWere(audio);
}

} // namespace
} // namespace cf::test
