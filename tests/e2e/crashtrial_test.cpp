// The kill -9 trial: the real program imports a mix of files and is killed (SIGKILL) at random moments, is
// started again each time, and is finally left to finish. Then every source must be accounted for: on
// exactly one cart byte for byte (and gone from its folder, or left there with its archive flag cleared), or
// in Failed! when refused for its content; nothing half-made left in the store or the watched folders; the
// store's and the station database's SQLite files whole.
//
// A few kills here. bench/crashtrial.sh runs the same trial at length: CF_CRASH_TRIAL_KILLS sets the number
// of kills, CF_CRASH_TRIAL_SEED repeats a run whose seed a failure printed.

#include "cartfeederprocess.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/playoutaudio.h"
#include "platform/store/trackvaultstore.h"
#include "runtime/tools4common.h"
#include "support/ffmpegfixture.h"
#include "support/linefollower.h"
#include "support/temphome.h"
#include "support/transportfixture.h"
#include "support/wavewriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace cf::test {
namespace {

using namespace std::chrono_literals;

constexpr int kKillsInCi = 4;

// The three groups: files named by their cart and deleted once imported (WAVE, MP3, transport files and
// files refused for their content); files filling empty carts and entered into the station database; files
// filling empty carts and left in place with their archive flag cleared.
enum Group { kNumbered = 1, kDatabase = 2, kArchive = 3 };
constexpr int kFirstCart[] = {0, 1, 10001, 20001};
constexpr int kLastCart[] = {0, 9999, 19999, 29999};

struct Source {
    enum Kind { Wave, Mp3, Transport, Refused };
    Kind kind = Wave;
    Group group = kNumbered;
    QString path;
    QByteArray bytes; // the file as dropped
    QByteArray audio; // what its cart must hold: the file itself, or a transport file's audio
};

QByteArray digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString integrity(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return QString::fromStdString(db.execAndGet("PRAGMA integrity_check").getString());
}

using Follower = LineFollower;

class CrashTrial : public ::testing::Test {
protected:
    CrashTrial() : mSeed(seed()), mRandom(mSeed) {
        EXPECT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
        for (const Group group : {kNumbered, kDatabase, kArchive})
            QDir().mkpath(folder(group));
        QDir().mkpath(staging());
        writeSettings();
    }

    static quint32 seed() {
        const QByteArray given = qgetenv("CF_CRASH_TRIAL_SEED");
        return given.isEmpty() ? QRandomGenerator::system()->generate() : given.toUInt();
    }
    static int kills() {
        const int given = qEnvironmentVariableIntValue("CF_CRASH_TRIAL_KILLS");
        return given > 0 ? given : kKillsInCi;
    }

    QString home() const { return mHome.path(); }
    QString staging() const { return home() + "/Staging"; }
    QString folder(Group group) const {
        return home() + (group == kNumbered   ? "/In/Numbered"
                         : group == kDatabase ? "/In/Database"
                                              : "/In/Archive");
    }

    void writeSettings() {
        QString text = "[General]\nNumberGroups=3\nCheckInterval=0\n";
        for (const Group group : {kNumbered, kDatabase, kArchive}) {
            text += "[Group" + QString::number(group) + "]\nName=Group " + QString::number(group) +
                    "\nEnabled=1\nDirectory=" + folder(group) +
                    "\nStartHDRef=" + QString::number(kFirstCart[group]) +
                    "\nEndHDRef=" + QString::number(kLastCart[group]) +
                    "\nImportNumberedFiles=" + (group == kNumbered ? "1" : "0") +
                    "\nDeleteAfterImport=" + (group == kArchive ? "0" : "1") +
                    "\nUseArchiveBit=" + (group == kArchive ? "1" : "0") + "\n";
            if (group == kDatabase)
                text += "StationDBName=Default\nDBImportType=7\n";
        }
        writeFile(ToolProfileFolder("Cartfeeder", kEmbeddedDefaultName) + "/Importer.ini", text.toUtf8());
    }

