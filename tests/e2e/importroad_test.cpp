// The whole import road as a station meets it: the real program, headless, checking a watched folder every
// second, and afterwards the carts, the station database, the logs and the folders it leaves behind.

#include "importroadsupport.h"
#include "platform/directory/hvdirectory.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/playoutaudio.h"
#include "platform/store/trackvaultstore.h"
#include "support/ffmpegfixture.h"
#include "support/smtpserver.h"
#include "support/temphome.h"
#include "support/transportfixture.h"
#include "support/wavewriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// The title and the entry go into the XML as they are, without escaping, so neither may hold a
// bare & or <. The entry is a whole element with its own line end, or empty for none.
QString transportDescription(const QString& title, const QString& entry) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrackvaultCart version=\"1\">\n"
           "  <Audio entry=\"audio.wav\" length=\"1\"/>\n  <Title>" +
           title + "</Title>\n" + entry + "</TrackvaultCart>\n";
}

// Compares the carts byte for byte with the dropped files, which shows that neither format is
// converted on the way in.
TEST_F(ImportRoad, NumberedWaveAndMp3LandOnTheirCartsAndLeaveTheFolder) {
    writeSettings({folderGroup(watched())});
    const QString news = wave("11 News.wav", 2.0);
    const QString promo = watched("12 Promo.mp3");
    ASSERT_TRUE(makeAudioWithFfmpeg(promo, 3.0, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    // Both files are read before the start, as the program deletes them once they are imported.
    const QByteArray newsBytes = readFile(news);
    const QByteArray promoBytes = readFile(promo);

    auto program = start();
    // The MP3's line is expected only up to its length: encoding pads the audio, so the exact
    // length is not fixed, and the cart's is compared below with a tolerance of 0.1.
    EXPECT_TRUE(waitForLog({"GRP:1:Imported '11 News.wav' into Cart 11 (11 News, Length: 00:00:02)",
                            "GRP:1:Imported '12 Promo.mp3' into Cart 12 (12 Promo, Length: ",
                            "GRP:1:Successfully deleted '" + news + "'",
                            "GRP:1:Successfully deleted '" + promo + "'"}));
    stop(*program);

    // The clean stop left no cart naming its incoming audio: the next start has none to read.
    {
        const QString database = SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName) + "/" +
                                 TrackvaultStore::kDatabaseFile;
        SQLite::Database db(database.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("SELECT count(*) FROM carts WHERE pending_audio <> ''").getInt(), 0);
    }
    EXPECT_TRUE(filesIn(watched()).isEmpty());
    Station station;
    EXPECT_EQ(readFile(station.cart("11").AudioFileName()), newsBytes);
    EXPECT_EQ(readFile(station.cart("12").AudioFileName()), promoBytes);
    EXPECT_EQ(station.cart("12").Title, "12 Promo");
    EXPECT_NEAR(station.cart("12").Length, 3.0, 0.1);
}

// Cart 21 is filled beforehand inside the range 20 to 30, so three files must take 20, 22 and 23,
// stepping over it without replacing its audio.
TEST_F(ImportRoad, UnnumberedFilesFillTheEmptyCartsInTurn) {
    {
        // The block closes this Station before the program starts on the same store.
        Station station;
        WaveSpec spec;
        writeWave(home() + "/held.wav", spec);
        ASSERT_TRUE(station.store->ImportAudioFile(0, "21", home() + "/held.wav", 0x64, -1));
    }
    writeSettings({folderGroup(watched(), {"ImportNumberedFiles=0", "StartHDRef=20", "EndHDRef=30"})});
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        wave(name, 1.0);

    auto program = start();
    EXPECT_TRUE(
        waitForLog({"GRP:1:Imported 'a.wav' into Cart 20 (a, ", "GRP:1:Imported 'b.wav' into Cart 22 (b, ",
                    "GRP:1:Imported 'c.wav' into Cart 23 (c, "}));
    stop(*program);

    // Nothing may be left behind: each of the three files found a cart, so each was deleted.
    EXPECT_TRUE(filesIn(watched()).isEmpty());
    Station station;
    EXPECT_EQ(station.cart("20").Title, "a");
    EXPECT_EQ(station.cart("21").Title, "held");
    EXPECT_EQ(station.cart("22").Title, "b");
    EXPECT_EQ(station.cart("23").Title, "c");
    // A negative length is how these tests recognise a cart without audio. Cart 24 would be the
    // next one filled if a file had been imported twice.
    EXPECT_LT(station.cart("24").Length, 0);
}

// Both files name a cart, 13 and 14, and both carts must stay empty: a refusal may not leave a
// cart half made.
TEST_F(ImportRoad, ACorruptAndA24BitWaveGoToFailed) {
    writeSettings({folderGroup(watched())});
    const QString corrupt = watched("13 Corrupt.wav");
    writeFile(corrupt, "RIFF\x10\x00\x00\x00WAVEjunk and more junk");
    const QString deep = wave("14 Deep.wav", 1.0, 24);

    auto program = start();
    // Only the 24 bit file has its reason checked; for the corrupt one the move into Failed! is
    // enough.
    EXPECT_TRUE(waitForLog(
        {"GRP:1:Could not import '14 Deep.wav' into Cart 14 because Audio is 24 bit, must be 16 bit)",
         "GRP:1:Moved '" + deep + "' to '" + watched("Failed!/14 Deep.wav") + "' OK",
         "GRP:1:Moved '" + corrupt + "' to '" + watched("Failed!/13 Corrupt.wav") + "' OK"}));
    stop(*program);

    EXPECT_TRUE(filesIn(watched()).isEmpty());
    EXPECT_EQ(filesIn(watched("Failed!")), (QStringList{"13 Corrupt.wav", "14 Deep.wav"}));
    Station station;
    EXPECT_LT(station.cart("13").Length, 0);
    EXPECT_LT(station.cart("14").Length, 0);
}

// Covers where an entry's kind and category come from. The transport file brings its own category
// 4, the plain song in the same group has none and gets -1, and the link takes 2 from its group's
// settings.
TEST_F(ImportRoad, ATransportFileASongAndALinkReachTheStationDatabase) {
    QDir().mkpath(watched("Songs"));
    QDir().mkpath(watched("Links"));
    // The order of the groups matters: the first is GRP:1 in the log lines below and the second
    // GRP:2.
    writeSettings(
        {folderGroup(watched("Songs"), {"StationDBName=Default", "DBImportType=7"}),
         folderGroup(watched("Links"), {"StationDBName=Default", "DBImportType=3", "DBImportCategory=2"})});
    makeTransportFile(watched("Songs/15 Promo.zip"),
                      transportDescription("Promo", "  <StationDatabase kind=\"song\" category=\"4\"/>\n"));
    wave("Songs/16 Song.wav", 1.0);
    wave("Links/17 Link.wav", 1.0);

    auto program = start();
    EXPECT_TRUE(waitForLog(
        {"GRP:1:Imported '15 Promo.zip' into Database 'Default', using Cart 15 (Promo, Length: 00:00:01)",
         "GRP:1:Imported '16 Song.wav' into Database 'Default', using Cart 16 (16 Song, Length: 00:00:01)",
         "GRP:2:Imported '17 Link.wav' into Database 'Default', using Cart 17 (17 Link, Length: 00:00:01)",
         "GRP:1:Successfully deleted '" + watched("Songs/15 Promo.zip") + "'"}));
    stop(*program);

    Station station;
    EXPECT_EQ(station.cart("15").Title, "Promo");
    // An entry reads as kind, title and category, so "song 16 Song -1" is a song titled "16 Song"
    // with category -1.
    EXPECT_EQ(station.entry("15"), "song Promo 4");
    EXPECT_EQ(station.entry("16"), "song 16 Song -1");
    EXPECT_EQ(station.entry("17"), "link 17 Link 2");
}

// One way for a file to get its cart: the extra group settings, the file to drop and the cart it
// must end up on. The name becomes the last part of the test's name.
struct LateCase {
    const char* name;
    QStringList keys;
    const char* file;
    const char* cart;
    // GoogleTest finds this through the argument's type and prints the case by name instead of
    // dumping its bytes.
    friend void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }
};

