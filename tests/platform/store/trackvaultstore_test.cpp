/*
 * Exercises the cart store from outside, with real files and a real database in temporary folders,
 * and under a fixed clock so that time stamps can be compared exactly. Carts are filled by saving
 * or importing, then read back, often after the store was opened again so that the answer comes
 * from disk. Crashes, older databases and writes by other programs are staged by editing the
 * database through a second connection or by placing files in the audio folder. Throughout, a
 * failed, refused or cancelled import has to leave the cart as it was and no temporary file
 * behind.
 */
#include "platform/clock.h"
#include "platform/playout/profilecartstore.h"
#include "platform/store/cartdatabase.h"
#include "storetestsupport.h"
#include "support/ffmpegfixture.h"
#include "support/withoutfileoverride.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <unistd.h>

namespace cf::test {
namespace {

// 2026-03-04 10:20:30 UTC: day 46085 counted from 30 Dec 1899, 37230 seconds into the day.
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC);
constexpr int kNowDay = 46085;
constexpr float kNowSeconds = 37230.0f;

// Gives each test a store that takes its time from a clock standing at kNow until the test moves
// it.
class CartStoreTest : public StoreTest {
protected:
    // The clock is set before the store is made, so that nothing done while opening reads the real
    // time.
    void SetUp() override {
        setClock(&clock);
        StoreTest::SetUp();
    }
    // The clock is a member of this class and is destroyed before the store, which belongs to the
    // base class. Taking it out of use here keeps later code from reading a clock that no longer
    // exists.
    void TearDown() override { setClock(nullptr); }

    // Temporary copies that an import left in the audio folder. Their names begin with a dot, so
    // without QDir::Hidden the list would be empty whatever lies there, and the tests that expect
    // no strays would pass for nothing.
    QStringList strayFiles() const {
        return QDir(store->audioFolder()).entryList({".incoming-*"}, QDir::Files | QDir::Hidden);
    }

    FakeClock clock{kNow};
};

// A valid cart with nothing in it still yields an item, with a negative length and no modification
// date, so a caller needs a null check only for references that are no cart at all. With the
// default options the valid numbers run from 1 to 99999, and leading zeros are accepted.
TEST_F(CartStoreTest, EmptyCartsAreItems) {
    for (const char* cart : {"1", "00042", "99999"}) {
        SCOPED_TRACE(cart);
        const auto item = store->GetCartItem(cart, 3, true);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->HDReference(), store->NormaliseCartReference(cart));
        EXPECT_FALSE(item->AudioFileExists());
        EXPECT_EQ(item->AudioFileName(), store->GetAudioFilePath(cart, 0));
        EXPECT_LT(item->Length, 0);
        EXPECT_TRUE(item->Title.isEmpty());
        EXPECT_TRUE(item->Artist(1).isEmpty());
        EXPECT_EQ(item->LastModifiedDate, 0);
        EXPECT_EQ(item->TextColour, kColourButtonText);
        EXPECT_EQ(item->BackColour, kColourButtonFace);
    }
    for (const char* invalid : {"", "0", "abc", "100000"}) {
        EXPECT_FALSE(store->GetCartItem(invalid)) << invalid;
    }
}

// The number is normalised before it becomes a file name, so "007" and "7" lead to the same 7.wav.
// A cart without audio gets the .wav name, and a reference that is no cart gets an empty path.
TEST_F(CartStoreTest, AudioPathIsNamedByCartEvenWithoutAFile) {
    EXPECT_EQ(store->GetAudioFilePath("007"), store->audioFolder() + "/7.wav");
    EXPECT_FALSE(QFileInfo::exists(store->GetAudioFilePath("7")));
    EXPECT_EQ(store->GetAudioFilePath("x"), "");
}

