/*
 * Builds real support files with the generator inside a temporary home folder, then saves them or
 * uploads them to a test server. An event log hooked to the generator's signals records what was
 * raised and can answer the cancel questions, so a test compares return code, event order and
 * files on disk. The first fixture fills in valid personal details and folders and leaves building
 * to the tests. The second, for uploads, builds the file in its set-up and empties the log, so its
 * tests see upload events only. Archives are read back with libzip.
 */
#include "platform/settings/registry.h"
#include "platform/support/supportfilegenerator.h"
#include "support/temphome.h"
#include "support/uploadserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <zip.h>

namespace cf::test {
namespace {

// Every entry of a ZIP file with its bytes; empty when it cannot be read.
std::map<QString, QByteArray> zipEntries(const QString& path) {
    // Sorted by entry name, which the name comparisons below rely on. If two entries shared a
    // name, the later one's bytes would replace the earlier one's.
    std::map<QString, QByteArray> entries;
    int error = 0;
    // Discarding suits a read-only handle: it frees the archive without trying to write it back.
    // The deleter does not run for a null pointer, so a failed open simply yields the empty map.
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error), &zip_discard);
    if (!zip)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip.get(), 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st);
        // The size is that of the uncompressed data, so one read into this buffer fetches the
        // whole entry.
        QByteArray bytes(static_cast<qsizetype>(st.size), '\0');
        zip_file_t* file = zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, bytes.data(), st.size);
        zip_fclose(file);
        entries[QString::fromUtf8(st.name)] = bytes;
    }
    return entries;
}

// What the generator raised, in order.
struct EventLog {
    // Signal names, some followed by a colon and the text, path or code that came along. Progress
    // values are kept in their own lists, so whole event lists can be compared exactly however
    // many steps were reported.
    QStringList events;
    QList<int> createProgress;
    QList<int> uploadProgress;
    // While one of these flags is set, every matching question is answered with cancel; a test may
    // switch it between two calls on the same generator.
    bool cancelBuildAt = false;
    bool cancelUploadAt = false;
    bool cancelOnWarning = false;

    // To be called once per log, since a second call would record each event twice. The lambdas
    // capture this log, so it must stay at its address while the connections last.
    void follow(SupportFileGenerator& generator) {
        QObject::connect(&generator, &SupportFileGenerator::CreateStarted, &receiver,
                         [this] { events << "CreateStarted"; });
        // The cancel flag is a reference to a variable of the emitter, so the lambda has to run
        // inside the emit for its answer to count. A queued connection would not do here.
        QObject::connect(&generator, &SupportFileGenerator::CreateProgress, &receiver,
                         [this](int value, bool& cancel) {
                             createProgress << value;
                             if (cancelBuildAt)
                                 cancel = true;
                         });
        QObject::connect(&generator, &SupportFileGenerator::CreateFinished, &receiver,
                         [this](const QString&) { events << "CreateFinished"; });
        // The numeric code is dropped and only the text is logged, so tests compare the wording.
        QObject::connect(&generator, &SupportFileGenerator::CreateError, &receiver,
                         [this](int, const QString& text) { events << "CreateError:" + text; });
        QObject::connect(&generator, &SupportFileGenerator::UploadStarted, &receiver,
                         [this] { events << "UploadStarted"; });
        QObject::connect(&generator, &SupportFileGenerator::UploadProgress, &receiver,
                         [this](int value, bool& cancel) {
                             uploadProgress << value;
                             if (cancelUploadAt)
                                 cancel = true;
                         });
        QObject::connect(&generator, &SupportFileGenerator::UploadFinished, &receiver,
                         [this] { events << "UploadFinished"; });
        QObject::connect(&generator, &SupportFileGenerator::UploadError, &receiver,
                         [this](int, const QString& text) { events << "UploadError:" + text; });
        QObject::connect(&generator, &SupportFileGenerator::Warning, &receiver,
                         [this](qint32 code, bool& cancel) {
                             events << QStringLiteral("Warning:%1").arg(code);
                             if (cancelOnWarning)
                                 cancel = true;
                         });
        QObject::connect(&generator, &SupportFileGenerator::SaveFinished, &receiver,
                         [this](const QString& path) { events << "SaveFinished:" + path; });
        QObject::connect(&generator, &SupportFileGenerator::SaveError, &receiver,
                         [this](const QString& path, const QString&) { events << "SaveError:" + path; });
    }

    // Ends the connections when the log goes, however long the generator lives on.
    QObject receiver;
};

