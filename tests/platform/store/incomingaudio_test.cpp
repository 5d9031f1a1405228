// Audio comes in under a hidden incoming name that its committed cart's row notes until the rename into place
// is on the disk for good; opening the store finishes a rename a crash interrupted.

#include "storetestsupport.h"
#include "support/casename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <sys/stat.h>

namespace cf::test {
namespace {

class IncomingAudio : public StoreTest {
public:
    using StoreTest::outside;
    QString database() const { return dataFolder() + "/" + TrackvaultStore::kDatabaseFile; }
    QString audio(const QString& name) const { return dataFolder() + "/Audio/" + name; }
    // The kind of file at path, as lstat tells it, without opening it; 0 when there is none.
    static mode_t kind(const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
    }
    // The incoming names the committed rows hold, read by another program.
    QStringList pendingNames() const {
        SQLite::Database db(database().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT number || ' ' || pending_audio FROM carts WHERE pending_audio <> '' "
                                "ORDER BY number");
        QStringList names;
        while (q.executeStep())
            names << QString::fromStdString(q.getColumn(0).getString());
        return names;
    }
    // The carts whose committed rows hold an incoming name, in the store in folder.
    static QStringList cartsNamingIncomingAudio(const QString& folder) {
        SQLite::Database db((folder + "/" + TrackvaultStore::kDatabaseFile).toStdString(),
                            SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT number FROM carts WHERE pending_audio <> '' ORDER BY number");
        QStringList carts;
        while (q.executeStep())
            carts << QString::number(q.getColumn(0).getInt());
        return carts;
    }
    QStringList cartsNamingIncomingAudio() const { return cartsNamingIncomingAudio(dataFolder()); }
    // Imports each cart in one round, deferred to one flush as a folder walk makes them.
    void round(const QStringList& carts) {
        store->SetImportsDeferred(true);
        for (const QString& cart : carts)
            ASSERT_TRUE(import(cart, wave("song " + cart + ".wav", 0.2)));
        store->SetImportsDeferred(false);
        ASSERT_TRUE(store->FlushImports().empty());
    }
};

// A name is cleared by the commit after the one that made it, once the rename it names is on the disk for
// good: while the store runs, only the last commit's carts hold theirs.
TEST_F(IncomingAudio, OnlyTheLastCommitsCartsHoldTheirNamesAndAfterACrashEveryCartIsWhole) {
    round({"1", "2"});
    EXPECT_EQ(cartsNamingIncomingAudio(), (QStringList{"1", "2"}));
    round({"3", "4"});
    round({"5", "6"});
    EXPECT_EQ(cartsNamingIncomingAudio(), (QStringList{"5", "6"}));
    ASSERT_TRUE(import("7", wave("seven.wav", 0.2)));
    EXPECT_EQ(cartsNamingIncomingAudio(), QStringList{"7"});

    // The program dies now: the next opening reads the one name left, and every cart has its audio.
    const QString image = crashImage();
    TrackvaultStore reopened(image);
    EXPECT_TRUE(cartsNamingIncomingAudio(image).isEmpty());
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(readFile(image + QString("/Audio/%1.wav").arg(n)),
                  readFile(outside(n == 7 ? "seven.wav" : QString("song %1.wav").arg(n))))
            << n;
}

// Cleared first in its commit: a new import onto the same cart keeps the name of its own new audio.
TEST_F(IncomingAudio, ANewImportOntoTheSameCartKeepsItsOwnName) {
    ASSERT_TRUE(import("5", wave("first.wav", 0.2)));
    ASSERT_TRUE(import("5", wave("second.wav", 0.3)));
    EXPECT_EQ(cartsNamingIncomingAudio(), QStringList{"5"});
    round({"5"});
    EXPECT_EQ(cartsNamingIncomingAudio(), QStringList{"5"});
    const QString image = crashImage();
    const QString incoming = pendingNames().front().section(' ', 1);
    // Its rename lost in the crash, the new audio waits under that name and is taken in.
    ASSERT_TRUE(QFile::rename(image + "/Audio/5.wav", image + "/Audio/" + incoming));
    TrackvaultStore reopened(image);
    EXPECT_EQ(readFile(image + "/Audio/5.wav"), readFile(outside("song 5.wav")));
}

// Clearing a name changes nothing of the cart: its stamp stays, so what the checks settled on it stands.
TEST_F(IncomingAudio, ClearingANameLeavesTheCartsStamp) {
    ASSERT_TRUE(import("5", wave("five.wav", 0.2)));
    const std::uint64_t stamp = store->CartChangeStamp("5");
    round({"6", "7"});
    ASSERT_TRUE(cartsNamingIncomingAudio().indexOf("5") < 0);
    EXPECT_EQ(store->CartChangeStamp("5"), stamp);
}

// A clean stop flushes the folder and clears what is left, whatever made it: single imports, rounds,
// transport files.
TEST_F(IncomingAudio, ACleanStopLeavesNoName) {
    ASSERT_TRUE(import("5", wave("five.wav", 0.2)));
    round({"6", "7"});
    ASSERT_FALSE(cartsNamingIncomingAudio().isEmpty());
    store.reset();
    EXPECT_TRUE(cartsNamingIncomingAudio().isEmpty());
    open();
    EXPECT_TRUE(store->GetCartItem("7")->AudioFileExists());
}

// A stop while the share of the audio folder is away (an empty folder standing in at its mount point) cannot
// make the renames durable: the names stay, and the next opening finds their audio in place.
TEST_F(IncomingAudio, AStopWhileTheAudioFolderIsAwayLeavesTheNames) {
    round({"5", "6"});
    const QString folder = dataFolder() + "/Audio";
    ASSERT_TRUE(QDir().rename(folder, dataFolder() + "/share"));
    ASSERT_TRUE(QDir().mkdir(folder));
    store.reset();
    EXPECT_EQ(cartsNamingIncomingAudio(), (QStringList{"5", "6"}));
    ASSERT_TRUE(QDir().rmdir(folder));
    ASSERT_TRUE(QDir().rename(dataFolder() + "/share", folder));
    open();
    EXPECT_TRUE(cartsNamingIncomingAudio().isEmpty());
    EXPECT_EQ(readFile(audio("6.wav")), readFile(outside("song 6.wav")));
}

// What a crash after cart 60's commit left under its incoming name, put there by somebody else.
struct NotAFile {
    const char* name;
    std::function<void(const QString& path, IncomingAudio& test)> make;
    mode_t kind;
    const char* told;
};

void PrintTo(const NotAFile& c, std::ostream* out) {
    *out << c.name;
}

const NotAFile kNotFiles[] = {
    {"a named pipe",
     [](const QString& p, IncomingAudio&) { ASSERT_EQ(::mkfifo(QFile::encodeName(p), 0600), 0); }, S_IFIFO,
     "a named pipe (FIFO)"},
    {"a folder", [](const QString& p, IncomingAudio&) { ASSERT_TRUE(QDir().mkdir(p)); }, S_IFDIR, "a folder"},
    {"a link to a file outside the store",
     [](const QString& p, IncomingAudio& t) {
         writeFile(t.outside("secret.wav"), makeWave(WaveSpec{.seconds = 2.0}));
         ASSERT_TRUE(QFile::link(t.outside("secret.wav"), p));
     },
     S_IFLNK, "a symbolic link"},
    {"a link to nowhere",
     [](const QString& p, IncomingAudio& t) { ASSERT_TRUE(QFile::link(t.outside("nowhere.wav"), p)); },
     S_IFLNK, "a symbolic link"},
};

class IncomingAudioNotAFile : public IncomingAudio, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(IncomingAudioNotAFile, IsNeverTakenInNorOpenedAndTheOpeningSaysSo) {
    ASSERT_TRUE(import("60", wave("before.wav", 1.0)));
    const QByteArray before = readFile(audio("60.wav"));
    store.reset();
    const QString incoming = audio(".incoming-60-abc.wav");
    GetParam().make(incoming, *this);
    {
        SQLite::Database db(database().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE carts SET pending_audio = '.incoming-60-abc.wav', length = 2 WHERE number = 60");
    }

    try {
        open();
        ADD_FAILURE() << "the store opened";
    } catch (const StoreDamaged& e) {
        EXPECT_EQ(e.text(),
                  "Could not open the cart store in '" + dataFolder() + "': the incoming audio '" + incoming +
                      "' of cart 60 is " + GetParam().told +
                      ", not a file the store wrote; move it out of the audio folder to open the store");
    }
    // Left alone, and the cart's audio and row as they were.
    EXPECT_EQ(kind(incoming), GetParam().kind);
    ASSERT_EQ(kind(audio("60.wav")), S_IFREG); // read only when it is a file: a pipe would block the test
    EXPECT_EQ(readFile(audio("60.wav")), before);
    EXPECT_EQ(pendingNames(), QStringList{"60 .incoming-60-abc.wav"});

    // Moved away, the store opens; the cart keeps the audio it has.
    ASSERT_TRUE(QFile::rename(incoming, outside("moved away")));
    open();
    EXPECT_EQ(readFile(audio("60.wav")), before);
    EXPECT_TRUE(pendingNames().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Store, IncomingAudioNotAFile, ::testing::ValuesIn(kNotFiles), PrintedName());

// An incoming name of no committed cart that is not a file is not the store's to remove.
TEST_F(IncomingAudio, ALeftoverThatIsNoFileIsLeftAlone) {
    store.reset();
    writeFile(outside("station.wav"), "the station's");
    ASSERT_TRUE(QFile::link(outside("station.wav"), audio(".incoming-61-abc.wav")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(audio(".incoming-62-abc.wav")), 0600), 0);
    writeFile(audio(".incoming-63-abc.wav"), "cut short");
    open();
    EXPECT_EQ(kind(audio(".incoming-61-abc.wav")), S_IFLNK);
    EXPECT_EQ(kind(audio(".incoming-62-abc.wav")), S_IFIFO);
    EXPECT_EQ(kind(audio(".incoming-63-abc.wav")), 0);
    EXPECT_EQ(readFile(outside("station.wav")), "the station's");
}

} // namespace
} // namespace cf::test