TEST_F(CartStoreTest, SaveKeepsEveryChangeableMemberAndStampsNow) {
    HDItem item = *store->GetCartItem("12");
    item.Title = "Morning jingle";
    item.Artist(1) = "The Band";
    item.Description(1) = "Short";
    item.InfoNumber1 = 7;
    item.InfoNumber2 = -3;
    // Thirteen different texts, so that two fields swapped on their way into the database or back
    // would show.
    for (int i = 1; i <= 13; ++i) {
        item.infoText(i) = QString("info %1").arg(i);
    }
    item.ContentType = 2;
    item.Category = 4;
    item.BackColour = 0x00FF00;
    item.TextColour = 0x0000FF;
    item.Length = 12.5f;
    item.StartMarker(1) = 0.5f;
    item.EndMarker(1) = 12.0f;
    item.IntroStart(1) = 1.0f;
    item.IntroEnd(1) = 3.0f;
    item.Extro(1) = 10.0f;
    item.Command(1) = {2, "PLAY", "data0"};
    item.ExtraRecord6(1) = {0, "", "data6"};
    ASSERT_EQ(store->SaveCart("12", item, 3, true, false), 0);

    open(); // everything comes back from the database, not from memory
    const HDItem back = *store->GetCartItem("12");
    EXPECT_EQ(back.Title, "Morning jingle");
    EXPECT_EQ(back.Artist(1), "The Band");
    EXPECT_EQ(back.Description(1), "Short");
    EXPECT_EQ(back.InfoNumber1, 7);
    EXPECT_EQ(back.InfoNumber2, -3);
    for (int i = 1; i <= 13; ++i) {
        EXPECT_EQ(back.infoText(i), QString("info %1").arg(i));
    }
    EXPECT_EQ(back.ContentType, 2);
    EXPECT_EQ(back.Category, 4);
    EXPECT_EQ(back.BackColour, 0x00FF00u);
    EXPECT_EQ(back.TextColour, 0x0000FFu);
    EXPECT_FLOAT_EQ(back.Length, 12.5f);
    // The play length is not stored by this test but follows from the markers: 12.0 - 0.5 = 11.5.
    EXPECT_FLOAT_EQ(back.PlayLength(1), 11.5f);
    EXPECT_FLOAT_EQ(back.IntroEnd(1), 3.0f);
    EXPECT_FLOAT_EQ(back.Extro(1), 10.0f);
    EXPECT_EQ(back.Command(1), (ItemCommand{2, "PLAY", "data0"}));
    EXPECT_EQ(back.ExtraRecord6(1).CommandData, "data6");
    EXPECT_EQ(back.LastModifiedDate, kNowDay);
    EXPECT_FLOAT_EQ(back.LastModifiedTime, kNowSeconds);
    // Cart 12 has information but no audio, and that is enough for it to count as filled.
    EXPECT_EQ(store->FindFirstEmptyCart("12"), "13");
}

// The item saved second still carries the stamp it was read with, and the save replaces it with
// the current time. The item saved third carries a stamp that differs from the stored one, and
// that is taken as the caller's own. Code that reads an item, changes it and saves it therefore
// need not touch the stamp.
TEST_F(CartStoreTest, EverySaveStampsNowUnlessTheCallerWroteTheStamp) {
    HDItem item = *store->GetCartItem("3");
    item.Title = "A";
    ASSERT_EQ(store->SaveCart("3", item), 0);

    clock.advanceMs(90'000);
    item = *store->GetCartItem("3");
    item.Title = "B";
    ASSERT_EQ(store->SaveCart("3", item), 0);
    // 90,000 ms are 90 seconds, so the second save is stamped 37230 + 90 = 37320 seconds into the
    // same day.
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->LastModifiedTime, kNowSeconds + 90);

    // The last-modified pass writes an audio file's own time into the cart; that stamp is kept.
    item = *store->GetCartItem("3");
    item.LastModifiedDate = kNowDay - 10;
    item.LastModifiedTime = 5.0f;
    ASSERT_EQ(store->SaveCart("3", item), 0);
    EXPECT_EQ(store->GetCartItem("3")->LastModifiedDate, kNowDay - 10);
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->LastModifiedTime, 5.0f);
}

// These members are counted from 1 and have a single entry, so both 0 and 2 lie outside.
TEST_F(CartStoreTest, IndexOtherThanOneIsRefused) {
    HDItem item;
    EXPECT_THROW(item.Artist(2), std::out_of_range);
    EXPECT_THROW(item.StartMarker(0), std::out_of_range);
}

TEST_F(CartStoreTest, SaveOnAnInvalidCartFails) {
    EXPECT_NE(store->SaveCart("0", HDItem{}), 0);
    EXPECT_NE(store->SaveCart("abc", HDItem{}), 0);
}

// The search runs upwards from the given cart, that cart included, to maxCart, and does not start
// over at the beginning. From 9 it finds nothing although 4 is free, because 9 and 10 are filled.
// An empty start means the first cart, while a start that is no cart finds nothing. Saving an item
// with no content at all is enough to fill a cart.
TEST_F(CartStoreTest, FirstEmptyCartSkipsFilledCartsAndFindsGaps) {
    TrackvaultStore::Options options;
    options.maxCart = 10;
    open(options);
    for (const char* cart : {"1", "2", "3", "5", "9", "10"}) {
        ASSERT_EQ(store->SaveCart(cart, HDItem{}), 0);
    }
    EXPECT_EQ(store->FindFirstEmptyCart("1", 0), "4");
    EXPECT_EQ(store->FindFirstEmptyCart("", 0), "4");
    EXPECT_EQ(store->FindFirstEmptyCart("4", 0), "4");
    EXPECT_EQ(store->FindFirstEmptyCart("5", 0), "6");
    EXPECT_EQ(store->FindFirstEmptyCart("9", 0), "");
    EXPECT_EQ(store->FindFirstEmptyCart("abc", 0), "");

    ASSERT_TRUE(store->ClearCart("2", -32767));
    EXPECT_EQ(store->FindFirstEmptyCart("1", 0), "2");
    // With cart 2 cleared, the filled ones are 1, 3, 5, 9 and 10. These five close the gaps, so
    // that all ten are taken.
    for (const char* cart : {"2", "4", "6", "7", "8"}) {
        ASSERT_EQ(store->SaveCart(cart, HDItem{}), 0);
    }
    EXPECT_EQ(store->FindFirstEmptyCart("1", 0), "");

    // The index is rebuilt from the database when the store opens again.
    ASSERT_TRUE(store->ClearCart("7"));
    // The options have to be handed over again, because open() without them would make a store
    // with the default highest cart.
    open(options);
    EXPECT_EQ(store->FindFirstEmptyCart("1", 0), "7");
}

