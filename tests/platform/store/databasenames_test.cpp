// The store's database names files of its audio folder. Whoever writes into the database must not make the
// store move, remove or open any other file.

#include "storetestsupport.h"
#include "support/casename.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <map>
#include <string>
#include <vector>

namespace cf::test {
namespace {

// Files a hostile row aims at.
struct Victims {
    // Names in the database are taken from this folder, so "../victim.wav" leads to the file
    // called beside.
    QString audioFolder;
    QString beside;  // in the store's data folder, beside its database
    QString outside; // in a folder of its own
};

// One bad value for one column of cart 5's row. The value is a function because some names depend
// on folders that exist only once the test runs.
struct HostileName {
    const char* name;
    const char* column;
    // Returns a std::string rather than a C string, so that a value can carry a NUL and the bytes
    // after it.
    std::string (*value)(const Victims& victims);
};

std::string text(const QString& value) {
    return value.toStdString();
}

// The two values with a NUL give their length outright, or the string would end at the NUL and the
// case would test a plain name. ".incoming-5-abc.wav" is 19 bytes, the NUL one and
// "/../../victim.wav" 17, which makes 37. The case "6.wav" stays inside the audio folder but
// belongs to another cart.
const HostileName kHostileNames[] = {
    {"incoming audio one folder up", "pending_audio",
     [](const Victims&) { return std::string("../victim.wav"); }},
    {"incoming audio climbing out of the store", "pending_audio",
     [](const Victims& v) { return text(QDir(v.audioFolder).relativeFilePath(v.outside)); }},
    {"incoming audio at an absolute path", "pending_audio", [](const Victims& v) { return text(v.outside); }},
    {"incoming audio named dot dot", "pending_audio", [](const Victims&) { return std::string(".."); }},
    {"incoming audio with a backslash", "pending_audio",
     [](const Victims&) { return std::string("..\\victim.wav"); }},
    {"incoming audio with a NUL", "pending_audio",
     [](const Victims&) { return std::string(".incoming-5-abc.wav\0/../../victim.wav", 37); }},
    {"incoming audio that is another cart's audio", "pending_audio",
     [](const Victims&) { return std::string("6.wav"); }},
    {"an extension climbing out of the store", "audio_ext",
     [](const Victims&) { return std::string("wav/../../victim.wav"); }},
    {"an extension of dot dot", "audio_ext", [](const Victims&) { return std::string(".."); }},
    {"an extension with a NUL", "audio_ext", [](const Victims&) { return std::string("wav\0/x", 6); }},
    {"an extension too long to be one", "audio_ext",
     [](const Victims&) { return std::string("waveaudiofile"); }},
};

// A store holding carts 5 and 6, and files a hostile row aims at.
class StoreNames : public StoreTest {
protected:
    QString database() const { return dataFolder() + "/" + TrackvaultStore::kDatabaseFile; }

    // Every file in the folders the test owns, with a digest of its bytes, but for the database's own files.
    std::map<std::string, std::string> files() const {
        // Path to digest: comparing two of these maps shows a file added, removed, renamed or
        // rewritten.
        std::map<std::string, std::string> found;
        for (const QString& root : {QFileInfo(dataFolder()).path(), QFileInfo(outside("x")).path()}) {
            // Hidden files count, as the incoming audio has names that begin with a dot.
            QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // Matching by prefix also leaves out the files SQLite keeps beside a database
                // under its name with a suffix, such as -journal. The tests change the database
                // themselves, so these would differ anyway.
                if (!QFileInfo(path).fileName().startsWith(TrackvaultStore::kDatabaseFile)) {
                    found[path.toStdString()] =
                        QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256)
                            .toHex()
                            .toStdString();
                }
            }
        }
        return found;
    }

    // Works out the paths and creates nothing; prepare() writes the two victim files.
    Victims victims() const {
        return {dataFolder() + "/" + TrackvaultStore::kAudioFolder, dataFolder() + "/victim.wav",
                outside("victim.wav")};
    }

    // A failed ASSERT in here leaves this helper and not the test that called it, which goes on
    // with the failure recorded.
    void prepare() {
        ASSERT_TRUE(import("5", wave("five.wav")));
        ASSERT_TRUE(import("6", wave("six.wav")));
        writeFile(victims().beside, "beside the database");
        writeFile(victims().outside, "outside the store");
        // What a crash leaves for cart 5: a name that merely starts like it must not be taken for it either.
        writeFile(victims().audioFolder + "/.incoming-5-abc.wav", "incoming");
    }
};