// Joins the fixture's helpers with a parameter, so that the same test body runs for each case.
class DatabaseOutOfReach : public ImportRoad, public ::testing::WithParamInterface<LateCase> {};

// Whether the file names its cart or takes the first empty one, the cart it went to is finished once the
// database is back: no second import, no second cart.
TEST_P(DatabaseOutOfReach, IsCompletedOnceItIsBack) {
    const LateCase& c = GetParam();
    const QString databases = StationDatabaseFolder::defaultFolder();
    // Taken offline before the program starts, so the very first import already meets the closed
    // database.
    ASSERT_TRUE(StationDatabase::SetOffline(databases, "Default", true));
    writeSettings({folderGroup(watched(), QStringList{"StationDBName=Default"} + c.keys)});
    const QString late = wave(c.file, 1.0);
    // The title is the file name without its extension: "18 Late.wav" gives "18 Late", the number
    // included.
    const QString title = QFileInfo(late).completeBaseName();
    const QString cart = c.cart;

    auto program = start();
    ASSERT_TRUE(waitForLog({"GRP:1:Imported (but couldn't open database 'Default')'" + QString(c.file) +
                            "' into Cart  " + cart + " (" + title + ", Length: 00:00:01)"}));
    // The audio is on its cart; the file waits for the database.
    QThread::msleep(1500);
    // The file is the only reminder that the database entry is still owed. Deleted now, it could
    // not bring about the second pass.
    EXPECT_TRUE(QFileInfo::exists(late));

    // The database comes back while the same program runs; no restart helps it to notice.
    ASSERT_TRUE(StationDatabase::SetOffline(databases, "Default", false));
    EXPECT_TRUE(
        waitForLog({"GRP:1:Imported '" + QString(c.file) + "' into Database 'Default', using Cart " + cart,
                    "GRP:1:Successfully deleted '" + late + "'"}));
    stop(*program);

    EXPECT_FALSE(QFileInfo::exists(late));
    const QStringList trace = traceTexts(home());
    // Shows that the second pass finished the cart instead of importing the audio again. The bound
    // is at least one, as a check made while the database was away may trace the same line.
    EXPECT_GE(trace.count("ImportAudioFile:Audio already on the cart - finishing the cart only"), 1);
    Station station;
    EXPECT_EQ(station.entry(cart), "song " + title + " -1");
    // One cart only: the file was not put on another.
    const int next = cart.toInt() + 1;
    // The cart after the right one, 19 or 41 here, is where a second import into the next empty
    // cart would show.
    EXPECT_LT(station.cart(QString::number(next)).Length, 0);
    // Cart 1 is checked too, as the first cart of a group without a range of its own. A case that
    // expects cart 1 itself has to skip this.
    if (cart != "1") {
        EXPECT_LT(station.cart("1").Length, 0);
    }
}