// The audio is copied as it is and never re-encoded; what the import learns about it goes into the
// cart's row. The digest and size are those of the source file, and the markers are set to span
// the whole audio. The cart is given as "00021" and read as "21", so both spellings must reach the
// same row and the same file.
TEST_F(CartStoreTest, ImportKeepsTheFileByteForByteAndFillsANewCart) {
    const QString file = wave("Morning Show.wav", 2.0, 0.5, "Sunrise", "Dawn Chorus");
    ASSERT_TRUE(import("00021", file));

    const HDItem item = *store->GetCartItem("21");
    EXPECT_EQ(item.AudioFileName(), store->audioFolder() + "/21.wav");
    EXPECT_TRUE(item.AudioFileExists());
    EXPECT_EQ(readFile(item.AudioFileName()), readFile(file));
    EXPECT_EQ(item.Title, "Sunrise");
    EXPECT_EQ(item.Artist(1), "Dawn Chorus");
    EXPECT_EQ(item.SourceFile(), "file://" + file);
    EXPECT_EQ(item.SourceDigest(), QCryptographicHash::hash(readFile(file), QCryptographicHash::Sha256));
    EXPECT_EQ(item.SourceSize(), QFileInfo(file).size());
    EXPECT_NEAR(item.Length, 2.0, 0.001);
    EXPECT_FLOAT_EQ(item.StartMarker(1), 0.0f);
    EXPECT_FLOAT_EQ(item.EndMarker(1), item.Length);
    EXPECT_EQ(item.LastModifiedDate, kNowDay);
    EXPECT_FLOAT_EQ(item.LastModifiedTime, kNowSeconds);
    EXPECT_EQ(item.ImportFlags(), 0x64);
    EXPECT_EQ(store->FindFirstEmptyCart("21"), "22");
    EXPECT_TRUE(strayFiles().isEmpty());
}

// Only the last suffix is cut off: the ".v2" in the middle stays, and so does the number at the
// front, even though it looks like a cart.
TEST_F(CartStoreTest, ImportWithoutTagsTakesTheFileTitle) {
    ASSERT_TRUE(import("4", wave("0004 Station ID.v2.wav")));
    EXPECT_EQ(store->GetCartItem("4")->Title, "0004 Station ID.v2");
    EXPECT_TRUE(store->GetCartItem("4")->Artist(1).isEmpty());
}

// An import starts from an empty item and does not merge with the one it finds, so notes written
// for the old audio do not end up describing the new one.
TEST_F(CartStoreTest, ImportReplacesTheCartsPreviousInformation) {
    HDItem item = *store->GetCartItem("8");
    item.Title = "Old";
    item.InfoText4 = "old notes";
    ASSERT_EQ(store->SaveCart("8", item), 0);
    ASSERT_TRUE(import("8", wave("New.wav")));
    EXPECT_EQ(store->GetCartItem("8")->Title, "New");
    EXPECT_TRUE(store->GetCartItem("8")->InfoText4.isEmpty());
}

