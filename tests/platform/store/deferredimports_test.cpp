// Imports deferred to one flush: readable at once through the store, on the disk for good only once flushed,
// and never half there after a crash or a failed flush.

#include "platform/store/cartdatabase.h"
#include "storetestsupport.h"

#include <QDir>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace cf::test {
namespace {

// Builds a store with imports waiting for their flush and looks at it from both sides: through the
// store, and through the database and audio folder as another program finds them. wave is made
// public because the steps in the table further down are lambdas outside the class and need it.
class DeferredImports : public StoreTest {
public:
    using StoreTest::wave;

protected:
    QString database() const { return dataFolder() + "/" + TrackvaultStore::kDatabaseFile; }
    QString audio(const QString& name) const { return dataFolder() + "/Audio/" + name; }

    // The cart's length as another program reading the database sees it; -1 without a row.
    double committedLength(int cart) const { return committedLengthIn(database(), cart); }
    // Opens a new connection for each question, so it answers with what is committed at that
    // moment. It takes a path so that any database file can be asked, and works without a store.
    static double committedLengthIn(const QString& path, int cart) {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT length FROM carts WHERE number = ?");
        q.bind(1, cart);
        return q.executeStep() ? q.getColumn(0).getDouble() : -1;
    }
    QStringList incomingFiles() const {
        // Without QDir::Hidden the names with a leading dot would not be listed on Unix, and a
        // check that none are left would pass whatever was there.
        return QDir(dataFolder() + "/Audio").entryList({".incoming-*"}, QDir::Files | QDir::Hidden);
    }
    // Deferral is on just for this import. Switching it off again commits nothing: what was
    // deferred waits for a flush, as twoDeferred() asserts.
    bool deferredImport(const QString& cart, const QString& file) {
        store->SetImportsDeferred(true);
        const bool imported = import(cart, file);
        store->SetImportsDeferred(false);
        return imported;
    }

    // Cart 6 holds one second of audio, committed; cart 5 is empty. Then three seconds go onto cart 5 and
    // two onto cart 6, deferred.
    void twoDeferred() {
        // Imported without deferral, so it is committed at once and gives cart 6 an older state to
        // fall back to.
        ASSERT_TRUE(import("6", wave("old six.wav", 1.0)));
        oldSix = readFile(audio("6.wav"));
        // The lengths differ so that a length alone tells the states apart: 1.0 is the old cart 6,
        // 2.0 the new one and 3.0 cart 5.
        five = wave("five.wav", 3.0, 0.4);
        six = wave("six.wav", 2.0, 0.3);
        ASSERT_TRUE(deferredImport("5", five));
        ASSERT_TRUE(deferredImport("6", six));
        ASSERT_TRUE(store->HasDeferredImports());
    }