// Member order matters here: the home is created first and destroyed last, so its folder outlasts
// the generator working in it, and the log goes before the generator it listens to.
class SupportFileGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Complete details by default, so CreateSupportFile(true) gets past its check unless a
        // test spoils them.
        generator.PersonalDetails().Name = "Ann Example";
        generator.PersonalDetails().EmailAddress = "ann@station.example";
        generator.SetWorkFolder(home.file("work"));
        generator.SetSaveFolder(home.file("saved"));
        events.follow(generator);
    }

    // Bare file names without folders or hidden files. A work folder that does not exist gives an
    // empty list too.
    QStringList workFiles() const { return QDir(home.file("work")).entryList(QDir::Files); }

    TempHome home;
    SupportFileGenerator generator;
    EventLog events;
};

TEST_F(SupportFileGeneratorTest, BuildsTheDescriptionRegistryAndRegularFilesOnly) {
    // Two files with the same name in different folders, to force a clash inside the archive.
    writeFile(home.file("logs/a.log"), "first log");
    writeFile(home.file("other/a.log"), "second log");
    writeFile(home.file("secret/passwd"), "not to be sent");
    QDir().mkpath(home.file("linked"));
    // The link sits under a harmless name and points at a file that was not added itself.
    // Following it would put that file's bytes in the archive.
    QFile::link(home.file("secret/passwd"), home.file("linked/escape.log"));
    // The value lies one level below the key added later, so finding it in the export shows that
    // subkeys are walked.
    ASSERT_TRUE(
        Registry::writeString(RegistryHive::LocalMachine, "SOFTWARE\\Halvane\\Orvell v3", "DebugMode", "5"));

    generator.SupportID = "[HVN0042]";
    generator.Title = "Cartfeeder v1.2.3 Support File for Studio";
    generator.Reason = "It stops\nat night";
    generator.AddRegistryKey(0x80000002u, "SOFTWARE\\Halvane");
    // Two regular files, a symbolic link, a missing path and a folder. Only the first two may
    // become entries; the other three must be named in the information text with the reason.
    for (const char* path : {"logs/a.log", "other/a.log", "linked/escape.log", "missing.log", "logs"})
        generator.AddFile(home.file(path));

    ASSERT_EQ(generator.CreateSupportFile(true), SupportFileGenerator::CreateBuilt);
    const QString built = generator.SupportFilePath();
    EXPECT_EQ(QFileInfo(built).path(), home.file("work"));
    // The brackets of the support ID do not appear in the file name: [HVN0042] gives HVN0042.
    EXPECT_TRUE(QFileInfo(built).fileName().startsWith("HVN0042 Support File ")) << built.toStdString();
    EXPECT_EQ(workFiles(), QStringList{QFileInfo(built).fileName()}) << "no temporary file is left";

    const auto entries = zipEntries(built);
    QStringList names;
    for (const auto& [name, bytes] : entries)
        names << name;
    // The map's order, not the order of adding: the space in "a (2).log" sorts before the dot in
    // "a.log".
    EXPECT_EQ(names,
              (QStringList{"Files/a (2).log", "Files/a.log", "Registry.txt", "Support Information.txt"}));
    // The file added first keeps its name and the second gets the number, so logs/a.log is "a.log"
    // and other/a.log is "a (2).log".
    EXPECT_EQ(entries.at("Files/a.log"), "first log");
    EXPECT_EQ(entries.at("Files/a (2).log"), "second log");
    const QString registry = QString::fromUtf8(entries.at("Registry.txt"));
    EXPECT_TRUE(
        registry.contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane\\Orvell v3]\r\n\"DebugMode\"=\"5\""))
        << registry.toStdString();
    const QString info = QString::fromUtf8(entries.at("Support Information.txt"));
    for (const char* expected :
         {"Cartfeeder v1.2.3 Support File for Studio\r\n", "Support ID: [HVN0042]\r\n",
          "It stops\nat night\r\n", "Name: Ann Example\r\n", "E-mail address: ann@station.example\r\n",
          "escape.log (a symbolic link)", "missing.log (", "/logs (not a regular file)"})
        EXPECT_TRUE(info.contains(expected)) << expected << "\n" << info.toStdString();
    EXPECT_EQ(events.events, (QStringList{"CreateStarted", "CreateFinished"}));
    ASSERT_FALSE(events.createProgress.isEmpty());
    EXPECT_EQ(events.createProgress.back(), 100);
    // Equal neighbours pass; a value that falls back does not.
    EXPECT_TRUE(std::is_sorted(events.createProgress.begin(), events.createProgress.end()));

    // Finishing deletes the built file and forgets its path, so the path was copied into a local
    // beforehand.
    generator.Finish();
    EXPECT_FALSE(QFileInfo::exists(built));
    EXPECT_TRUE(generator.SupportFilePath().isEmpty());
}