TEST_F(CartStoreTest, NormalisationGainBringsThePeakToTheLevel) {
    const QString file = wave("half.wav", 1.0, 0.5);
    // The gain is the level as a fraction of full scale divided by the file's peak, here 0.5.
    // Level 25 gives 0.25 / 0.5 = 0.5 and level 100 gives 1.0 / 0.5 = 2.0. A level of -1 asks for
    // the default, which is 100 in a new store, and 150 is held to 100.
    const struct {
        int level;
        double gain;
    } cases[] = {{-1, 2.0}, {100, 2.0}, {50, 1.0}, {25, 0.5}, {150, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(import("1", file, c.level));
        EXPECT_NEAR(store->GetCartItem("1")->NormaliseGain(), c.gain, 0.01);
    }
}

TEST_F(CartStoreTest, ImportOfADifferentKindReplacesTheOldAudioFile) {
    ASSERT_TRUE(import("6", wave("first.wav")));
    const QString mp3 = outside("second.mp3");
    ASSERT_TRUE(makeAudioWithFfmpeg(mp3, 3.0, {"-c:a", "libmp3lame", "-b:a", "128k"}, 2, 44100, 0.25,
                                    {"title=Second", "artist=Someone"}));
    QString message;
    ASSERT_TRUE(import("6", mp3, 100, &message)) << message.toStdString();

    const HDItem item = *store->GetCartItem("6");
    EXPECT_EQ(item.AudioFileName(), store->audioFolder() + "/6.mp3");
    EXPECT_EQ(store->GetAudioFilePath("6"), item.AudioFileName());
    EXPECT_EQ(readFile(item.AudioFileName()), readFile(mp3));
    EXPECT_FALSE(QFileInfo::exists(store->audioFolder() + "/6.wav"));
    EXPECT_EQ(item.Title, "Second");
    EXPECT_EQ(item.Artist(1), "Someone");
    EXPECT_NEAR(item.Length, 3.0, 0.05);
    EXPECT_NEAR(item.NormaliseGain(), 4.0, 0.3);
}

// Source and destination are the same file here. An import that removed or emptied the cart's old
// audio before it had a complete copy would destroy what it is about to read.
TEST_F(CartStoreTest, ImportingTheCartsOwnAudioOntoItKeepsTheAudio) {
    ASSERT_TRUE(import("15", wave("own.wav", 1.5)));
    const QString own = store->GetAudioFilePath("15", 0);
    const QByteArray before = readFile(own);
    QString message;
    ASSERT_TRUE(import("15", own, -1, &message)) << message.toStdString();
    EXPECT_EQ(readFile(own), before);
    const HDItem item = *store->GetCartItem("15");
    EXPECT_TRUE(item.AudioFileExists());
    EXPECT_NEAR(item.Length, 1.5, 0.001);
    EXPECT_TRUE(strayFiles().isEmpty());
}

// New audio is written under a temporary name and the cart is changed only once the copy is
// complete, so a failure in between has nothing to undo except the temporary file.
TEST_F(CartStoreTest, ACopyFailingHalfWayLeavesTheOldCartIntact) {
    ASSERT_TRUE(import("30", wave("old.wav", 1.0, 0.5, "Old title")));
    const QByteArray oldAudio = readFile(store->GetAudioFilePath("30"));

    TrackvaultStore::Options options;
    // Lets the copy begin and makes it fail as soon as some of the audio has been written.
    options.failAudioWrite = [](qint64 done) { return done > 0; };
    // The options are taken when the store is made, so it has to be opened again for the hook to
    // work. Cart 30 survives this because it is in the database and the audio folder.
    open(options);
    QString message;
    EXPECT_FALSE(import("30", wave("new.wav", 6.0, 0.9, "New title"), -1, &message));
    EXPECT_FALSE(message.isEmpty());

    const HDItem item = *store->GetCartItem("30");
    EXPECT_EQ(item.Title, "Old title");
    EXPECT_NEAR(item.Length, 1.0, 0.001);
    EXPECT_EQ(readFile(item.AudioFileName()), oldAudio);
    EXPECT_TRUE(strayFiles().isEmpty());
    // Onto an empty cart, nothing is left behind either.
    EXPECT_FALSE(import("31", wave("new2.wav", 6.0)));
    EXPECT_FALSE(store->GetCartItem("31")->AudioFileExists());
    // The failed import must not have reserved the number either: cart 31 is still the first free
    // one from 31 on.
    EXPECT_EQ(store->FindFirstEmptyCart("31"), "31");
}

TEST_F(CartStoreTest, BadFilesAreRefusedWithAMessageAndChangeNoCart) {
    ASSERT_TRUE(import("40", wave("keep.wav", 1.0, 0.5, "Keep")));
    const QByteArray good = makeWave(WaveSpec{});
    // 400 KB whose header says it plays for 111 hours.
    const QByteArray lying = riffWave(
        {riffChunk("fmt ", rawFmtBody(1, 2, 44100, 1, 4, 16)), riffChunk("data", QByteArray(400000, '\0'))});
    // The lying header gives a rate of 1 byte per second, so its 400,000 bytes claim 400,000
    // seconds, about 111 hours, while at 44100 Hz with 4 bytes a frame they last about 2.3
    // seconds. It appears under two extensions, so that the check cannot depend on the name. The
    // last case has sound WAVE bytes and is refused for its name alone.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"lying header.wav", lying},
        {"lying header.mp3", lying},
        {"empty.wav", {}},
        {"header only.wav", good.left(44)},
        {"truncated header.wav", good.left(20)},
        {"mp3 named.wav", QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + QByteArray(4000, '\xff')},
        {"noise.mp3", QByteArray(5000, 'x')},
        {"no extension", good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(outside(c.name), c.bytes);
        QString message;
        ImportRefusal refusal = ImportRefusal::None;
        EXPECT_FALSE(store->ImportAudioFile(0, "40", outside(c.name), 0x64, -1, &message, &refusal));
        EXPECT_FALSE(message.isEmpty());
        // Refused for what it is: trying it again would fail again.
        EXPECT_EQ(refusal, ImportRefusal::File) << message.toStdString();
        EXPECT_EQ(store->GetCartItem("40")->Title, "Keep");
    }
    QString message;
    ImportRefusal refusal = ImportRefusal::None;
    EXPECT_FALSE(store->ImportAudioFile(0, "40", outside("missing.wav"), 0x64, -1, &message, &refusal));
    // A missing file says nothing about its content, and it may be there at the next attempt, so
    // the refusal is not counted against the file.
    EXPECT_EQ(refusal, ImportRefusal::Store);
    EXPECT_FALSE(import("0", wave("fine.wav"), -1, &message));
    EXPECT_TRUE(strayFiles().isEmpty());
}

TEST_F(CartStoreTest, TroubleOfTheStoreItselfIsNotTheFilesFault) {
    const QString file = wave("good.wav");
    // Imports the same good file into the given cart, expects a failure with a message, and
    // returns the reason. Since the file does not change, a difference in the outcome can only
    // come from the state of the store.
    const auto refusalOf = [&](const QString& cart) {
        QString message;
        ImportRefusal refusal = ImportRefusal::None;
        EXPECT_FALSE(store->ImportAudioFile(0, cart, file, 0x64, -1, &message, &refusal));
        EXPECT_FALSE(message.isEmpty());
        return refusal;
    };
    {
        // A write that fails half-way (a full disk, an I/O error).
        TrackvaultStore::Options options;
        options.failAudioWrite = [](qint64) { return true; };
        open(options);
        EXPECT_EQ(refusalOf("1"), ImportRefusal::Store);
        // Opens the store without the failing hook, so that the next block meets nothing but the
        // folder's permissions.
        open();
    }
    {
        // An audio folder this user may not write into.
        ASSERT_TRUE(
            QFile::setPermissions(store->audioFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Permission bits do not hold back a process with root's rights, so without this the
        // import could succeed when the tests run as root. The guard ends with the block, before
        // the permissions are put back.
        WithoutFileOverride asAnyUser;
        EXPECT_EQ(refusalOf("2"), ImportRefusal::Store);
    }
    ASSERT_TRUE(QFile::setPermissions(store->audioFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner));
    ASSERT_TRUE(import("3", file));
    // Neither a failed write nor a locked folder counts as damage to the database. Damage would be
    // final for this run, whereas here imports work again as soon as the cause is gone.
    EXPECT_TRUE(store->IsIntact());
}

// The file shrinks underneath the connection that the store keeps open. From then on the store
// must refuse imports and saves, since writing into a file with missing pages could ruin what is
// left of it.
TEST_F(CartStoreTest, ADatabaseCutShortWhileOpenIsNoticedBeforeAnythingElseIsWritten) {
    ASSERT_TRUE(import("3", wave("first.wav")));
    ASSERT_TRUE(import("4", wave("second.wav")));
    const QString database = dataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    const qint64 size = QFileInfo(database).size();
    ASSERT_GT(size, 0);
    ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), size / 2), 0);

    QString why;
    EXPECT_FALSE(store->IsIntact(&why));
    EXPECT_TRUE(why.contains("was cut short")) << why.toStdString();
    QString message;
    ImportRefusal refusal = ImportRefusal::None;
    EXPECT_FALSE(store->ImportAudioFile(0, "5", wave("third.wav"), 0x64, -1, &message, &refusal));
    EXPECT_EQ(refusal, ImportRefusal::Damaged);
    EXPECT_TRUE(message.contains(database)) << message.toStdString();
    // Reading a cart still gives an item after the damage was found; it is the writing that is
    // refused.
    HDItem item = *store->GetCartItem("3");
    item.Title = "Changed";
    EXPECT_NE(store->SaveCart("3", item), 0);
    // Once damaged, always damaged for this run, whatever the file does next.
    EXPECT_FALSE(store->IsIntact());
}