    // Moves the file made in the staging folder into the watched folder whole, its time set back beyond the
    // quiet time so that the next check takes it.
    void dropIn(const QString& made, Source source) {
        source.bytes = readFile(made);
        if (source.audio.isEmpty() && source.kind != Source::Refused)
            source.audio = source.bytes;
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 10;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(made).constData(), times, 0), 0);
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(source.path).constData()),
                  0);
        mSources.push_back(std::move(source));
    }

    WaveSpec uniqueWave(double seconds) {
        WaveSpec spec;
        spec.seconds = seconds;
        spec.frequency = 200.0 + 7.0 * ++mMade;
        return spec;
    }

    // A new numbered name: the cart it names is used by no other source.
    QString numbered(const QString& title, const QString& extension) {
        return folder(kNumbered) + "/" + QString::number(mNextNumbered++) + " " + title + "." + extension;
    }

    void dropWave(Group group, const QString& path) {
        // From a fraction of a second to half a minute of stereo: copies that take from no time to a while.
        const double seconds = 0.2 + mRandom.bounded(300) / 10.0;
        writeWave(staging() + "/made", uniqueWave(seconds));
        dropIn(staging() + "/made", {Source::Wave, group, path, {}, {}});
    }
    void dropMp3(Group group, const QString& path) {
        const QString made = staging() + "/made.mp3";
        ASSERT_TRUE(makeAudioWithFfmpeg(made, 1.0 + 0.01 * ++mMade, {"-c:a", "libmp3lame", "-b:a", "128k"}));
        dropIn(made, {Source::Mp3, group, path, {}, {}});
    }
    void dropTransport() {
        const QByteArray wave = makeWave(uniqueWave(1.0));
        const QString made = staging() + "/made.zip";
        makeTransportFile(made,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrackvaultCart version=\"1\">\n"
                          "  <Audio entry=\"audio.wav\" length=\"1\"/>\n  <Title>Spot</Title>\n"
                          "</TrackvaultCart>\n",
                          {wave, false});
        dropIn(made, {Source::Transport, kNumbered, numbered("Spot", "zip"), {}, wave});
    }
    void dropRefused() {
        WaveSpec deep = uniqueWave(0.5);
        deep.bitsPerSample = 24;
        writeWave(staging() + "/made", deep);
        dropIn(staging() + "/made", {Source::Refused, kNumbered, numbered("Deep", "wav"), {}, {}});
    }

    // One round's worth of new files. A bed comes as WAVE and, every other round, as MP3 of the same name:
    // each is the other's sibling file, copied beside the other's cart.
    void dropRound(int round) {
        dropWave(kNumbered, numbered("Take", "wav"));
        dropWave(kNumbered, numbered("Take", "wav"));
        dropWave(kDatabase, folder(kDatabase) + QString("/Song %1.wav").arg(round));
        dropWave(kDatabase, folder(kDatabase) + QString("/Song %1b.wav").arg(round));
        dropWave(kArchive, folder(kArchive) + QString("/Bed %1.wav").arg(round));
        if (round % 2 == 0) {
            dropMp3(kNumbered, numbered("Promo", "mp3"));
            dropMp3(kArchive, folder(kArchive) + QString("/Bed %1.mp3").arg(round));
        }
        if (round % 3 == 0)
            dropTransport();
        if (round % 4 == 0)
            dropRefused();
    }

    std::unique_ptr<CartfeederProcess> start() {
        auto program = std::make_unique<CartfeederProcess>(
            home(), QStringList{"/SILENT", "/Profile=Default", "/DEBUG=NORMAL"});
        EXPECT_TRUE(program->started());
        return program;
    }

    Follower appLog() const {
        return {SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName) + "/Logs/Cartfeeder", "*.log"};
    }
    Follower trace() const { return {home() + "/DebugFiles", "cartfeeder*.log"}; }

    // How many kills came when.
    struct Kills {
        int afterImportStart = 0; // within a moment of the start of an import
        int atFlush = 0;          // while an import's flush ran, or just after it
        int awaitingRename = 0;   // left a committed cart whose audio waited under its temporary name
    };

    // Kills the program at a random moment: some time after its start, within a moment of the start of an
    // import (copying in, measuring, committing, the station database, the delete), or while an import
    // flushes what it wrote and just after (the rename, the answer, the delete).
    void killAtRandom(CartfeederProcess& program, Follower& trace, Kills& kills) {
        static const QRegularExpression importStarts(
            "ImportAudioFile:Calling ImportAudioFile|ImportTransportFile:Calling (DB)?ImportTransportFile");
        QElapsedTimer timer;
        timer.start();
        const int when = mRandom.bounded(3);
        if (when == 2) {
            kills.atFlush += killAtFlush(program);
            return;
        }
        const bool duringImport = when == 1;
        const qint64 deadline = duringImport ? 10000 : 200 + mRandom.bounded(4000);
        bool importStarted = false;
        while (timer.elapsed() < deadline && !importStarted) {
            for (const QString& line : trace.newLines())
                importStarted = importStarted || (duringImport && importStarts.match(line).hasMatch());
            QThread::msleep(importStarted ? mRandom.bounded(150) : 5);
        }
        program.signal(SIGKILL);
        program.waitForExit(10s);
        trace.newLines();
        kills.afterImportStart += importStarted;
    }

    // Waits for the program's main thread to be inside one of the flushes that make an import durable (of the
    // incoming audio, of the audio folder, of the database's commit) and kills it then or up to 3 ms later.
    // Answers whether it caught a flush.
    bool killAtFlush(CartfeederProcess& program) {
        const QString syscall = QString("/proc/%1/task/%1/syscall").arg(program.pid());
        const QByteArray fsync = QByteArray::number(SYS_fsync) + ' ';
        const QByteArray fdatasync = QByteArray::number(SYS_fdatasync) + ' ';
        QElapsedTimer timer;
        timer.start();
        bool caught = false;
        while (!caught && timer.elapsed() < 10000) {
            QFile file(syscall);
            const QByteArray now = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            caught = now.startsWith(fsync) || now.startsWith(fdatasync);
            if (!caught)
                QThread::usleep(100);
        }
        if (caught)
            QThread::usleep(mRandom.bounded(3000));
        program.signal(SIGKILL);
        program.waitForExit(10s);
        return caught;
    }

    // Whether the store holds a committed cart whose audio still waits under its temporary name.
    bool cartAwaitsRename() const {
        const QString storeFolder = SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName);
        SQLite::Database db((storeFolder + "/" + TrackvaultStore::kDatabaseFile).toStdString(),
                            SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT pending_audio FROM carts WHERE pending_audio <> ''");
        while (q.executeStep())
            if (QFileInfo::exists(storeFolder + "/" + TrackvaultStore::kAudioFolder + "/" +
                                  QString::fromStdString(q.getColumn(0).getString())))
                return true;
        return false;
    }

    // Lets the program run until a check finds nothing left to do and nothing waiting (no file held back,
    // no import not yet stored): everything it would do is done. The bound is only for a program that never
    // settles, which the trial then reports through what it finds.
    void runToSettled() {
        Follower followed = trace();
        followed.newLines(); // what the killed runs traced
        auto program = start();
        QElapsedTimer total;
        total.start();
        bool settled = false;
        while (!settled && total.elapsed() < 300'000) {
            for (const QString& line : followed.newLines())
                settled = settled || line.contains("CheckGroups:Finished - nothing done and nothing waiting");
            if (!settled)
                QThread::msleep(100);
        }
        EXPECT_TRUE(settled) << "no check found everything done within " << total.elapsed() << " ms";
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(30s), 0) << program->standardError().toStdString();
    }

    // Every way the trial can find the station's files wrong; empty when all is well.
    QStringList problems(QString& summary) {
        QStringList found;
        const QString storeFolder = SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName);
        const QString database =
            StationDatabaseFolder::findFile(StationDatabaseFolder::defaultFolder(), "Default");
        // Looked at before anything of the test's opens the store, which would tidy it.
        for (const QString& file : {storeFolder + "/" + TrackvaultStore::kDatabaseFile, database}) {
            const QString answer = integrity(file);
            if (answer != "ok")
                found << file + ": integrity check says " + answer;
        }
        for (const QString& name : QDir(storeFolder + "/" + TrackvaultStore::kAudioFolder)
                                       .entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            static const QRegularExpression cartAudio("^[1-9][0-9]*\\.[a-z0-9]+$");
            if (!cartAudio.match(name).hasMatch() && name != TrackvaultStore::kAudioFolderMark)
                found << "left in the store's audio folder: " + name;
        }
        QSet<QString> expected;
        for (const Source& source : mSources)
            expected << (source.kind == Source::Refused
                             ? QFileInfo(source.path).path() + "/Failed!/" + QFileInfo(source.path).fileName()
                             : source.path);
        QDirIterator watched(home() + "/In", QDir::Files | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (watched.hasNext()) {
            const QString path = watched.next();
            if (!expected.contains(path))
                found << "left in a watched folder: " + path;
        }

        SpinworkGeneral general;
        EXPECT_TRUE(general.Initialise(kEmbeddedDefaultName, true, true, true));
        const std::shared_ptr<IPlayoutAudio> store = general.Audio();
        std::map<QByteArray, QStringList> cartsByAudio;
        for (const Group group : {kNumbered, kDatabase, kArchive})
            for (int n = kFirstCart[group]; n <= kLastCart[group]; ++n) {
                const std::optional<HDItem> cart = store->GetCartItem(QString::number(n), 3, false);
                if (cart && cart->AudioFileExists())
                    cartsByAudio[digest(readFile(cart->AudioFileName()))] << QString::number(n);
            }
        StationDatabase stationDatabase;
        EXPECT_EQ(stationDatabase.Open(QString(), "SQLite", "Default", 3), kStationDBOpened);

        int deleted = 0, archived = 0, refused = 0, transportsLeft = 0;
        QSet<QByteArray> sourceAudio;
        for (const Source& source : mSources) {
            const QString name = QFileInfo(source.path).fileName();
            const bool inFolder = QFileInfo::exists(source.path);
            if (inFolder && readFile(source.path) != source.bytes)
                found << name + " changed in its folder";
            if (source.kind == Source::Refused) {
                const QString failed = QFileInfo(source.path).path() + "/Failed!/" + name;
                if (inFolder || readFile(failed) != source.bytes)
                    found << name + " is not in Failed! whole";
                ++refused;
                continue;
            }
            sourceAudio << digest(source.audio);
            const QStringList carts = cartsByAudio[digest(source.audio)];
            if (carts.size() != 1) {
                found << name + " is on " + QString::number(carts.size()) + " carts: " + carts.join(' ');
                continue;
            }
            const int cart = carts.first().toInt();
            if (cart < kFirstCart[source.group] || cart > kLastCart[source.group] ||
                (source.group == kNumbered && name.section(' ', 0, 0) != carts.first()))
                found << name + " is on cart " + carts.first() + ", not one its group gives it";
            if (source.group == kDatabase && !stationDatabase.Importer().FindSongRecord(0, carts.first()))
                found << name + " is on cart " + carts.first() + " but not in the station database";
            if (source.group == kArchive) {
                archived += inFolder;
                if (!inFolder)
                    found << name + " left its archive folder";
            } else if (inFolder) {
                // A transport file met again is judged by its date against the cart it made, and that cart
                // is newer: one whose deletion a kill prevented stays where it is. Nothing is lost.
                if (source.kind == Source::Transport)
                    ++transportsLeft;
                else
                    found << name + " is on cart " + carts.first() + " and still in its folder";
            } else {
                ++deleted;
            }
        }
        for (const auto& [audio, carts] : cartsByAudio)
            if (!sourceAudio.contains(audio))
                found << "carts " + carts.join(' ') + " hold audio of no source";
        summary = QString("%1 sources: %2 imported and deleted, %3 imported and left in their archive "
                          "folder, %4 transport files imported and left in place, %5 refused into Failed!")
                      .arg(mSources.size())
                      .arg(deleted)
                      .arg(archived)
                      .arg(transportsLeft)
                      .arg(refused);
        return found;
    }

    TempHome mHome;
    const quint32 mSeed;
    QRandomGenerator mRandom;
    std::vector<Source> mSources;
    int mMade = 0;
    int mNextNumbered = 1;
};

TEST_F(CrashTrial, EverySourceIsOnOneCartOrInItsFolderAfterKillsAtRandomMoments) {
    Follower followed = trace();
    Kills kills;
    const int count = CrashTrial::kills();
    for (int kill = 0; kill < count; ++kill) {
        dropRound(kill);
        if (HasFatalFailure())
            return;
        auto program = start();
        killAtRandom(*program, followed, kills);
        kills.awaitingRename += cartAwaitsRename();
    }
    runToSettled();

    QString summary;
    const QStringList found = problems(summary);
    std::printf(
        "Crash trial (seed %u): %d kills, %d of them moments after an import began, %d during or just "
        "after an import's flush; %d left a committed cart whose audio waited under its temporary "
        "name; %s\n",
        mSeed, count, kills.afterImportStart, kills.atFlush, kills.awaitingRename, qPrintable(summary));
    EXPECT_TRUE(found.isEmpty()) << "seed " << mSeed << ":\n" << found.join('\n').toStdString();
}

} // namespace
} // namespace cf::test