TEST_F(SupportFileGeneratorTest, IncompleteDetailsAreAskedForBeforeAnythingIsBuilt) {
    // An empty name, then three addresses: one without an at sign, one whose domain has no dot,
    // one with a space.
    for (const auto& [name, email] :
         {std::pair{"", "ann@station.example"}, std::pair{"Ann", "ann"}, std::pair{"Ann", "ann@station"},
          std::pair{"Ann", "a b@station.example"}}) {
        generator.PersonalDetails().Name = name;
        generator.PersonalDetails().EmailAddress = email;
        EXPECT_EQ(generator.CreateSupportFile(true), SupportFileGenerator::CreateNeedsPersonalDetails)
            << email;
    }
    // The refusal comes before CreateStarted, so a caller that shows progress on that signal sees
    // nothing.
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_TRUE(workFiles().isEmpty());
    // The details are still the last bad pair. Passing false skips the check and the build goes
    // through.
    EXPECT_EQ(generator.CreateSupportFile(false), SupportFileGenerator::CreateBuilt);
}

TEST_F(SupportFileGeneratorTest, ACancelledBuildLeavesNothingBehind) {
    // Two mebibytes of content give the build something to be interrupted in.
    writeFile(home.file("logs/big.log"), QByteArray(2 * 1024 * 1024, 'x'));
    generator.AddFile(home.file("logs/big.log"));
    events.cancelBuildAt = true;
    EXPECT_EQ(generator.CreateSupportFile(true), SupportFileGenerator::CreateCancelled);
    EXPECT_TRUE(generator.SupportFilePath().isEmpty());
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(", ").toStdString();
    // A cancelled build still raises CreateFinished; only the return code and the empty path tell
    // it from a completed one.
    EXPECT_EQ(events.events, (QStringList{"CreateStarted", "CreateFinished"}));
}

TEST_F(SupportFileGeneratorTest, SavingCopiesTheBuiltFileIntoTheSaveFolder) {
    // Nothing has been built yet, so this must fail, and the error names the save folder rather
    // than a file.
    generator.SaveSupportFile();
    EXPECT_EQ(events.events, QStringList{"SaveError:" + home.file("saved")});
    events.events.clear();

    ASSERT_EQ(generator.CreateSupportFile(true), SupportFileGenerator::CreateBuilt);
    events.events.clear();
    generator.SaveSupportFile();
    // The save keeps the built file's own name, and the test does not create the folder first.
    const QString saved = home.file("saved/") + QFileInfo(generator.SupportFilePath()).fileName();
    EXPECT_EQ(events.events, QStringList{"SaveFinished:" + saved});
    EXPECT_EQ(readFile(saved), readFile(generator.SupportFilePath()));
    generator.Finish();
    EXPECT_TRUE(QFileInfo::exists(saved)) << "finishing removes only the generator's own copy";
}

TEST_F(SupportFileGeneratorTest, SavingGoesWhereTheChooserSaysAndNowhereWhenCancelled) {
    ASSERT_EQ(generator.CreateSupportFile(true), SupportFileGenerator::CreateBuilt);
    events.events.clear();
    // The chooser reads the answer by reference, so one chooser plays both the cancelling and the
    // choosing user. It refers to locals of this test and is valid only for saves made within its
    // body.
    QStringList offered;
    QString answer;
    generator.SetSaveLocationChooser([&](const QString& name) {
        offered << name;
        return answer;
    });
    // The answer is still empty, which stands for a cancelled choice: no event, no error, and the
    // default save folder is not created either.
    generator.SaveSupportFile();
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.file("saved")));

    answer = home.file("Documents/for the desk.zip");
    QDir().mkpath(home.file("Documents"));
    generator.SaveSupportFile();
    // Asked once per save, both times with the built file's name as the suggestion.
    EXPECT_EQ(offered, QStringList(2, QFileInfo(generator.SupportFilePath()).fileName()));
    EXPECT_EQ(events.events, QStringList{"SaveFinished:" + answer});
    EXPECT_EQ(readFile(answer), readFile(generator.SupportFilePath()));
}