// The numbered file goes to the cart it names. The unnumbered one goes to 40, the first empty cart
// of its range 40 to 50.
INSTANTIATE_TEST_SUITE_P(Files, DatabaseOutOfReach,
                         ::testing::Values(LateCase{"Numbered", {}, "18 Late.wav", "18"},
                                           LateCase{"Unnumbered",
                                                    {"ImportNumberedFiles=0", "StartHDRef=40", "EndHDRef=50"},
                                                    "Late Promo.wav",
                                                    "40"}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so a
                             // case's name may hold no blanks.
                             return std::string(info.param.name);
                         });

// The group here works on carts that already hold audio, not on dropped files: it has to notice
// what was done to the store's audio files behind its back.
TEST_F(ImportRoad, AReCheckGroupFollowsReplacedAudioAndClearsVanishedCarts) {
    QString replaced, vanished;
    {
        Station station;
        WaveSpec spec;
        writeWave(home() + "/seven.wav", spec);
        writeWave(home() + "/eight.wav", spec);
        ASSERT_TRUE(station.store->ImportAudioFile(0, "7", home() + "/seven.wav", 0x64, -1));
        ASSERT_TRUE(station.store->ImportAudioFile(0, "8", home() + "/eight.wav", 0x64, -1));
        // The paths are noted while the store can still give them; afterwards the test touches the
        // files alone.
        replaced = station.cart("7").AudioFileName();
        vanished = station.cart("8").AudioFileName();
    }
    // The station replaces cart 7's audio by a longer take and removes cart 8's.
    WaveSpec longer;
    longer.seconds = 3.0;
    // Written beside the old file and renamed over it, so the cart's path holds either the old
    // take or the whole new one. The store is not told, and its record still has the old length,
    // which is the difference the check must find.
    writeWave(replaced + ".new", longer);
    ASSERT_EQ(std::rename(QFile::encodeName(replaced + ".new").constData(),
                          QFile::encodeName(replaced).constData()),
              0);
    ASSERT_TRUE(QFile::remove(vanished));
    // The range holds just these two carts, and each needs its own key: ReplaceChangedLengthCarts
    // for cart 7, RemoveIfDeleted for cart 8.
    writeSettings(
        {{"Directory=", "StartHDRef=7", "EndHDRef=8", "ReplaceChangedLengthCarts=1", "RemoveIfDeleted=1"}});

    auto program = start();
    // The import line is expected in two pieces, its start and its length, which leaves the title
    // between them open.
    EXPECT_TRUE(waitForLog(
        {"GRP:1:Decided to import '7.wav' into Cart 7 : File is different length from current cart",
         "GRP:1:Imported '7.wav' into Cart 7 (", "Length: 00:00:03)", "GRP:1:Removed cart 8 (eight)"}));
    stop(*program);

    Station station;
    EXPECT_FLOAT_EQ(station.cart("7").Length, 3.0f);
    // A 44 byte header and 3 seconds of 44100 frames at 4 bytes each (two channels of 16 bits): 44
    // + 529200 = 529244 bytes, the longer take whole.
    EXPECT_EQ(readFile(station.cart("7").AudioFileName()).size(), 44 + 3 * 44100 * 4);
    EXPECT_LT(station.cart("8").Length, 0);
}

