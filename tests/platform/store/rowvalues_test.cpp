// Values written into the store's database by another program: a number out of its range is damage, never
// cut to fit (4294967303 read as cart 7) nor made infinite on its way into a single-precision time.

#include "platform/clock.h"
#include "platform/store/cartdatabase.h"
#include "storetestsupport.h"
#include "support/casename.h"

#include <QScopeGuard>
#include <SQLiteCpp/Database.h>
#include <limits>

namespace cf::test {
namespace {

struct StrangeRow {
    const char* name;
    const char* sql;    // run by another program on a store whose cart 5 holds audio
    const char* damage; // what the damage says, after the database's path
};

const StrangeRow kStrangeRows[] = {
    {"a cart numbered below the first", "INSERT INTO carts (number, audio_ext) VALUES (-7, 'wav')",
     "a row is numbered -7, which is no cart of the store (1 to 99999)"},
    {"a cart numbered beyond 32 bits", "INSERT INTO carts (number, audio_ext) VALUES (4294967303, 'wav')",
     "a row is numbered 4294967303, which is no cart of the store (1 to 99999)"},
    {"the largest number a row may have",
     "INSERT INTO carts (number, title) VALUES (9223372036854775807, 'x')",
     "a row is numbered 9223372036854775807, which is no cart of the store (1 to 99999)"},
    {"a cart beyond the store's last", "INSERT INTO carts (number, title) VALUES (100000, 'x')",
     "a row is numbered 100000, which is no cart of the store (1 to 99999)"},
    {"an infinite length", "UPDATE carts SET length = 9e999 WHERE number = 5",
     "cart 5 holds Inf as its length, which is not a time in seconds (a finite single-precision number)"},
    {"a start beyond single precision", "UPDATE carts SET start_marker = -1e39 WHERE number = 5",
     "cart 5 holds -1.0e+39 as its start_marker, which is not a time in seconds"},
    {"an end marker that is text", "UPDATE carts SET end_marker = 'end' WHERE number = 5",
     "cart 5 holds the text 'end' as its end_marker, which is not a time in seconds"},
    {"a whole number beyond 32 bits", "UPDATE carts SET info_number1 = 4294967301 WHERE number = 5",
     "cart 5 holds 4294967301 as its info_number1, which is not a whole number of 32 bits"},
    {"a day with a fraction", "UPDATE carts SET modified_day = 45000.5 WHERE number = 5",
     "cart 5 holds 45000.5 as its modified_day, which is not a whole number of 32 bits"},
    {"a colour below nought", "UPDATE carts SET back_colour = -1 WHERE number = 5",
     "cart 5 holds -1 as its back_colour, which is not a colour"},
    {"an infinite gain", "UPDATE carts SET gain = -9e999 WHERE number = 5",
     "cart 5 holds -Inf as its gain, which is not a finite number"},
};

class StrangeRowInTheDatabase : public StoreTest, public ::testing::WithParamInterface<StrangeRow> {
protected:
    void SetUp() override {
        setClock(&clock);
        StoreTest::SetUp();
        ASSERT_TRUE(import("5", wave("five.wav")));
    }
    void TearDown() override {
        store.reset();
        setClock(nullptr);
    }
    QString database() const { return dataFolder() + "/" + TrackvaultStore::kDatabaseFile; }
    void writeElsewhere() {
        SQLite::Database db(database().toStdString(), SQLite::OPEN_READWRITE);
        db.exec(GetParam().sql);
    }
    QString damage() const { return QString::fromUtf8(GetParam().damage); }

    FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC)};
};

TEST_P(StrangeRowInTheDatabase, RefusesTheStoreAtOpening) {
    store.reset();
    writeElsewhere();
    try {
        open();
        ADD_FAILURE() << "the store opened";
    } catch (const StoreDamaged& e) {
        EXPECT_TRUE(
            e.text().startsWith("Could not open the cart store's database '" + database() + "': " + damage()))
            << e.text().toStdString();
    }
}

// Another program's write lands in SQLite's log, beside the file the store watches: the quick check between
// group checks reads it all the same, whichever cart it is in.
TEST_P(StrangeRowInTheDatabase, WrittenWhileTheStoreRunsIsFoundByTheQuickCheck) {
    writeElsewhere();
    clock.advanceMs(CartDatabase::kPageCheckIntervalMs);
    store->NoticeChangesElsewhere();
    QString why;
    EXPECT_FALSE(store->IsIntact(&why));
    EXPECT_TRUE(why.contains(damage())) << why.toStdString();
    QString message;
    ImportRefusal refusal = ImportRefusal::None;
    EXPECT_FALSE(store->ImportAudioFile(0, "6", wave("six.wav"), 0x64, -1, &message, &refusal));
    EXPECT_EQ(refusal, ImportRefusal::Damaged) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Store, StrangeRowInTheDatabase, ::testing::ValuesIn(kStrangeRows),
                         NamedBy<StrangeRow>([](const StrangeRow& r) { return QString(r.name); }));

// Before any quick check is due, the row is read as the store meets it, and never taken cut to fit.
TEST(StrangeRowRead, AtTheMomentItIsReadIsDamageNotAnotherCart) {
    QTemporaryDir folder;
    const QString file = folder.filePath("carts.db");
    CartDatabase db(file, 99999);
    StoredCart cart;
    cart.audioExtension = "wav";
    db.transact([&] { db.writeCart(5, cart); });
    {
        SQLite::Database other(file.toStdString(), SQLite::OPEN_READWRITE);
        other.exec("UPDATE carts SET length = 1e39 WHERE number = 5");
        other.exec("INSERT INTO carts (number, audio_ext) VALUES (4294967303, 'wav')");
    }
    EXPECT_THROW(db.readCart(5), StoreDamaged);
    EXPECT_THROW(db.occupiedCarts(), StoreDamaged);
    EXPECT_TRUE(db.damage().startsWith("cart 5 holds 1.0e+39 as its length")) << db.damage().toStdString();
    EXPECT_EQ(db.audioExtension(7), "");
}

// What the store would take for damage when it reads it back, it never writes: a save of an infinite time
// is refused, and the store opens again as it was.
TEST_F(StoreTest, AnInfiniteTimeIsNeverWritten) {
    ASSERT_TRUE(import("5", wave("five.wav", 2.0)));
    for (const auto set : {+[](HDItem& i) { i.Length = std::numeric_limits<float>::infinity(); },
                           +[](HDItem& i) { i.Extro(1) = -std::numeric_limits<float>::infinity(); }}) {
        HDItem item = *store->GetCartItem("5");
        set(item);
        EXPECT_NE(store->SaveCart("5", item), 0);
    }
    open();
    EXPECT_NEAR(store->GetCartItem("5")->Length, 2.0, 0.001);
    EXPECT_TRUE(store->IsIntact());
}

} // namespace
} // namespace cf::test
