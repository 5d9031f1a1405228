// A database that is missing, empty or without tables becomes a new store only where that loses nothing:
// beside carts' files it would lose every cart's information, and its audio would come back as new carts.

#include "storetestsupport.h"
#include "support/casename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <functional>

namespace cf::test {
namespace {

class EmptyDatabase : public StoreTest {
public:
    QString database() const { return dataFolder() + "/" + TrackvaultStore::kDatabaseFile; }
    QString audio(const QString& name = {}) const {
        return dataFolder() + "/" + TrackvaultStore::kAudioFolder + (name.isEmpty() ? "" : "/" + name);
    }
    void emptyTheDatabase() { writeFile(database(), {}); }
    // Opens the store again; the error's text when it is refused, empty when it opens.
    QString reopen() {
        try {
            open();
            return {};
        } catch (const StoreDamaged& error) {
            return error.text();
        }
    }
};

struct WhatIsThere {
    const char* name;
    std::function<void(EmptyDatabase&)> arrange; // with the store, holding carts 5 and 6, closed
    const char*
        refusal; // after "Could not open the cart store's database '<database>': "; %a: the audio folder
};

void PrintTo(const WhatIsThere& c, std::ostream* out) {
    *out << c.name;
}

const WhatIsThere kRefusals[] = {
    {"an empty database beside carts' audio", [](EmptyDatabase& t) { t.emptyTheDatabase(); },
     "it is empty (0 bytes), while the audio folder '%a' holds the files of 2 carts ('5.wav', '6.mp3'). "
     "Restore the database from a backup; or, to start with an empty store, move the audio folder's files "
     "elsewhere"},
    {"a missing database beside carts' audio", [](EmptyDatabase& t) { QFile::remove(t.database()); },
     "it is missing, while the audio folder '%a' holds the files of 2 carts ('5.wav', '6.mp3')."},
    {"a database without tables beside carts' audio",
     [](EmptyDatabase& t) {
         QFile::remove(t.database());
         SQLite::Database made(t.database().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         made.exec("PRAGMA journal_mode=WAL");
     },
     "it holds none of the store's tables, while the audio folder '%a' holds the files of 2 carts"},
    {"an empty database beside incoming audio only",
     [](EmptyDatabase& t) {
         t.emptyTheDatabase();
         QFile::remove(t.audio("5.wav"));
         QFile::remove(t.audio("6.mp3"));
         for (const char* name : {".incoming-7-abc.wav", ".incoming-8-def.wav", ".incoming-8-ghi.mp3"})
             writeFile(t.audio(name), "incoming");
     },
     "it is empty (0 bytes), while the audio folder '%a' holds the files of 2 carts ('.incoming-7-abc.wav', "
     "'.incoming-8-def.wav', ...)."},
};

class NewStoreRefused : public EmptyDatabase, public ::testing::WithParamInterface<WhatIsThere> {};

TEST_P(NewStoreRefused, TheStartIsRefusedAsDamageAndNothingIsTouched) {
    ASSERT_TRUE(import("5", wave("five.wav")));
    writeFile(audio("6.mp3"), "the audio of cart 6");
    store.reset();
    GetParam().arrange(*this);
    const qint64 size = QFileInfo(database()).exists() ? QFileInfo(database()).size() : -1;
    const QStringList before =
        QDir(audio()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const QString refusal = reopen();
    const QString expected = "Could not open the cart store's database '" + database() +
                             "': " + QString(GetParam().refusal).replace("%a", audio());
    EXPECT_TRUE(refusal.startsWith(expected)) << refusal.toStdString() << "\nexpected:\n"
                                              << expected.toStdString();
    // The database is left as it was found (SQLite never opened a missing or empty one), and so is every
    // file.
    EXPECT_EQ(QFileInfo(database()).exists() ? QFileInfo(database()).size() : -1, size);
    EXPECT_FALSE(QFileInfo::exists(database() + "-wal") && QFileInfo(database() + "-wal").size() > 0);
    EXPECT_EQ(QDir(audio()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

INSTANTIATE_TEST_SUITE_P(Store, NewStoreRefused, ::testing::ValuesIn(kRefusals), PrintedName());

// SQLite throws away the log of a database without pages: a crash or a copy that left the carts in the log
// alone keeps them there.
TEST_F(EmptyDatabase, ALogBesideAnEmptyDatabaseIsNeverThrownAway) {
    store.reset();
    emptyTheDatabase();
    const QByteArray log(12392, 'x');
    writeFile(database() + "-wal", log);
    const QString refusal = reopen();
    EXPECT_TRUE(refusal.startsWith("Could not open the cart store's database '" + database() +
                                   "': it is empty (0 bytes), while its log '" + database() +
                                   "-wal' holds 12392 bytes of it. Restore the database from a backup"))
        << refusal.toStdString();
    EXPECT_EQ(readFile(database() + "-wal"), log);
    EXPECT_EQ(QFileInfo(database()).size(), 0);
}

// Where nothing of a cart is there, a new store is made: on a bare folder, or beside the station's own files.
TEST_F(EmptyDatabase, BesideNoCartsFilesANewStoreIsMade) {
    store.reset();
    emptyTheDatabase();
    writeFile(audio("notes.txt"), "the station's");
    writeFile(audio("05.wav"), "not a name the store gives");
    writeFile(audio(".incoming-notes"), "nor this");
    EXPECT_EQ(reopen(), "");
    EXPECT_TRUE(import("5", wave("five.wav")));
    EXPECT_EQ(readFile(audio("notes.txt")), "the station's");
}

} // namespace
} // namespace cf::test