// With deletion off, later checks meet the file again. The risk is that an unnumbered file then
// looks new and fills the next empty cart.
TEST_F(ImportRoad, AFileLeftInPlaceStaysOnItsOneCart) {
    writeSettings({folderGroup(watched(), {"ImportNumberedFiles=0", "DeleteAfterImport=0"})});
    const QString jingle = wave("Jingle.wav", 1.0);

    auto program = start();
    ASSERT_TRUE(waitForLog({"GRP:1:Imported 'Jingle.wav' into Cart 1 (Jingle, Length: 00:00:01)"}));
    // Several more checks meet the same file.
    const int checks = static_cast<int>(traceTexts(home()).count("CheckGroups False"));
    // waitForTrace counts from the start of the trace, so the target is the number of checks so
    // far plus three: with 2 already there it waits for 5.
    EXPECT_TRUE(waitForTrace(home(), "CheckGroups False", checks + 3, -1, 20s));
    stop(*program);

    EXPECT_TRUE(QFileInfo::exists(jingle));
    // One import line and an empty cart 2 together show that the file was neither imported again
    // nor put on a second cart.
    EXPECT_EQ(appLogLines(home()).filter("Imported 'Jingle.wav'").size(), 1);
    Station station;
    EXPECT_LT(station.cart("2").Length, 0);
}

// Clearing the archive flag is what marks the file as done here. The pass-over line is wanted
// twice, so the memory must hold for more than one check.
TEST_F(ImportRoad, AFileLeftInAnArchiveFolderIsPassedOverFromMemoryAfterItsImport) {
    writeSettings(
        {folderGroup(watched(), {"ImportNumberedFiles=0", "DeleteAfterImport=0", "UseArchiveBit=1"})});
    const QString jingle = wave("Jingle.wav", 1.0);

    auto program = start();
    ASSERT_TRUE(waitForLog({"GRP:1:Imported 'Jingle.wav' into Cart 1 (Jingle, Length: 00:00:01)",
                            "GRP:1:Successfully cleared Archive flag '" + jingle + "'"}));
    // Found needing nothing once, then passed over from memory at the following checks.
    EXPECT_TRUE(
        waitForTrace(home(), "Unchanged since it was last found needing nothing: " + jingle, 2, -1, 20s));
    stop(*program);
    // Passing over must not hide a repeat: the log still has exactly one import of the file.
    EXPECT_EQ(appLogLines(home()).filter("Imported 'Jingle.wav'").size(), 1);
}