// The store's database is in use while the file is built: its latest commits may still lie in the write-
// ahead log. The support file holds a copy that has them, never the live file torn from its log.
TEST_F(SupportFileGeneratorTest, ADatabaseInUseGoesInAsAConsistentCopy) {
    const std::string path = QFile::encodeName(home.file("store/Trackvault.db")).toStdString();
    QDir().mkpath(home.file("store"));
    // Must stay open until the support file is built: when the last connection closes, SQLite
    // moves the log into the database and removes it, and there would be nothing left to test.
    SQLite::Database live(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    live.exec("PRAGMA journal_mode=WAL");
    // Zero turns automatic checkpoints off, so the table and its rows stay in the log.
    live.exec("PRAGMA wal_autocheckpoint=0");
    live.exec("CREATE TABLE carts (number INTEGER, title TEXT)");
    live.exec("INSERT INTO carts VALUES (12, 'Traffic bed'), (20, 'News intro')");
    // Guards the premise: with an empty log, a plain file copy would pass as well.
    ASSERT_TRUE(QFileInfo(home.file("store/Trackvault.db-wal")).size() > 0);
    generator.AddFile(home.file("store/Trackvault.db"));
    // The log is added explicitly, yet it must not become an entry of its own. Its commits are
    // already in the copy, and the information text says so.
    generator.AddFile(home.file("store/Trackvault.db-wal"));

    ASSERT_EQ(generator.CreateSupportFile(true), SupportFileGenerator::CreateBuilt);
    const auto entries = zipEntries(generator.SupportFilePath());
    ASSERT_EQ(entries.count("Files/Trackvault.db"), 1u);
    EXPECT_EQ(entries.count("Files/Trackvault.db-wal"), 0u);
    // Unpacked into a folder without a log beside it, so the rows read next can come only from the
    // copied database file.
    writeFile(home.file("unpacked/Trackvault.db"), entries.at("Files/Trackvault.db"));
    SQLite::Database copy(QFile::encodeName(home.file("unpacked/Trackvault.db")).toStdString(),
                          SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT group_concat(title, '|') FROM carts ORDER BY number").getString(),
              "Traffic bed|News intro");
    // Hidden files are included so that a leftover temporary copy with a leading dot is noticed.
    // The filter matches ".db" anywhere in a name, so it catches "-wal" companions too.
    const QStringList left = QDir(home.file("work")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.filter(".db").isEmpty()) << left.join(", ").toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(entries.at("Support Information.txt")).contains("in the copy of its database"));
}

// Starts each upload test with a finished support file and an empty log. The base set-up must run
// first, because it supplies the details the build checks and connects the log. A failed build is
// fatal in the set-up, so the test body is then skipped.
class SupportUploadTest : public SupportFileGeneratorTest {
protected:
    void SetUp() override {
        SupportFileGeneratorTest::SetUp();
        generator.SupportID = "[HVN0042]";
        ASSERT_EQ(generator.CreateSupportFile(true), SupportFileGenerator::CreateBuilt);
        events.events.clear();
    }

    // Uploads the built file and drops the message; a test that needs the wording calls the
    // generator directly.
    int upload() {
        QString message;
        return generator.UploadSupportFile(generator.SupportFilePath(), message);
    }
};

TEST_F(SupportUploadTest, TheServersAnswerIsTheUploadsAnswer) {
    struct Case {
        const char* answer;
        int expected;
        QStringList events;
    };
    // The number in the server's reply becomes the return value. Only 0 also raises
    // UploadFinished; the others end after UploadStarted, without an UploadError.
    const Case cases[] = {
        {"0", 0, {"UploadStarted", "UploadFinished"}},
        {"5", 5, {"UploadStarted"}},
        {"9", 9, {"UploadStarted"}},
        {"13", 13, {"UploadStarted"}},
        {"14", 14, {"UploadStarted"}},
        {"6", 6, {"UploadStarted"}},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, so exactly one request is expected and its address has to
        // be set again.
        UploadTestServer server(c.answer);
        generator.SetUploadAddress(server.address());
        events.events.clear();
        EXPECT_EQ(upload(), c.expected) << c.answer;
        EXPECT_EQ(events.events, c.events) << c.answer;
        ASSERT_EQ(server.requests().size(), 1);
        const QByteArray body = server.requests().front();
        // In a multipart form a blank line separates a field's header from its value, so this
        // matches the name and the complete value together.
        EXPECT_TRUE(body.contains("name=\"supportid\"\r\n\r\n[HVN0042]\r\n"));
        EXPECT_TRUE(body.contains("name=\"email\"\r\n\r\nann@station.example\r\n"));
        EXPECT_TRUE(body.contains(readFile(generator.SupportFilePath()))) << "the whole file travels";
    }
}