TEST_F(CartStoreTest, WritesByAnotherProgramAreNoticedAndMoveTheStamps) {
    ASSERT_TRUE(import("3", wave("three.wav")));
    ASSERT_TRUE(import("4", wave("four.wav")));
    // Takes note of whatever has happened so far, so that the stamp read next is a settled
    // starting point and a later move can only come from the other program.
    store->NoticeChangesElsewhere();
    const std::uint64_t before = store->CartChangeStamp("3");
    store->NoticeChangesElsewhere();
    EXPECT_EQ(store->CartChangeStamp("3"), before); // nothing written elsewhere: nothing moves
    // A read of the store's own leaves no transaction open that would hide later writes.
    ASSERT_EQ(store->GetCartItem("3")->Title, "three");

    {
        SQLite::Database other((dataFolder() + "/Trackvault.db").toStdString(), SQLite::OPEN_READWRITE);
        other.exec("UPDATE carts SET length = 5 WHERE number = 3");
        other.exec("DELETE FROM carts WHERE number = 4");
    }
    store->NoticeChangesElsewhere();
    EXPECT_NE(store->CartChangeStamp("3"), before);
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->Length, 5);
    // The cart removed elsewhere is empty to the store's own lists too.
    EXPECT_EQ(store->FindFirstEmptyCart("4"), "4");
    // The DELETE above takes away the row and not 4.wav, so a cart whose row has gone has to
    // report no audio all the same.
    EXPECT_FALSE(store->GetCartItem("4")->AudioFileExists());
}