TEST_F(ImportRoad, AnImportedAndARefusedFileEachSendTheirMail) {
    // The server comes first because its address goes into the settings, which are written before
    // the program starts.
    SmtpTestServer server;
    writeSettings({folderGroup(watched(), {"NotifyEmailSender=Cartfeeder <cartfeeder@station.example>",
                                           "NotifySuccessEmailRecipients=music@station.example",
                                           "NotifyFailEmailRecipients=engineer@station.example"})},
                  "[SMTPServer]\nEnabled=1\nAddress=" + server.address() + "\n");
    wave("31 Good.wav", 1.0);
    // The length is given because the bytes hold zeros, at which a plain C string would end. 20
    // bytes are "RIFF", the four size bytes, "WAVE" and eight bytes of junk.
    writeFile(watched("32 Broken.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 20));

    auto program = start();
    ASSERT_TRUE(waitForLog({"GRP:1:Successfully deleted '" + watched("31 Good.wav") + "'",
                            "GRP:1:Moved '" + watched("32 Broken.wav")}));
    QElapsedTimer timer;
    timer.start();
    // The log lines tell about the files, not about the mails, so these are waited for separately,
    // with the program still running to send them.
    while (server.received().size() < 2 && timer.elapsed() < 20000)
        QThread::msleep(100);
    stop(*program);

    const std::vector<ReceivedMail> mails = server.received();
    // Stops here on any other number, so a missing or a doubled mail is reported before the
    // contents are looked at.
    ASSERT_EQ(mails.size(), 2u);
    int success = 0, fail = 0;
    for (const ReceivedMail& mail : mails) {
        // The two mails may come in either order; the recipient tells which is which.
        if (mail.rcptTo == QStringList{"music@station.example"}) {
            ++success;
            EXPECT_TRUE(mail.content.contains("31 Good.wav")) << mail.content.toStdString();
        } else if (mail.rcptTo == QStringList{"engineer@station.example"}) {
            ++fail;
            EXPECT_TRUE(mail.content.contains("32 Broken.wav")) << mail.content.toStdString();
        }
        // The envelope carries the bare address, without the display name that the setting has in
        // front of it.
        EXPECT_EQ(mail.mailFrom, "cartfeeder@station.example");
    }
    EXPECT_EQ(success, 1);
    EXPECT_EQ(fail, 1);
}

// Another program holds the store's database as the tool starts (a backup, say): the start waits for it
// rather than giving up, and the tool imports once the database is free.
TEST_F(ImportRoad, AStoreDatabaseHeldAtTheStartIsWaitedFor) {
    writeSettings({folderGroup(watched())});
    const QString news = wave("11 News.wav", 1.0);
    const QByteArray bytes = readFile(news);
    // Declared outside the block so that the program outlives the other connection, which is
    // closed at the block's end.
    std::unique_ptr<CartfeederProcess> program;
    {
        SQLite::Database other((SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName) + "/" +
                                TrackvaultStore::kDatabaseFile)
                                   .toStdString(),
                               SQLite::OPEN_READWRITE);
        // The lock is taken before the program starts, so the start-up is bound to meet it.
        other.exec("BEGIN EXCLUSIVE");
        program = std::make_unique<CartfeederProcess>(
            home(), QStringList{"/SILENT", "/Profile=Default", "/DEBUG=NORMAL"});
        // This says only that the process runs. Its start-up is still held by the lock and is
        // waited for further down.
        ASSERT_TRUE(program->started());
        // Counts the trace lines with the message, so that one count serves both questions:
        // whether it was said, and whether it was repeated.
        const auto waiting = [&] {
            return traceTexts(home()).filter("The Trackvault's database is in use by another program").size();
        };
        QElapsedTimer timer;
        timer.start();
        while (waiting() == 0 && timer.elapsed() < 60'000)
            QThread::msleep(100);
        ASSERT_EQ(waiting(), 1) << traceTexts(home()).join('\n').toStdString();
        // Held a while longer: the start keeps waiting, and says so once.
        QThread::msleep(3000);
        EXPECT_EQ(waiting(), 1);
        other.exec("ROLLBACK");
    }
    // Indentation 0 accepts only the outermost "Finished OK", not one traced from a nested level.
    EXPECT_TRUE(waitForTrace(home(), kFinishedOK, 1, 0, 60s)) << traceTexts(home()).join('\n').toStdString();
    EXPECT_TRUE(waitForLog({"GRP:1:Imported '11 News.wav' into Cart 11 "}));
    stop(*program);
    EXPECT_EQ(readFile(Station().cart("11").AudioFileName()), bytes);
}

// Drops far more files than a check can import at once and asks for the stop when the first is
// done, so the signal arrives in the middle of the backlog.
TEST_F(ImportRoad, AStopDuringABusyCheckEndsItAfterTheFileInHand) {
    // The range up to 1000 has room for each of the 300 numbered files.
    writeSettings({folderGroup(watched(), {"EndHDRef=1000"})});
    constexpr int kFiles = 300;
    WaveSpec shape;
    // One channel at a low rate keeps the 300 files small and quick to write.
    shape.channels = 1;
    shape.sampleRate = 8000;
    for (int n = 1; n <= kFiles; ++n) {
        // Frequencies from 201 to 500 give each file audio of its own.
        shape.frequency = 200 + n;
        writeWave(watched(QString("%1 Spot.wav").arg(n)), shape);
    }
    auto program = start();
    // The text stops before the name, as whichever file is deleted first will do.
    ASSERT_TRUE(waitForLog({"GRP:1:Successfully deleted '"}));

    QElapsedTimer stopping;
    stopping.start();
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(20s), 0) << program->standardError().toStdString();
    // The backlog is left for the next start: the stop does not wait for it.
    EXPECT_GE(filesIn(watched()).size(), kFiles / 3) << stopping.elapsed() << " ms to stop";
    // Stricter than the 20 seconds allowed above, so that a slow but orderly stop fails here with
    // its time rather than as a missing exit code.
    EXPECT_LT(stopping.elapsed(), 10'000);
}

TEST_F(ImportRoad, AWaveWrittenPieceByPieceIsTakenOnlyOnceWhole) {
    writeSettings({folderGroup(watched())});
    // Made outside the watched folder, so the program sees only the pieces copied from it below.
    const QString staged = home() + "/staged.wav";
    ASSERT_TRUE(makeAudioWithFfmpeg(staged, 6.0, {"-c:a", "pcm_s16le"}, 1, 16000));
    const QByteArray whole = readFile(staged);
    auto program = start();

    // A writer that opens and closes the file for each piece, a second apart: nobody holds it in between.
    const QString file = watched("7 Chunked.wav");
    // Rounded up so that six pieces always suffice: 100 bytes give 100 / 6 + 1 = 17, which makes
    // five pieces of 17 and a last one of 15.
    const qsizetype piece = whole.size() / 6 + 1;
    for (qsizetype at = 0; at < whole.size(); at += piece) {
        QFile out(file);
        // Append creates the file for the first piece and adds to its end for the later ones.
        ASSERT_TRUE(out.open(QIODevice::Append));
        // mid() stops at the end of the data, so the last piece may be shorter; the minimum is the
        // size it then has.
        ASSERT_EQ(out.write(whole.mid(at, piece)), std::min(piece, whole.size() - at));
        // Closing writes out the buffer and lets go of the file before the pause, so an open
        // handle cannot be what holds the import back.
        out.close();
        QThread::msleep(1000);
    }
    EXPECT_TRUE(waitForLog({"GRP:1:Imported '7 Chunked.wav' into Cart 7 (7 Chunked, Length: 00:00:06)",
                            "GRP:1:Successfully deleted '" + file + "'"}));
    stop(*program);

    // A piece taken too early would show as a second import, as a file in Failed! or as a cart
    // that differs from the whole file, so all three are checked.
    EXPECT_EQ(appLogLines(home()).filter("Imported '7 Chunked.wav'").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(watched("Failed!")));
    EXPECT_EQ(readFile(Station().cart("7").AudioFileName()), whole);
}

} // namespace
} // namespace cf::test