class HostileNameInTheDatabase : public StoreNames, public ::testing::WithParamInterface<HostileName> {
protected:
    // Writes through a connection of its own, as another program would, and closes it on return so
    // that no lock is left in the store's way.
    void write(const HostileName& hostile, const Victims& victims) {
        SQLite::Database db(database().toStdString(), SQLite::OPEN_READWRITE);
        // A bound parameter can stand for a value but not for a column, so the column's name is
        // joined into the text from the fixed table above.
        SQLite::Statement q(db, std::string("UPDATE carts SET ") + hostile.column + " = ? WHERE number = 5");
        q.bind(1, hostile.value(victims));
        // One changed row proves that cart 5 was there to be spoiled; with none, the test would
        // pass without testing anything.
        ASSERT_EQ(q.exec(), 1);
    }
};

TEST_P(HostileNameInTheDatabase, RefusesTheStoreAtOpeningAndTouchesNoFile) {
    prepare();
    store.reset();
    // Taken with the store closed, so a difference found later comes from the attempt to open it.
    // The write below changes the database alone, which files() leaves out.
    const auto before = files();
    write(GetParam(), victims());

    try {
        open();
        ADD_FAILURE() << "the store opened";
    } catch (const StoreDamaged& e) {
        // The message must name the database and the cart, so that the reader knows which row to
        // look at.
        EXPECT_TRUE(
            e.text().startsWith("Could not open the cart store's database '" + database() + "': cart 5 "))
            << e.text().toStdString();
        // Two of the values hold a NUL, which must not reach the message as it is: text shown
        // through a C string would end there.
        EXPECT_FALSE(e.text().contains(QChar(0))) << e.text().toStdString();
    }
    // Even the leftover incoming file of cart 5 stays: a refused opening tidies nothing up.
    EXPECT_EQ(files(), before);
}

TEST_P(HostileNameInTheDatabase, WrittenWhileTheStoreRunsIsDamageAndTouchesNoFile) {
    prepare();
    const auto before = files();
    write(GetParam(), victims());

    // The row was changed behind the running store, through another connection. Clearing and
    // saving both come after this call and must both be refused.
    store->NoticeChangesElsewhere();
    QString message;
    EXPECT_FALSE(store->ClearCart("5", -32767, &message));
    HDItem changed;
    changed.Title = "Changed";
    // Zero is SaveCart's answer for success, so anything else is a refusal.
    EXPECT_NE(store->SaveCart("5", changed), 0);
    QString why;
    EXPECT_FALSE(store->IsIntact(&why));
    EXPECT_TRUE(why.contains("cart 5 ")) << why.toStdString();
    store.reset(); // nothing left to finish at the close either
    EXPECT_EQ(files(), before);
}

// The names hold spaces, which gtest does not accept in a test's name, so they pass through
// NamedBy.
INSTANTIATE_TEST_SUITE_P(Store, HostileNameInTheDatabase, ::testing::ValuesIn(kHostileNames),
                         NamedBy<HostileName>([](const HostileName& h) { return QString(h.name); }));

// A trigger another program adds while the store runs rewrites what the store writes, in the same commit.
struct RewritingTrigger {
    const char* name;
    const char* sql;
};

// Two of these write values of a quite ordinary shape: 'mp3', and for cart 5 the name
// ".incoming-5-abc.wav", a file that prepare() really leaves there. Checking the form of a name
// would let them through; the row has to be compared with what the store wrote. They fire on
// INSERT alone, so the tests rely on the store inserting even for a cart that already has a row.
const RewritingTrigger kTriggers[] = {
    {"incoming audio out of the store",
     "CREATE TRIGGER t AFTER INSERT ON carts BEGIN UPDATE carts SET pending_audio = '../victim.wav' "
     "WHERE number = NEW.number; END"},
    {"another incoming name the store might give",
     "CREATE TRIGGER t AFTER INSERT ON carts BEGIN UPDATE carts SET pending_audio = "
     "'.incoming-' || NEW.number || '-abc.wav' WHERE number = NEW.number; END"},
    {"an extension out of the store",
     "CREATE TRIGGER t AFTER INSERT ON carts BEGIN UPDATE carts SET audio_ext = 'wav/../../victim.wav' "
     "WHERE number = NEW.number; END"},
    {"another plain extension",
     "CREATE TRIGGER t AFTER INSERT ON carts BEGIN UPDATE carts SET audio_ext = 'mp3' "
     "WHERE number = NEW.number; END"},
};