// Clearing takes away the row and the audio file together and makes the number free again. The
// result tells whether the cart is empty afterwards, not whether there was something to remove: a
// cart already empty gives true, a reference that is no cart gives false.
TEST_F(CartStoreTest, ClearRemovesInformationAndAudio) {
    ASSERT_TRUE(import("50", wave("clear me.wav")));
    const QString audio = store->GetAudioFilePath("50");
    ASSERT_TRUE(store->ClearCart("50", -32767));
    EXPECT_FALSE(QFileInfo::exists(audio));
    const HDItem item = *store->GetCartItem("50");
    EXPECT_TRUE(item.Title.isEmpty());
    EXPECT_LT(item.Length, 0);
    EXPECT_FALSE(item.AudioFileExists());
    EXPECT_EQ(store->FindFirstEmptyCart("50"), "50");
    EXPECT_TRUE(store->ClearCart("50")); // already empty
    EXPECT_FALSE(store->ClearCart("abc"));
}

// A stamp lets a caller that remembers something about a cart find out cheaply whether it still
// holds. It is meant to be compared for equality and says nothing about what changed or when. 0 is
// the answer for a reference that is no cart, so an empty cart has a stamp other than 0.
TEST_F(CartStoreTest, ACartsChangeStampMovesWithEveryChangeOfThatCartAndNoOther) {
    const auto stamp = [&](const char* cart) { return store->CartChangeStamp(cart); };
    EXPECT_EQ(stamp("abc"), 0u);
    EXPECT_NE(stamp("60"), 0u);
    std::uint64_t seen = stamp("60");
    const std::uint64_t other = stamp("61");
    // Expects the stamp to differ from the one seen last and then remembers the new one, so that
    // each step below is measured against the step before it and not against the start.
    const auto movedOn = [&](const char* why) {
        SCOPED_TRACE(why);
        EXPECT_NE(stamp("60"), seen);
        seen = stamp("60");
    };

    store->GetCartItem("60");
    EXPECT_EQ(stamp("60"), seen);
    ASSERT_TRUE(import("60", wave("stamped.wav")));
    movedOn("import");
    HDItem item = *store->GetCartItem("60");
    item.Title = "Renamed";
    ASSERT_EQ(store->SaveCart("60", item), 0);
    movedOn("save");
    ASSERT_TRUE(store->ClearCart("60"));
    movedOn("clear");
    // Import, save and clear of cart 60 have all happened by now, and its neighbour has not moved.
    EXPECT_EQ(stamp("61"), other);
    // Re-reading the store's lists is for changes made behind its back: every cart's stamp moves on.
    store->RefreshCartLists();
    movedOn("refresh");
    EXPECT_NE(stamp("61"), other);
}

TEST_F(CartStoreTest, StampsNeverRepeatAcrossStoresAndTheProfilesStoreHandsThemOn) {
    // The store of a profile can be swapped for another at run time while what was found on the old one is
    // still remembered.
    TrackvaultStore other(outside("Other store"));
    // Both stores are new and cart 5 is empty in both, so stamps counted separately in each store
    // could easily be equal. They have to differ within the whole process for a remembered stamp
    // to be of use after a swap.
    EXPECT_NE(other.CartChangeStamp("5"), store->CartChangeStamp("5"));

    ProfileCartStore profile;
    // Without a store loaded there is nothing to stamp, and the answer is the same 0 as for an
    // invalid cart.
    EXPECT_EQ(profile.CartChangeStamp("5"), 0u);
    auto loaded = std::make_unique<TrackvaultStore>(outside("Profile store"));
    // Taken before the pointer is moved. The move hands over ownership but leaves the object where
    // it is, so the reference stays good for as long as the profile keeps the store.
    TrackvaultStore& inside = *loaded;
    profile.load(std::move(loaded));
    EXPECT_NE(profile.CartChangeStamp("5"), 0u);
    EXPECT_EQ(profile.CartChangeStamp("5"), inside.CartChangeStamp("5"));
}