TEST_F(SupportUploadTest, AServerFaultIsReportedAndNotTakenForSuccess) {
    // The body says 0, which would mean success, but the HTTP status is 500. The status has to
    // win.
    UploadTestServer server("0", 500);
    generator.SetUploadAddress(server.address());
    EXPECT_EQ(upload(), SupportFileGenerator::UploadFailed);
    EXPECT_EQ(events.events, (QStringList{"UploadStarted", "UploadError:The support server answered 500"}));
}

TEST_F(SupportUploadTest, NoServerListeningIsNoConnection) {
    {
        // Used only for its address. The inner scope destroys the server before the upload starts.
        UploadTestServer gone;
        generator.SetUploadAddress(gone.address());
    }
    EXPECT_EQ(upload(), SupportFileGenerator::UploadNoConnection);
}

TEST_F(SupportUploadTest, AnAddressThatIsNotHttpsIsNotUsed) {
    // Two other schemes, an empty address, and the right scheme without a host. All are turned
    // down before UploadStarted.
    for (const char* address :
         {"http://support.halvane.example/upload", "ftp://127.0.0.1/upload", "", "https://"}) {
        generator.SetUploadAddress(address);
        EXPECT_EQ(upload(), SupportFileGenerator::UploadNoDestination) << address;
    }
    EXPECT_TRUE(events.events.isEmpty());
}

// No address is built in: one that could never answer would make every upload look like a machine without
// the Internet. Without a configured one there is nowhere to upload to.
TEST_F(SupportUploadTest, WithoutAConfiguredAddressThereIsNowhereToUploadTo) {
    EXPECT_EQ(SupportFileGenerator().UploadAddress(), "");
    generator.SetUploadAddress(SupportFileGenerator().UploadAddress());
    QString message;
    // Called directly rather than through upload(), because the message is checked here.
    EXPECT_EQ(generator.UploadSupportFile(generator.SupportFilePath(), message),
              SupportFileGenerator::UploadNoDestination);
    EXPECT_EQ(message, "No upload address is configured");
    EXPECT_TRUE(events.events.isEmpty());

    // Only now is the setting written, and a newly made generator answers with it.
    Registry::writeString(RegistryHive::LocalMachine, SupportFileGenerator::kSettingsKey,
                          SupportFileGenerator::kUploadAddressValue, "https://desk.station.example/up");
    EXPECT_EQ(SupportFileGenerator().UploadAddress(), "https://desk.station.example/up");
}

TEST_F(SupportUploadTest, AnInvalidSenderAddressIsRefusedBeforeSending) {
    UploadTestServer server;
    generator.SetUploadAddress(server.address());
    // Spoiled after the build, so the upload has to check the address itself. A server is
    // listening, so the refusal cannot come from a missing connection.
    generator.PersonalDetails().EmailAddress = "not an address";
    EXPECT_EQ(upload(), SupportFileGenerator::UploadInvalidEmail);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SupportUploadTest, ALargeFileAsksFirstAndNoStopsIt) {
    UploadTestServer server;
    generator.SetUploadAddress(server.address());
    // Even an empty ZIP file takes 22 bytes, so a limit of 10 makes every support file large.
    generator.SetLargeFileBytes(10);
    events.cancelOnWarning = true;
    EXPECT_EQ(upload(), SupportFileGenerator::UploadCancelled);
    EXPECT_EQ(events.events, QStringList{"Warning:-2147221503"});
    EXPECT_TRUE(server.requests().isEmpty());

    // The same generator and server again, now with the warning accepted: an earlier cancel does
    // not linger, and the warning comes before UploadStarted.
    events.events.clear();
    events.cancelOnWarning = false;
    EXPECT_EQ(upload(), SupportFileGenerator::UploadDone);
    EXPECT_EQ(events.events, (QStringList{"Warning:-2147221503", "UploadStarted", "UploadFinished"}));
}

TEST_F(SupportUploadTest, ACancelAtTheFirstProgressStopsTheUpload) {
    UploadTestServer server;
    generator.SetUploadAddress(server.address());
    events.cancelUploadAt = true;
    EXPECT_EQ(upload(), SupportFileGenerator::UploadCancelled);
    // Exactly one report: after the cancel no further progress is raised. Unlike a cancelled
    // build, a cancelled upload raises no finishing event.
    EXPECT_EQ(events.uploadProgress.size(), 1);
    EXPECT_EQ(events.events, QStringList{"UploadStarted"});
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace cf::test