class RewritingTriggerInTheDatabase : public StoreNames,
                                      public ::testing::WithParamInterface<RewritingTrigger> {
protected:
    void addTrigger() {
        SQLite::Database db(database().toStdString(), SQLite::OPEN_READWRITE);
        db.exec(GetParam().sql);
    }
    // The carts as committed, read by another program.
    std::vector<std::string> rows() const {
        // A separate connection sees committed rows only, so a change the store has not committed,
        // or has rolled back, does not show here.
        SQLite::Database db(database().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT number || ' ' || audio_ext || ' ' || pending_audio || ' ' || length "
                                "FROM carts ORDER BY number");
        std::vector<std::string> found;
        while (q.executeStep())
            found.push_back(q.getColumn(0).getString());
        return found;
    }
};

TEST_P(RewritingTriggerInTheDatabase, IsDamageAtTheCommitWhichIsUndone) {
    prepare();
    // The source is made before the snapshot, so that it cannot count as a file the import left
    // behind.
    const QString next = wave("next.wav", 2.0);
    const auto filesBefore = files();
    const auto rowsBefore = rows();
    addTrigger();

    QString message;
    ImportRefusal refusal = ImportRefusal::None;
    EXPECT_FALSE(store->ImportAudioFile(0, "5", next, 0x64, -1, &message, &refusal));
    EXPECT_EQ(refusal, ImportRefusal::Damaged) << message.toStdString();
    EXPECT_TRUE(message.contains("cart 5 was written with the extension 'wav' and the incoming audio "))
        << message.toStdString();
    // Read from outside the store, this shows that the write was undone and not merely reported.
    EXPECT_EQ(rows(), rowsBefore);
    EXPECT_FALSE(store->IsIntact());
    // Closing comes before the comparison, so that whatever the store does to files at its close
    // is judged too. The copy made of next.wav must be gone by then.
    store.reset();
    EXPECT_EQ(files(), filesBefore);
}

TEST_P(RewritingTriggerInTheDatabase, IsDamageAtTheFlushWhichUndoesEveryImport) {
    prepare();
    const QString five = wave("next five.wav", 2.0);
    const QString seven = wave("seven.wav", 2.0);
    const auto filesBefore = files();
    const auto rowsBefore = rows();
    addTrigger();

    store->SetImportsDeferred(true);
    // The imports succeed with the trigger already in place, since their rows are not committed
    // yet; the damage comes to light at the flush.
    ASSERT_TRUE(import("5", five));
    ASSERT_TRUE(import("7", seven));
    store->SetImportsDeferred(false);
    const std::vector<UndoneImport> undone = store->FlushImports();
    ASSERT_EQ(undone.size(), 2u);
    EXPECT_EQ(undone[0].refusal, ImportRefusal::Damaged) << undone[0].why.toStdString();
    // Cart 5 keeps its former row, and cart 7, which had none, must not have gained one.
    EXPECT_EQ(rows(), rowsBefore);
    store.reset();
    EXPECT_EQ(files(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(Store, RewritingTriggerInTheDatabase, ::testing::ValuesIn(kTriggers),
                         NamedBy<RewritingTrigger>([](const RewritingTrigger& t) {
                             return QString(t.name);
                         }));

// A removed row that a trigger puts back naming a file elsewhere: the cart is not cleared, its audio stays.
TEST_F(StoreTest, ARowPutBackAsItIsRemovedIsDamageAndTheAudioStays) {
    ASSERT_TRUE(import("5", wave("five.wav")));
    const QString database = dataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    {
        // The block closes this connection before the store is asked to clear the cart.
        SQLite::Database db(database.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER t AFTER DELETE ON carts BEGIN INSERT INTO carts (number, audio_ext, "
                "pending_audio) VALUES (OLD.number, 'wav', '../victim.wav'); END");
    }
    // Path and bytes are noted first, as there may be nothing to ask for them once the clearing
    // has gone wrong.
    const QString audio = store->GetAudioFilePath("5");
    const QByteArray bytes = readFile(audio);
    QString message;
    EXPECT_FALSE(store->ClearCart("5", -32767, &message));
    // The delete itself succeeds, so the store can notice this only by reading the row again
    // inside the transaction, while it can still be undone.
    EXPECT_TRUE(message.contains("cart 5 was removed, and reads back, before its commit, with the "
                                 "extension 'wav' and the incoming audio '../victim.wav'"))
        << message.toStdString();
    EXPECT_EQ(readFile(audio), bytes);
}

} // namespace
} // namespace cf::test