// The row is committed first and the audio renamed afterwards, with the temporary name noted in
// pending_audio. That order lets the next opening tell the two leftovers apart: a file named by a
// row is finished, a file named by none is thrown away.
TEST_F(CartStoreTest, OpeningFinishesARenameThatACrashInterrupted) {
    ASSERT_TRUE(import("60", wave("before.wav", 1.0)));
    const QByteArray after = makeWave(WaveSpec{.seconds = 2.0});
    store.reset();

    // The state a crash leaves after the cart's row was committed and before the audio was renamed: the
    // row already describes the new audio, which still waits under its temporary name.
    const QString audio = dataFolder() + "/Audio";
    writeFile(audio + "/.incoming-60-abc.wav", after);
    writeFile(audio + "/.incoming-61-def.wav", after); // never committed
    {
        SQLite::Database db((dataFolder() + "/Trackvault.db").toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE carts SET pending_audio = '.incoming-60-abc.wav', length = 2 WHERE number = 60");
    }
    open();
    // The one-second audio of the first import was still under 60.wav and has been replaced by the
    // waiting file, so the audio again matches the length of 2 in the row.
    EXPECT_EQ(readFile(audio + "/60.wav"), after);
    EXPECT_FLOAT_EQ(store->GetCartItem("60")->Length, 2.0f);
    EXPECT_TRUE(strayFiles().isEmpty());
    EXPECT_FALSE(store->GetCartItem("61")->AudioFileExists());
}

TEST_F(CartStoreTest, OpeningRemovesACopyBesideACartThatACrashCutShort) {
    ASSERT_TRUE(import("60", wave("song.wav", 1.0)));
    const QString audio = dataFolder() + "/Audio";
    writeFile(audio + "/60.xml", "<Description/>");
    store.reset();

    // A crash while a file beside the cart's audio was being copied in leaves the copy under the hidden
    // name it has until it is whole. A hidden file of the station's own is none of the store's business.
    writeFile(audio + "/.60.xml.Xk3q9Z", "<Descrip");
    writeFile(audio + "/.backup.Xk3q9Z", "the station's");
    open();
    // The two hidden files have the same ending and differ in what stands before it: "60.xml" is
    // the name of a file beside cart 60, "backup" belongs to no cart. The clean-up has to go by
    // that part, because being hidden is not enough reason to delete a file.
    EXPECT_FALSE(QFileInfo::exists(audio + "/.60.xml.Xk3q9Z"));
    EXPECT_EQ(readFile(audio + "/.backup.Xk3q9Z"), "the station's");
    EXPECT_EQ(readFile(audio + "/60.xml"), "<Description/>");
    EXPECT_TRUE(store->GetCartItem("60")->AudioFileExists());
}

// A rename can succeed for the running program and still be lost when the machine goes down before
// the folder reaches the disk. The row therefore keeps the temporary name after the rename, and an
// ordinary save must not wipe it, or the audio could not be found again.
TEST_F(CartStoreTest, ARenameLostInACrashIsRedoneEvenAfterLaterSaves) {
    ASSERT_TRUE(import("62", wave("new.wav", 2.0)));
    HDItem item = *store->GetCartItem("62");
    item.Title = "Saved later";
    ASSERT_EQ(store->SaveCart("62", item), 0);
    const QByteArray bytes = readFile(store->GetAudioFilePath("62"));

    // The program dies now, and the rename was never flushed to the disk: after the crash the audio is back
    // under its incoming name.
    const QString image = crashImage();
    // Closed only after the image was taken. Closing first could move SQLite's log into the
    // database file, and the image would then show an orderly end instead of a crash.
    store.reset();
    QString pending;
    {
        SQLite::Database db((image + "/Trackvault.db").toStdString(), SQLite::OPEN_READONLY);
        pending = QString::fromStdString(
            db.execAndGet("SELECT pending_audio FROM carts WHERE number = 62").getString());
    }
    // The import finished long ago and the cart was saved since, yet the name is still there.
    // Without it the rename below would have no name to go back to.
    ASSERT_FALSE(pending.isEmpty());
    const QString audio = image + "/Audio/62.wav";
    ASSERT_TRUE(QFile::rename(audio, image + "/Audio/" + pending));
    // A second store on the image folder, which has its own database and audio folder, so nothing
    // left in the first store can help it.
    TrackvaultStore reopened(image);
    EXPECT_EQ(readFile(audio), bytes);
    EXPECT_EQ(reopened.GetCartItem("62")->Title, "Saved later");
}

TEST_F(CartStoreTest, AStoreMadeEarlierOpensAndANewerOneIsRefused) {
    HDItem item = *store->GetCartItem("70");
    item.Title = "Kept";
    ASSERT_EQ(store->SaveCart("70", item), 0);
    store.reset();
    {
        SQLite::Database db((dataFolder() + "/Trackvault.db").toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), CartDatabase::kSchemaVersion);
        // WAL mode is recorded in the database file itself, so this separate connection sees what
        // the store chose.
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    }
    open();
    EXPECT_EQ(store->GetCartItem("70")->Title, "Kept");
    store.reset();
    {
        SQLite::Database db((dataFolder() + "/Trackvault.db").toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA user_version = 99");
    }
    // The schema number is higher than the one this code knows, and the constructor throws rather
    // than work on tables it may misread. open() has already let go of the previous store, so none
    // is left afterwards.
    EXPECT_THROW(open(), StoreError);
}

// Takes a current database back to schema 1 by dropping the two columns that came later and
// resetting the version. Opening it must add them again without losing the cart, with an empty
// digest and a size of -1 standing for unknown.
TEST_F(CartStoreTest, AStoreMadeBeforeSourceDigestsKeepsItsCartsAndTakesTheirAudiosDigestInPlace) {
    ASSERT_TRUE(import("5", wave("Old.wav")));
    store.reset();
    {
        SQLite::Database db((dataFolder() + "/Trackvault.db").toStdString(), SQLite::OPEN_READWRITE);
        db.exec("ALTER TABLE carts DROP COLUMN source_digest");
        db.exec("ALTER TABLE carts DROP COLUMN source_size");
        db.exec("PRAGMA user_version = 1");
    }
    open();
    const HDItem item = *store->GetCartItem("5");
    EXPECT_EQ(item.Title, "Old");
    EXPECT_TRUE(item.AudioFileExists());
    EXPECT_TRUE(item.SourceDigest().isEmpty());
    EXPECT_EQ(item.SourceSize(), -1);

    // The audio's digest in place of its source's: kept without stamping the cart, never over a digest.
    clock.advanceMs(3'600'000);
    const QByteArray audio = readFile(item.AudioFileName());
    const QByteArray digest = QCryptographicHash::hash(audio, QCryptographicHash::Sha256);
    // Cart 6 is empty, and keeping a digest must not bring a cart into being.
    EXPECT_FALSE(store->KeepSourceDigest("6", digest, audio.size()));
    ASSERT_TRUE(store->KeepSourceDigest("5", digest, audio.size()));
    const HDItem kept = *store->GetCartItem("5");
    EXPECT_EQ(kept.SourceDigest(), digest);
    EXPECT_EQ(kept.SourceSize(), audio.size());
    EXPECT_EQ(kept.LastModifiedDate, item.LastModifiedDate);
    EXPECT_EQ(kept.LastModifiedTime, item.LastModifiedTime);
    // The right length for a SHA-256 digest, so it is refused because the cart already has one and
    // not for its form.
    EXPECT_FALSE(store->KeepSourceDigest("5", QByteArray(32, 'x'), audio.size()));
    EXPECT_EQ(store->GetCartItem("5")->SourceDigest(), digest);

    // An import is the one way here to replace a digest that is already kept, as it brings new
    // audio and a new source with it.
    ASSERT_TRUE(import("5", wave("New.wav")));
    EXPECT_FALSE(store->GetCartItem("5")->SourceDigest().isEmpty());
}

// Writes down the calls of an import in the order they arrive, so that a test can check the
// sequence afterwards. It can also ask for a cancellation once a given percentage is reached; the
// -1 it starts with means it never does.
class RecordingCallback : public IAudioCallback {
public:
    void Callback(int, const QString&, const QString&, const QString&, bool&) override {}
    void HardDiskItemsFound(const QStringList&, bool&) override {}
    void Progress(const QString&, int, bool&) override {}
    void Progress2(int, const QString& caption, int percent, bool& cancel) override {
        events << QString("progress %1").arg(percent);
        captions << caption;
        // Compares with >= because progress comes in steps and may jump over the exact percentage.
        if (cancelAt >= 0 && percent >= cancelAt) {
            cancel = true;
        }
    }
    void ProgressStart(int, const QString& caption, bool usesProgress, bool&) override {
        events << "start";
        captions << caption;
        EXPECT_TRUE(usesProgress);
    }
    void ProgressEnd(int, const QString&, bool) override { events << "end"; }

    QStringList events;
    QStringList captions;
    int cancelAt = -1;
};

// An import reports one start, then rising percentages up to 100, then one end. A callback added
// twice must still be called once; otherwise there would be two starts, and each percentage would
// come twice and fail the check for a rise.
TEST_F(CartStoreTest, CallbacksReceiveProgressOfAnImport) {
    RecordingCallback callback;
    store->AddCallback(&callback);
    store->AddCallback(&callback); // registered once
    ASSERT_TRUE(import("80", wave("progress.wav", 3.0)));
    // At least a start, one progress and an end. Stopping here also keeps first() and last() from
    // being called on an empty list.
    ASSERT_GE(callback.events.size(), 3);
    EXPECT_EQ(callback.events.first(), "start");
    EXPECT_EQ(callback.events.last(), "end");
    EXPECT_EQ(callback.events.count("start"), 1);
    EXPECT_TRUE(callback.events.contains("progress 100"));
    int last = -1;
    for (const QString& e : callback.events) {
        if (e.startsWith("progress ")) {
            // "progress " is nine characters long, so "progress 100" leaves "100". Starting from
            // -1 lets a first report of 0 count as a rise.
            const int percent = e.mid(9).toInt();
            EXPECT_GT(percent, last);
            last = percent;
        }
    }
    EXPECT_TRUE(callback.captions.first().contains("progress.wav"));

    store->RemoveCallback(&callback);
    callback.events.clear();
    ASSERT_TRUE(import("81", wave("quiet.wav")));
    EXPECT_TRUE(callback.events.isEmpty());
}

// Cancelling goes the way of a failed copy: the old cart stays, the temporary file goes, and the
// end is still reported, so that a progress display is closed in this case too.
TEST_F(CartStoreTest, ACallbackCanCancelAnImport) {
    ASSERT_TRUE(import("90", wave("old.wav", 1.0, 0.5, "Old")));
    RecordingCallback callback;
    callback.cancelAt = 30;
    store->AddCallback(&callback);
    EXPECT_FALSE(import("90", wave("new.wav", 4.0, 0.5, "New")));
    EXPECT_EQ(store->GetCartItem("90")->Title, "Old");
    EXPECT_EQ(callback.events.last(), "end");
    EXPECT_TRUE(strayFiles().isEmpty());
}

} // namespace
} // namespace cf::test