    QByteArray oldSix;
    QString five, six;
};

TEST_F(DeferredImports, ACartReadsBackAtOnceButIsCommittedOnlyByTheFlush) {
    twoDeferred();
    // Taken after the import and before the save, so that a difference is the save's doing.
    const std::uint64_t stampBeforeSave = store->CartChangeStamp("5");

    // Through the store: the new information, the audio under its incoming name.
    const HDItem item = *store->GetCartItem("5");
    EXPECT_NEAR(item.Length, 3.0, 0.001);
    EXPECT_TRUE(item.AudioFileExists());
    EXPECT_TRUE(QFileInfo(item.AudioFileName()).fileName().startsWith(".incoming-5-"))
        << qPrintable(item.AudioFileName());
    EXPECT_EQ(readFile(item.AudioFileName()), readFile(five));
    // This gives the name the audio will have after the flush, while the item above gives the file
    // that can be played now.
    EXPECT_EQ(store->GetAudioFilePath("5"), audio("5.wav"));
    EXPECT_FALSE(store->IsCartAudioGone("5"));
    // Cart 5 has no committed row and yet counts as taken, as does 6, so the search from 5 ends at
    // 7.
    EXPECT_EQ(store->FindFirstEmptyCart("5"), "7");
    // Seen by nobody else, and the old audio of cart 6 still where it was.
    EXPECT_EQ(committedLength(5), -1);
    EXPECT_NEAR(committedLength(6), 1.0, 0.001);
    EXPECT_EQ(readFile(audio("6.wav")), oldSix);

    HDItem saved = item;
    saved.Title = "Saved while deferred";
    ASSERT_EQ(store->SaveCart("5", saved), 0);
    EXPECT_EQ(store->GetCartItem("5")->Title, "Saved while deferred");
    EXPECT_NE(store->CartChangeStamp("5"), stampBeforeSave);

    // The list names the imports that were undone; an empty one means that all were committed.
    EXPECT_TRUE(store->FlushImports().empty());
    EXPECT_FALSE(store->HasDeferredImports());
    EXPECT_NEAR(committedLength(5), 3.0, 0.001);
    EXPECT_NEAR(committedLength(6), 2.0, 0.001);
    EXPECT_EQ(readFile(audio("5.wav")), readFile(five));
    EXPECT_EQ(readFile(audio("6.wav")), readFile(six));
    // The incoming files have become 5.wav and 6.wav, with no second copy left under the old
    // names.
    EXPECT_TRUE(incomingFiles().isEmpty());
    const HDItem flushed = *store->GetCartItem("5");
    EXPECT_EQ(flushed.AudioFileName(), audio("5.wav"));
    EXPECT_EQ(flushed.Title, "Saved while deferred");

    // And so it opens again.
    open();
    EXPECT_EQ(store->GetCartItem("5")->Title, "Saved while deferred");
    EXPECT_NEAR(store->GetCartItem("6")->Length, 2.0, 0.001);
}

TEST_F(DeferredImports, ACrashBeforeTheFlushLeavesEveryCartAsItWas) {
    twoDeferred();
    // What the disk holds when the program dies now, opened as the next run opens it.
    const QString image = dataFolder() + ".crashed";
    // The folder is copied while the store is still open, because closing it would commit the
    // deferred imports and there would be no crash to look at.
    ASSERT_TRUE(QDir().mkpath(image + "/Audio"));
    for (const QString& name : QDir(dataFolder()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(dataFolder() + "/" + name, image + "/" + name));
    // Hidden files are copied too, so the image holds the incoming audio that the next opening has
    // to clear away.
    for (const QString& name : QDir(dataFolder() + "/Audio").entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(audio(name), image + "/Audio/" + name));

    TrackvaultStore reopened(image);
    EXPECT_FALSE(reopened.GetCartItem("5")->AudioFileExists());
    // Cart 5 never had a committed row, so it is free again, whereas cart 6 returns to its one
    // second.
    EXPECT_EQ(reopened.FindFirstEmptyCart("5"), "5");
    EXPECT_NEAR(reopened.GetCartItem("6")->Length, 1.0, 0.001);
    EXPECT_EQ(readFile(image + "/Audio/6.wav"), oldSix);
    EXPECT_TRUE(QDir(image + "/Audio").entryList({".incoming-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(DeferredImports, AFailedFlushUndoesEveryImportItHeldAndSaysWhichAndWhy) {
    twoDeferred();
    // Cutting the database to half its size after both imports were accepted makes sure that it is
    // the flush which fails.
    ASSERT_EQ(::truncate(QFile::encodeName(database()).constData(), QFileInfo(database()).size() / 2), 0);

    const std::vector<UndoneImport> undone = store->FlushImports();
    // Both imports are reported, with cart and source file, so that the caller can tell the user
    // what to import again.
    ASSERT_EQ(undone.size(), 2u);
    EXPECT_EQ(undone[0].cart, "5");
    EXPECT_EQ(undone[0].file, five);
    EXPECT_EQ(undone[1].cart, "6");
    EXPECT_EQ(undone[1].file, six);
    EXPECT_TRUE(undone[0].why.contains("cut short")) << qPrintable(undone[0].why);
    EXPECT_FALSE(store->HasDeferredImports());
    EXPECT_FALSE(store->GetCartItem("5")->AudioFileExists());
    // Cart 5 is offered as empty again: the undone import must leave the store's own lists as well
    // as the disk.
    EXPECT_EQ(store->FindFirstEmptyCart("5"), "5");
    EXPECT_EQ(readFile(audio("6.wav")), oldSix);
    EXPECT_TRUE(incomingFiles().isEmpty());
    // Told once.
    EXPECT_TRUE(store->FlushImports().empty());
}

struct FlushingStep {
    // Used unchanged as the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The store is passed as a reference to its pointer because one step closes it by resetting
    // that pointer.
    std::function<void(DeferredImports&, std::unique_ptr<TrackvaultStore>&)> step;
};

class DeferredImportsFlushedFirst : public DeferredImports,
                                    public ::testing::WithParamInterface<FlushingStep> {};

// Whatever else changes the store, or lets it go, finds the deferred carts committed first.
TEST_P(DeferredImportsFlushedFirst, BeforeTheStepTheDeferredCartsAreCommitted) {
    twoDeferred();
    GetParam().step(*this, store);
    // These checks read the disk and not the store, which is gone after the closing step. Cart 6
    // is left out because one step imports onto it again.
    EXPECT_NEAR(committedLength(5), 3.0, 0.001);
    EXPECT_EQ(readFile(audio("5.wav")), readFile(five));
    EXPECT_TRUE(incomingFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeferredImportsFlushedFirst,
    ::testing::Values(FlushingStep{"clearingAnotherCart",
                                   [](DeferredImports&, std::unique_ptr<TrackvaultStore>& s) {
                                       // Cart 9 holds nothing and has no part in the deferred
                                       // imports, yet clearing it must still commit them first.
                                       EXPECT_TRUE(s->ClearCart("9"));
                                   }},
                      FlushingStep{"importingOntoADeferredCartAgain",
                                   [](DeferredImports& t, std::unique_ptr<TrackvaultStore>& s) {
                                       EXPECT_TRUE(s->ImportAudioFile(0, "6", t.wave("six again.wav", 0.5),
                                                                      0x64, -1));
                                   }},
                      FlushingStep{"readingTheListsAgain",
                                   [](DeferredImports&, std::unique_ptr<TrackvaultStore>& s) {
                                       s->RefreshCartLists(true);
                                   }},
                      FlushingStep{"closingTheStore",
                                   [](DeferredImports&, std::unique_ptr<TrackvaultStore>& s) { s.reset(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The files are flushed beside the imports that follow them: the disk's answer must still decide the commit.
TEST_F(DeferredImports, AFileTheDiskCouldNotStoreUndoesEveryImportOfItsFlush) {
    TrackvaultStore::Options options;
    // Stands in for the disk's answer for one cart's file: an errno value, or 0 for success. Only
    // cart 6 fails, so cart 5 shows what happens to the others in the same flush.
    options.flushError = [](int cart) { return cart == 6 ? EIO : 0; };
    open(options);
    twoDeferred();

    const std::vector<UndoneImport> undone = store->FlushImports();
    ASSERT_EQ(undone.size(), 2u);
    EXPECT_EQ(undone[0].cart, "5");
    EXPECT_EQ(undone[1].cart, "6");
    EXPECT_EQ(undone[1].file, six);
    EXPECT_EQ(undone[0].refusal, ImportRefusal::Store);
    // Looked for in the entry of cart 5, whose own file was stored: it is told the error that
    // brought the whole flush down.
    EXPECT_TRUE(undone[0].why.contains(QString::fromLocal8Bit(std::strerror(EIO))))
        << qPrintable(undone[0].why);
    EXPECT_EQ(committedLength(5), -1);
    EXPECT_EQ(readFile(audio("6.wav")), oldSix);
    EXPECT_TRUE(incomingFiles().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(five) && QFileInfo::exists(six)) << "the sources are the tool's to keep";
}

// The store's folder drops to an empty stand-in (a share going offline) while a file is being copied in: the
// file is not blamed, nothing is committed, and a deferred import made before it is undone at the flush.
TEST_F(DeferredImports, AShareThatDropsDuringAnImportIsTheStoresTroubleNotTheFiles) {
    const QString folder = dataFolder() + "/Audio";
    bool armed = false;
    bool dropped = false;
    TrackvaultStore::Options options;
    options.failAudioWrite = [&](qint64 done) {
        // The hook is used for its timing, to act in the middle of a copy. armed lets the import
        // of cart 5 pass, done > 0 waits until some of cart 6 is written, and dropped keeps the
        // folder from being moved twice.
        if (armed && done > 0 && !dropped) {
            dropped = true;
            EXPECT_TRUE(QDir().rename(folder, folder + ".away"));
            EXPECT_TRUE(QDir().mkpath(folder));
        }
        // No write error is reported, so the store has to discover by itself that its folder was
        // exchanged.
        return false;
    };
    open(options);
    ASSERT_TRUE(deferredImport("5", wave("five.wav", 3.0)));
    armed = true;
    store->SetImportsDeferred(true);
    QString message;
    ImportRefusal refusal = ImportRefusal::None;
    EXPECT_FALSE(store->ImportAudioFile(0, "6", wave("six.wav", 3.0), 0x64, -1, &message, &refusal));
    store->SetImportsDeferred(false);
    ASSERT_TRUE(dropped);
    // Store, and not a refusal that blames the file: six.wav is in order and could be imported
    // once the folder is back.
    EXPECT_EQ(refusal, ImportRefusal::Store) << qPrintable(message);
    EXPECT_TRUE(message.contains("cannot be reached")) << qPrintable(message);

    const std::vector<UndoneImport> undone = store->FlushImports();
    // Cart 6 was refused during its import and never waited for the flush, so cart 5 is the only
    // one to undo.
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_EQ(undone[0].cart, "5");
    EXPECT_EQ(committedLength(5), -1);
    EXPECT_EQ(committedLength(6), -1);
}

TEST_F(DeferredImports, NoMoreThanTheBoundWaitForOneFlush) {
    store->SetImportsDeferred(true);
    const int bound = static_cast<int>(TrackvaultStore::kMaxDeferredImports);
    // One import more than the bound. If the bound were 3, carts 1 to 3 would be committed without
    // being asked for, and cart 4 would be left waiting.
    for (int n = 1; n <= bound + 1; ++n)
        ASSERT_TRUE(import(QString::number(n), wave(QString("short %1.wav").arg(n), 0.05)));
    store->SetImportsDeferred(false);
    EXPECT_GT(committedLength(bound), 0);
    // The last import starts a new batch instead of joining the one just committed, and it takes
    // the explicit flush below to commit it.
    EXPECT_EQ(committedLength(bound + 1), -1);
    EXPECT_TRUE(store->FlushImports().empty());
    EXPECT_GT(committedLength(bound + 1), 0);
}

} // namespace
} // namespace cf::test
