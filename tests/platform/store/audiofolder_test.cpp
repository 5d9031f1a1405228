// The store's audio folder on a share that may not be connected: the store tells its own folder from a
// missing one or an empty one standing in for it, and then clears nothing and writes nothing there.

#include "platform/playout/profilecartstore.h"
#include "storetestsupport.h"
#include "support/transportfixture.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

namespace cf::test {
namespace {

// Changes the audio folder behind the store's back, as a dropped share would. The helpers are
// public because the table's arrange functions call them from outside the class.
class AudioFolderTest : public StoreTest {
public:
    QString audioFolder() const { return dataFolder() + "/Audio"; }
    QString mark() const { return audioFolder() + "/" + TrackvaultStore::kAudioFolderMark; }
    // Hidden and system entries are included, so that a mark or any other file written into the
    // folder cannot go unnoticed.
    QStringList entriesOf(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The share drops: its mount point is left behind as an empty folder.
    void unmount() {
        // The real folder is kept beside the empty one, with its mark and audio, so remount can
        // put it back unchanged.
        ASSERT_TRUE(QDir().rename(audioFolder(), dataFolder() + "/share"));
        ASSERT_TRUE(QDir().mkdir(audioFolder()));
    }
    void remount() {
        ASSERT_TRUE(QDir(audioFolder()).removeRecursively());
        ASSERT_TRUE(QDir().rename(dataFolder() + "/share", audioFolder()));
    }
    void withCartAudio() { ASSERT_TRUE(import("5", wave("five.wav"))); }
    // Cart 6 gets a title but no audio, so the store holds a cart that does not need the folder.
    void withInformationOnly() {
        HDItem item = *store->GetCartItem("6");
        item.Title = "No audio";
        ASSERT_EQ(store->SaveCart("6", item), 0);
    }
    // Opens the store again; the error's text when it is refused, empty when it opens.
    QString reopen() {
        try {
            open();
            return {};
        } catch (const StoreError& error) {
            return error.text();
        }
    }
};

TEST_F(AudioFolderTest, ANewStoreMarksTheAudioFolderItMakes) {
    EXPECT_TRUE(QFileInfo(mark()).isFile());
}

// How the store finds its audio folder when it opens, and whether it opens.
struct OpeningCase {
    const char* name;
    std::function<void(AudioFolderTest&)> arrange; // with the store closed
    // Empty: it opens; otherwise the error's text after "Could not open the cart store in '<data>': ".
    const char* refusal;
    // Whether the mark must be there after the attempt, which also shows that opening puts a
    // missing mark back where the folder is accepted.
    bool markedAfterwards;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of its
// raw bytes.
void PrintTo(const OpeningCase& c, std::ostream* out) {
    *out << c.name;
}

class Opening : public AudioFolderTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(Opening, OpensOnlyOnItsOwnFolderOrWhereNoCartNeedsOne) {
    const OpeningCase& c = GetParam();
    // The case is arranged through the fixture's store, which import and SaveCart need open. Only
    // then is the store closed, so that the next opening meets the changed folder.
    c.arrange(*this);
    store.reset();
    // Taken after closing and before reopening, so any difference found later was made by the
    // attempt to open.
    const bool existed = QFileInfo::exists(audioFolder());
    const QStringList before = entriesOf(audioFolder());
    const QString refusal = reopen();
    if (c.refusal[0] == '\0') {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_EQ(refusal, "Could not open the cart store in '" + dataFolder() +
                               "': " + QString(c.refusal).replace("%a", audioFolder()));
        // Nothing is made in place of a folder it cannot find, nor written into one standing in for it.
        EXPECT_EQ(QFileInfo::exists(audioFolder()), existed);
        EXPECT_EQ(entriesOf(audioFolder()), before);
    }
    EXPECT_EQ(QFileInfo(mark()).isFile(), c.markedAfterwards);
}

// In this text and the next, %a stands for the audio folder's path, which is known only once the
// test runs.
const char* kMissing = "its audio folder '%a' is missing, while its carts have audio there (is the share or "
                       "disk that holds it connected?)";
const char* kStandIn = "the folder '%a' holds none of its carts' audio and is not marked as its audio folder "
                       "(is the share or disk that holds it connected?)";

// A marked folder opens. Without a mark, or without a folder, it depends on the carts: if none has
// audio, the folder is made or marked; if some have, their audio must be found in it. Only a
// folder that opens ends up marked.
INSTANTIATE_TEST_SUITE_P(
    Table, Opening,
    ::testing::Values(OpeningCase{"MarkedFolder", [](AudioFolderTest& t) { t.withCartAudio(); }, "", true},
                      OpeningCase{"MissingFolderWhileCartsHaveAudio",
                                  [](AudioFolderTest& t) {
                                      t.withCartAudio();
                                      ASSERT_TRUE(QDir(t.audioFolder()).removeRecursively());
                                  },
                                  kMissing, false},
                      OpeningCase{"EmptyMountPointWhileCartsHaveAudio",
                                  [](AudioFolderTest& t) {
                                      t.withCartAudio();
                                      t.unmount();
                                  },
                                  kStandIn, false},
                      OpeningCase{"UnmarkedFolderHoldingOtherFilesOnly",
                                  [](AudioFolderTest& t) {
                                      t.withCartAudio();
                                      t.unmount();
                                      // The name has cart 5's number but the wrong extension.
                                      // Looking for the number alone would take this folder for
                                      // the store's own.
                                      writeFile(t.audioFolder() + "/5.mp3",
                                                "not cart 5's audio, which is a WAVE");
                                      writeFile(t.audioFolder() + "/notes.txt", "x");
                                  },
                                  kStandIn, false},
                      OpeningCase{"MissingFolderWhereNoCartHasAudio",
                                  [](AudioFolderTest& t) {
                                      t.withInformationOnly();
                                      // The mark goes with the folder, so the expected mark shows
                                      // that opening made the folder anew.
                                      ASSERT_TRUE(QDir(t.audioFolder()).removeRecursively());
                                  },
                                  "", true},
                      // A store made before folders were marked.
                      OpeningCase{"OlderFolderHoldingItsCartsAudio",
                                  [](AudioFolderTest& t) {
                                      t.withCartAudio();
                                      // Only the mark is removed. Cart 5's audio is still in place
                                      // and is enough to recognise the folder, which is then
                                      // marked.
                                      ASSERT_TRUE(QFile::remove(t.mark()));
                                  },
                                  "", true},
                      OpeningCase{"OlderEmptyFolderWhereNoCartHasAudio",
                                  [](AudioFolderTest& t) {
                                      t.withInformationOnly();
                                      ASSERT_TRUE(QFile::remove(t.mark()));
                                  },
                                  "", true},
                      OpeningCase{"AFileWhereTheFolderBelongs",
                                  [](AudioFolderTest& t) {
                                      // No cart has audio here, which would excuse a missing
                                      // folder, but a file under that name is refused all the
                                      // same.
                                      ASSERT_TRUE(QDir(t.audioFolder()).removeRecursively());
                                      writeFile(t.audioFolder(), "in the way");
                                  },
                                  "its audio folder '%a' is not a folder", false}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

TEST_F(AudioFolderTest, WhileTheShareIsDroppedNothingIsWrittenOrClearedAndTheCartsWait) {
    ASSERT_TRUE(import("5", wave("five.wav")));
    // Asked for now, because the store is moved into the profile two lines further down and the
    // fixture no longer holds it.
    const QString fiveAudio = store->GetAudioFilePath("5");
    ProfileCartStore profile;
    profile.load(std::move(store));
    IPlayoutAudio& carts = profile;
    unmount();

    const QString unreachable = "The cart store's audio folder '" + audioFolder() +
                                "' cannot be reached (is the share or disk that holds it connected?)";
    QString message;
    EXPECT_FALSE(carts.ImportAudioFile(0, "7", wave("seven.wav"), 0, -1, &message));
    EXPECT_EQ(message, unreachable);
    // Emptied before each further call, so that the next comparison cannot pass on the text left
    // by the previous one.
    message.clear();
    makeTransportFile(
        outside("eight.zip"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrackvaultCart version=\"1\">\n"
        "  <Audio entry=\"audio.wav\" length=\"1\"/>\n  <Title>Eight</Title>\n</TrackvaultCart>\n");
    EXPECT_FALSE(carts.ImportTransportFile(0, "8", outside("eight.zip"), &message));
    EXPECT_EQ(message, unreachable);
    message.clear();
    // With the folder out of reach nothing can be said about a single file, so the audio does not
    // count as gone and clearing is refused.
    EXPECT_FALSE(carts.IsCartAudioGone("5"));
    EXPECT_FALSE(carts.ClearCart("5", -32767, &message));
    EXPECT_EQ(message, unreachable);
    EXPECT_TRUE(entriesOf(audioFolder()).isEmpty());
    // A length above zero means that cart 5 kept its entry; the negative one means that the
    // refused import left cart 7 empty.
    EXPECT_GT(carts.GetCartItem("5")->Length, 0);
    EXPECT_LT(carts.GetCartItem("7")->Length, 0);
    // A cart with nothing in the folder has nothing there to lose.
    HDItem item = *carts.GetCartItem("9");
    item.Title = "No audio";
    ASSERT_EQ(carts.SaveCart("9", item), 0);
    EXPECT_TRUE(carts.ClearCart("9"));

    remount();
    // The same store object goes on working once the folder is back, with no reopening.
    EXPECT_FALSE(carts.IsCartAudioGone("5"));
    EXPECT_TRUE(carts.ImportAudioFile(0, "7", wave("seven.wav"), 0, -1));
    // Now the folder is there and only the file is missing. That does count as gone, and the cart
    // can be cleared without its file.
    ASSERT_TRUE(QFile::remove(fiveAudio));
    EXPECT_TRUE(carts.IsCartAudioGone("5"));
    EXPECT_TRUE(carts.ClearCart("5"));
    // A reference that is no cart number answers false rather than "gone".
    EXPECT_FALSE(carts.IsCartAudioGone("abc"));
}

} // namespace
} // namespace cf::test
