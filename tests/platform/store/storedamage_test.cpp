#include "platform/clock.h"
#include "platform/store/cartdatabase.h"
#include "storetestsupport.h"
#include "support/casename.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <map>
#include <string>

namespace cf::test {
namespace {

// The pages of a database file: how many, and where each table and index starts.
struct FilePages {
    qint64 count = 0;
    std::map<std::string, qint64> roots;
};

// Another program writing over the store's database file: garbage over some of its pages, in place.
struct Damage {
    const char* name;
    std::function<bool(qint64 page, const FilePages& file)> overwrites; // pages counted from 1
};

const Damage kDamages[] = {
    {"every page after the first", [](qint64 page, const FilePages&) { return page > 1; }},
    {"a third of the pages after the first", [](qint64 page, const FilePages&) { return page % 3 == 2; }},
    {"the last page", [](qint64 page, const FilePages& file) { return page == file.count; }},
    // Pages read by none of the statements that open the store.
    {"the page of the settings",
     [](qint64 page, const FilePages& file) { return page == file.roots.at("settings"); }},
    {"the index of the settings",
     [](qint64 page, const FilePages& file) { return page == file.roots.at("sqlite_autoindex_settings_1"); }},
    {"every page: a file of garbage", [](qint64, const FilePages&) { return true; }},
};

// Moves what SQLite's log holds into the database file, as SQLite itself does from time to time: the carts
// are then in the pages that damage overwrites.
void checkpoint(const QString& database) {
    SQLite::Database other(database.toStdString(), SQLite::OPEN_READWRITE);
    other.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void overwrite(const QString& database, const Damage& how) {
    waitForTheClockToPass(database);
    FilePages shape;
    {
        SQLite::Database look(database.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(look, "SELECT name, rootpage FROM sqlite_master WHERE rootpage > 0");
        while (q.executeStep()) {
            shape.roots[q.getColumn(0).getString()] = q.getColumn(1).getInt64();
        }
    }
    constexpr qint64 kPage = 4096;
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    shape.count = file.size() / kPage;
    ASSERT_GT(shape.count, 5);
    QRandomGenerator garbage(42);
    QByteArray bytes(kPage, Qt::Uninitialized);
    for (qint64 page = 1; page <= shape.count; ++page) {
        if (!how.overwrites(page, shape)) {
            continue;
        }
        garbage.fillRange(reinterpret_cast<quint32*>(bytes.data()), kPage / 4);
        ASSERT_TRUE(file.seek((page - 1) * kPage));
        ASSERT_EQ(file.write(bytes), kPage);
    }
    ASSERT_TRUE(file.flush());
}

// Rows enough for the file to have pages of each kind: tables, their inner pages and an index.
void fillRows(CartDatabase& db) {
    db.transact([&] {
        for (int n = 10; n < 300; ++n) {
            StoredCart cart;
            cart.item.Title = QString("A title long enough to fill the pages, cart %1").arg(n);
            db.writeCart(n, cart);
        }
    });
}

class DamagedDatabase : public StoreTest, public ::testing::WithParamInterface<Damage> {
protected:
    QString database() const { return dataFolder() + "/" + TrackvaultStore::kDatabaseFile; }

    // A few carts imported and many more with information only; the store is open again afterwards.
    void fillCarts() {
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(import(QString::number(n), wave(QString("song %1.wav").arg(n))));
        }
        store.reset();
        {
            CartDatabase db(database());
            fillRows(db);
        }
        open();
    }
};

TEST_P(DamagedDatabase, IsRefusedAtOpeningAndTheProcessGoesOn) {
    fillCarts();
    store.reset();
    overwrite(database(), GetParam());
    try {
        open();
        FAIL() << "a damaged store was opened";
    } catch (const StoreDamaged& e) {
        EXPECT_TRUE(e.text().startsWith("Could not open the cart store's database '" + database() + "': "))
            << e.text().toStdString();
    }
}

TEST_P(DamagedDatabase, FoundWhileTheStoreRunsRefusesEveryImportForGood) {
    fillCarts();
    checkpoint(database());
    ASSERT_TRUE(store->IsIntact()); // SQLite's own writes are told apart from damage
    const QByteArray intact = readFile(database());
    overwrite(database(), GetParam());

    QString message;
    ImportRefusal refusal = ImportRefusal::None;
    EXPECT_FALSE(store->ImportAudioFile(0, "5", wave("next.wav"), 0x64, -1, &message, &refusal));
    EXPECT_EQ(refusal, ImportRefusal::Damaged) << message.toStdString();
    EXPECT_TRUE(message.contains(database())) << message.toStdString();
    QString why;
    EXPECT_FALSE(store->IsIntact(&why));
    EXPECT_TRUE(why.contains(database())) << why.toStdString();
    HDItem changed;
    changed.Title = "Changed";
    EXPECT_NE(store->SaveCart("1", changed), 0);

    // The file put back as it was is not trusted again in this run: what the store holds in memory may
    // already have been taken from the garbage.
    writeFile(database(), intact);
    EXPECT_FALSE(store->IsIntact());
    EXPECT_FALSE(store->ImportAudioFile(0, "6", wave("last.wav"), 0x64, -1, &message, &refusal));
    EXPECT_EQ(refusal, ImportRefusal::Damaged) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Store, DamagedDatabase, ::testing::ValuesIn(kDamages),
                         NamedBy<Damage>([](const Damage& d) { return QString(d.name); }));

// The check reads the whole file: at quiet moments it is made only every few minutes.
TEST(DatabasePageCheck, AtQuietMomentsIsMadeEveryFewMinutesAndFindsPagesOverwritten) {
    FakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC));
    setClock(&clock);
    const auto restore = qScopeGuard([] { setClock(nullptr); });
    QTemporaryDir folder;
    const QString file = folder.filePath("carts.db");
    CartDatabase db(file); // checked as it opens
    fillRows(db);
    checkpoint(file);
    overwrite(file, kDamages[0]);

    clock.advanceMs(CartDatabase::kPageCheckIntervalMs - 1);
    db.checkPagesWhenDue();
    EXPECT_EQ(db.damage(), "");
    clock.advanceMs(1);
    db.checkPagesWhenDue();
    EXPECT_TRUE(db.damage().startsWith("SQLite")) << db.damage().toStdString();
    EXPECT_THROW(db.verifyIntact(), StoreDamaged);
}

} // namespace
} // namespace cf::test
