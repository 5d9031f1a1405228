/*
 * Drives the audio browser window with key presses, mouse clicks and direct calls, against a cart
 * store kept in a temporary home. One fixture builds a new store of 30 carts for each test, and
 * the fixture derived from it adds a cart with markers and a gain, plus a sound output that
 * records what it is asked to play. A test typically changes the store behind the window or acts
 * on the window, then compares the list model, the Play button, the status text or the recorded
 * sound events. The browser shows what it last read, so many tests turn on when it reads again.
 * Lists count rows from 0 and carts from 1, so cart 5 is in row 4.
 */
#include "dialogs/audiobrowser.h"
#include "dialogs/cartbrowser.h"
#include "dialogs/sizelimiter.h"
#include "platform/store/trackvaultstore.h"
#include "platform/ui/multimediasound.h"
#include "platform/ui/twips.h"
#include "support/fakedirectory.h"
#include "support/heldlookup.h"
#include "support/recordingsound.h"
#include "support/scriptedprompt.h"
#include "support/soundserver.h"
#include "support/tabvisits.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// The directory's part the browser needs: who is logged in and what they may edit (the even carts).
class OneUserDirectory : public FakeDirectory {
public:
    OneUserDirectory() {
        // The rule splits the carts the tests use: 12 % 2 is 0, so cart 12 may be edited, while
        // cart 3 may not. The test of the details text needs one of each.
        user = std::make_shared<FakeUser>([](int cart) { return cart % 2 == 0; });
    }
};

class CartBrowser : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests can rely on carts 3, 12 and
    // 20 having their texts and cart 12 its audio.
    void SetUp() override {
        TrackvaultStore::Options options;
        // Carts run from 1 to 30. The tests lean on this bound: the list has 30 rows, its last row
        // is 29, and 31 is no cart.
        options.maxCart = 30;
        store = std::make_unique<TrackvaultStore>(home.file("store"), std::move(options));
        name("3", "Morning Jingle", "Station");
        name("12", "Traffic bed", "Imaging");
        name("20", "News intro", "Newsroom");
        WaveSpec shape;
        // Two seconds is what the length column later shows as 0:02.0. It also makes cart 12 the
        // cart with audio that tests select when Play has to be enabled.
        shape.seconds = 2.0;
        writeFile(home.file("bed.wav"), makeWave(shape));
        ASSERT_TRUE(store->ImportAudioFile(0, "12", home.file("bed.wav"), 0, -1));
    }

    // Loads the whole item, replaces two texts and saves it back, so the other fields go back as
    // they were read. It works for carts that have had nothing imported, such as 5. The assertion
    // leaves only this helper: a failed save is recorded, but the calling test runs on.
    void name(const QString& cart, const QString& title, const QString& artist) {
        HDItem item = store->GetCartItem(cart).value();
        item.Title = title;
        item.Artist(1) = artist;
        ASSERT_EQ(store->SaveCart(cart, item), 0);
    }

    // Reads the list's model and not the store, so it tells what the browser has read so far. The
    // row counts from 0. An index outside the model also gives an empty string, so an empty result
    // alone does not prove that the row exists.
    static QString cell(const uAudioBrowser* browser, int row, int column) {
        return browser->list()->model()->index(row, column).data().toString();
    }

    // Members are destroyed in reverse order, so the home must stay declared before the store
    // whose files lie in it. Windows are local to the tests and get plain pointers to the store
    // and the directory, which both outlive them.
    TempHome home;
    std::unique_ptr<TrackvaultStore> store;
    OneUserDirectory directory;
};

TEST_F(CartBrowser, FirstOpensAtItsDesignSizeInCompactMode) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Audio Browser");
    // Sizes are written in twips, 1440 to the inch. At 96 dots per inch that is 15 to a pixel, so
    // 5610 twips make 374 pixels. Expected values go through the same conversion as a guard
    // against rounding differences.
    EXPECT_EQ(window.width(), twipsToPixels(5610));
    EXPECT_EQ(window.height(), twipsToPixels(7060));
    EXPECT_EQ(window.ctlBrowser->Mode(), 2);
    EXPECT_TRUE(window.ctlBrowser->BrowserOption1());
    EXPECT_TRUE(window.ctlBrowser->BrowserOption2());
    EXPECT_EQ(window.ctlBrowser->PlayoutAudio(), store.get());
    EXPECT_EQ(window.ctlBrowser->geometry(), window.rect());
}

// A cart imported while the user worked in the main window shows once the browser is active again.
TEST_F(CartBrowser, ReadsTheCartsAgainWhenActivatedAgain) {
    // Asking for activation only sends a request, and the window becomes active when the event
    // arrives. The wait runs the event loop until then and returns false if it times out, which
    // ends the test at the assertion.
    const auto activate = [](QWidget& target) {
        target.activateWindow();
        return QTest::qWaitFor([&target] { return QApplication::activeWindow() == &target; });
    };
    // A second top-level window has to take the activation away, because activating a window that
    // is already active would change nothing.
    QWidget mainWindow;
    mainWindow.show();
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    ASSERT_TRUE(activate(window));
    const uAudioBrowser* browser = window.ctlBrowser;
    EXPECT_EQ(cell(browser, 4, CartListModel::ColumnTitle), "");

    ASSERT_TRUE(activate(mainWindow));
    // The browser is still visible here but no longer active. No wait stands between this save and
    // the next check, so the cell must still hold the empty title read earlier.
    name("5", "Imported meanwhile", "Desk");
    EXPECT_EQ(cell(browser, 4, CartListModel::ColumnTitle), "") << "what was read stays until activated";
    ASSERT_TRUE(activate(window));
    EXPECT_EQ(cell(browser, 4, CartListModel::ColumnTitle), "Imported meanwhile");
}

// Carts imported while the browser stays the active window show without leaving it, the selection kept.
TEST_F(CartBrowser, FollowsTheStoreWhileItIsShown) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }));
    // Cart 5 is selected while it has neither title nor audio, which is why Play is disabled. The
    // selection has to survive the rereading that follows.
    window.setHDReference("5");
    const uAudioBrowser* browser = window.ctlBrowser;
    EXPECT_EQ(cell(browser, 4, CartListModel::ColumnTitle), "");
    EXPECT_FALSE(browser->playButton()->isEnabled());

    ASSERT_TRUE(store->ImportAudioFile(0, "5", home.file("bed.wav"), 0, -1));
    name("5", "Imported meanwhile", "Desk");
    // The browser notices the change on its own while the event loop runs, so the test polls for
    // up to ten seconds. Title and audio come from two separate store calls and are awaited
    // separately, so it does not matter which shows first.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return cell(browser, 4, CartListModel::ColumnTitle) == "Imported meanwhile"; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->playButton()->isEnabled(); }, 10000));
    EXPECT_EQ(browser->HDReference(), "5");
}

// At its first size the list gives the title the room: the number and length what they need, the title
// twice the artist's share.
TEST_F(CartBrowser, TheTitleColumnHasTheRoomAtTheFirstSize) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    // Lets pending layout and resize events run, since the column widths are read directly
    // afterwards.
    QApplication::processEvents();
    const QTableView* list = window.ctlBrowser->list();
    const int cart = list->columnWidth(CartListModel::ColumnCart);
    const int title = list->columnWidth(CartListModel::ColumnTitle);
    const int artist = list->columnWidth(CartListModel::ColumnArtist);
    const int length = list->columnWidth(CartListModel::ColumnLength);
    EXPECT_GE(cart, list->fontMetrics().horizontalAdvance("99999"));
    EXPECT_GE(length, list->fontMetrics().horizontalAdvance("000:00.0"));
    EXPECT_GE(title, list->viewport()->width() * 4 / 10) << title << " of " << list->viewport()->width();
    // The slack of 2 absorbs rounding to whole pixels: with an artist column of 71, a title column
    // of 140 still passes, as 140 + 2 equals 2 * 71.
    EXPECT_GE(title + 2, 2 * artist);
    // The four columns together may exceed the viewport by one pixel of rounding at most, so the
    // list needs no sideways scrolling to be read.
    EXPECT_LE(cart + title + artist + length, list->viewport()->width() + 1);
    // The share holds when the window widens.
    window.resize(900, window.height());
    QApplication::processEvents();
    EXPECT_GE(list->columnWidth(CartListModel::ColumnTitle) + 2,
              2 * list->columnWidth(CartListModel::ColumnArtist));
}

TEST_F(CartBrowser, SizeFollowsTheBrowserMode) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    // Limits are in twips. An equal minimum and maximum means that the mode fixes that dimension.
    struct Case {
        short mode;
        int minWidth, maxWidth, minHeight, maxHeight;
    };
    // The order matters. The window starts in mode 2, so mode 1 is entered once from mode 2 and
    // once from mode 3, which has different limits. The list must end with mode 1, because the
    // checks after the loop expect the window to be held at that size.
    for (const Case& c : {Case{1, 10950, 10950, 9000, 9000}, Case{2, 5610, 90000, 7060, 7060},
                          Case{3, 5610, 90000, 2000, 90000}, Case{1, 10950, 10950, 9000, 9000}}) {
        // No events are processed between the change of mode and the checks, so limits and size
        // must both be in force when the call returns.
        window.ctlBrowser->setMode(c.mode);
        EXPECT_EQ(window.minimumWidth(), twipsToPixels(c.minWidth)) << c.mode;
        EXPECT_EQ(window.maximumWidth(), twipsToPixels(c.maxWidth)) << c.mode;
        EXPECT_EQ(window.minimumHeight(), twipsToPixels(c.minHeight)) << c.mode;
        EXPECT_EQ(window.maximumHeight(), twipsToPixels(c.maxHeight)) << c.mode;
        EXPECT_GE(window.width(), twipsToPixels(c.minWidth));
        EXPECT_LE(window.width(), twipsToPixels(c.maxWidth));
        EXPECT_GE(window.height(), twipsToPixels(c.minHeight));
        EXPECT_LE(window.height(), twipsToPixels(c.maxHeight));
    }
    // Mode 1 snapped the window and holds it there.
    EXPECT_EQ(window.size(), QSize(twipsToPixels(10950), twipsToPixels(9000)));
    // The request is far below the minimum, and since minimum equals maximum in mode 1 the size
    // cannot move either way.
    window.resize(200, 200);
    EXPECT_EQ(window.size(), QSize(twipsToPixels(10950), twipsToPixels(9000)));
    // Back to compact: free across, the height fixed.
    window.ctlBrowser->setMode(2);
    EXPECT_EQ(window.height(), twipsToPixels(7060));
    // The width of 900 lies within the limits of mode 2 and is taken. The height of 900 is cut
    // back to the fixed 7060 twips.
    window.resize(900, 900);
    EXPECT_EQ(window.size(), QSize(900, twipsToPixels(7060)));
}

TEST_F(CartBrowser, UserPicksTheModeInTheViewList) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    QSignalSpy modes(window.ctlBrowser, &uAudioBrowser::ModeChanged);
    QComboBox* list = window.ctlBrowser->modeList();
    list->setCurrentIndex(list->findData(1));
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user. The test emits it by hand to stand for that choice.
    Q_EMIT list->activated(list->currentIndex());
    ASSERT_EQ(modes.size(), 1);
    EXPECT_EQ(modes.first().first().value<short>(), 1);
    EXPECT_EQ(window.width(), twipsToPixels(10950));
    EXPECT_TRUE(window.ctlBrowser->details()->isVisible());
}

TEST_F(CartBrowser, ListsEveryCartOfTheStoreWithItsTexts) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    const uAudioBrowser* browser = window.ctlBrowser;
    EXPECT_EQ(browser->list()->model()->rowCount(), 30);
    EXPECT_EQ(cell(browser, 2, CartListModel::ColumnCart), "3");
    EXPECT_EQ(cell(browser, 2, CartListModel::ColumnTitle), "Morning Jingle");
    EXPECT_EQ(cell(browser, 2, CartListModel::ColumnArtist), "Station");
    // Cart 3 has texts but no audio, so its length stays blank, while cart 12 shows the two
    // seconds imported for it.
    EXPECT_EQ(cell(browser, 2, CartListModel::ColumnLength), "");
    EXPECT_EQ(cell(browser, 11, CartListModel::ColumnLength), "0:02.0");
    EXPECT_EQ(cell(browser, 29, CartListModel::ColumnCart), "30");
    EXPECT_EQ(cell(browser, 29, CartListModel::ColumnTitle), "");
    // With no cart asked for, a newly shown window has the first cart selected, even though that
    // cart is empty.
    EXPECT_EQ(window.HDReference(), "1");
}

// Tab goes from the list of carts to the Play button; the arrow keys walk the carts, row by row.
TEST_F(CartBrowser, TabLeavesTheListOfCartsAndTheArrowsWalkIt) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("12"); // a cart with audio: Play can be pressed
    QTableView* list = window.ctlBrowser->list();
    // Six stops cover the ring of five controls and return to the first, which shows that focus
    // does not get caught in the list. Play is part of the ring only while it is enabled, hence
    // the cart with audio.
    EXPECT_EQ(tabVisits(&window, window.ctlBrowser->modeList(), 6).join(" > ").toStdString(),
              "comboMode > txtFind > cmdFind > lvwCarts > cmdPlay > comboMode");
    list->setFocus(Qt::TabFocusReason);
    // Two presses must lead from 12 to 14, one cart for each press, rather than from column to
    // column within a row.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(window.HDReference(), "14");
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(window.HDReference(), "12");
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), window.ctlBrowser->playButton());
    // Qt reports Shift+Tab as its own key, Backtab, with the Shift modifier still set. Going back
    // into the list must not move the selection.
    QTest::keyClick(window.ctlBrowser->playButton(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window.focusWidget(), list);
    EXPECT_EQ(window.HDReference(), "12");
}

TEST_F(CartBrowser, SelectsTheCartAskedForAndNothingForNoCart) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("20");
    EXPECT_EQ(window.HDReference(), "20");
    EXPECT_EQ(window.ctlBrowser->list()->currentIndex().row(), 19);
    // One text that is no number, the two numbers just outside 1 to 30, and the empty text. The
    // first has to clear the selection of cart 20, and the others must leave nothing selected.
    for (const char* notACart : {"abc", "0", "31", ""}) {
        window.setHDReference(notACart);
        EXPECT_EQ(window.HDReference(), "") << notACart;
    }
}

TEST_F(CartBrowser, EscapeHidesCancelledAndChoosingHidesNotCancelled) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    QTest::keyClick(window.ctlBrowser->list(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Cancelled);

    window.show();
    // Showing the window resets the flag left by Escape, so a caller that reads it after the
    // window hides learns about the latest showing only.
    EXPECT_FALSE(window.Cancelled);
    QSignalSpy chosen(window.ctlBrowser, &uAudioBrowser::ItemChosen);
    window.setHDReference("12");
    QTest::keyClick(window.ctlBrowser->list(), Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Cancelled);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), "12");
    // The selection stays readable after the window has hidden itself, so a caller can fetch the
    // chosen cart then.
    EXPECT_EQ(window.HDReference(), "12");
}

TEST_F(CartBrowser, DoubleClickChoosesTheCart) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("3");
    QTableView* list = window.ctlBrowser->list();
    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the list widget around it.
    const QRect cellRect = list->visualRect(list->currentIndex());
    // A view takes a double-click as such only after the press of the same click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellRect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cellRect.center());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Cancelled);
    EXPECT_EQ(window.HDReference(), "3");
}

TEST_F(CartBrowser, CloseBoxStopsABusyBrowserAndOnlyHides) {
    TrackvaultStore::Options options;
    // With this many carts the search is still running after one round of events. The store has
    // its own folder and is declared before the window, so it outlives it.
    options.maxCart = 20000;
    TrackvaultStore big(home.file("big"), std::move(options));
    frmAudioBrowser window(&big, &directory);
    window.show();
    window.setHDReference("7");
    uAudioBrowser* browser = window.ctlBrowser;
    // No cart matches this text, so the search cannot end early by finding something.
    browser->Find("nothing holds this");
    QCoreApplication::processEvents();
    ASSERT_TRUE(browser->Busy());
    window.close();
    EXPECT_FALSE(browser->Busy());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Cancelled);

    window.show();
    // Closing keeps the browser object, its selection and its store, so showing the window again
    // continues where the user left off. Only Unload lets go of the store.
    EXPECT_EQ(window.ctlBrowser, browser);
    EXPECT_EQ(window.HDReference(), "7");
    EXPECT_EQ(browser->PlayoutAudio(), &big);
    EXPECT_FALSE(window.Cancelled);
}

TEST_F(CartBrowser, FindsTheNextCartByTitleOrArtist) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    uAudioBrowser* browser = window.ctlBrowser;
    QSignalSpy selected(browser, &uAudioBrowser::ItemSelected);
    struct Case {
        const char* text;
        const char* found;
    };
    // Each search continues from the cart the one before it selected: from 1 to 3 by title, then
    // to 20 by artist and without regard to case. The last stays at 20 although cart 3 also holds
    // an "e", since a search does not wrap round to the start.
    for (const Case& c : {Case{"jingle", "3"}, Case{"NEWSROOM", "20"}, Case{"e", "20"}}) {
        browser->Find(c.text);
        // The search runs in the event loop, so the selection is final only once the browser is no
        // longer busy.
        QTRY_VERIFY(!browser->Busy());
        EXPECT_EQ(browser->HDReference(), c.found) << c.text;
    }
    EXPECT_FALSE(selected.isEmpty());
    // From cart 20 on, "e" is found nowhere further: the selection stays.
    browser->Find("jingle");
    QTRY_VERIFY(!browser->Busy());
    EXPECT_EQ(browser->HDReference(), "20");
}

TEST_F(CartBrowser, RunsWithTheDirectorysUserOrWithoutOne) {
    frmAudioBrowser withUser(store.get(), &directory);
    ASSERT_NE(withUser.ctlBrowser->CurrentUser(), nullptr);
    EXPECT_EQ(withUser.ctlBrowser->CurrentUser()->Name(), "presenter");
    // The details with the sentence about editing rights belong to mode 1, so the mode is set
    // before their text is read.
    withUser.ctlBrowser->setMode(1);
    withUser.show();
    withUser.setHDReference("12");
    EXPECT_TRUE(withUser.ctlBrowser->details()->text().contains("presenter may edit this cart"));
    withUser.setHDReference("3");
    EXPECT_TRUE(withUser.ctlBrowser->details()->text().contains("presenter may not edit this cart"));

    // A null directory is allowed: the browser then has no user but still lists all 30 carts.
    frmAudioBrowser without(store.get(), nullptr);
    without.show();
    EXPECT_EQ(without.ctlBrowser->CurrentUser(), nullptr);
    EXPECT_EQ(without.ctlBrowser->list()->model()->rowCount(), 30);
}

TEST_F(CartBrowser, ShowingAgainRereadsTheCartsExceptInFullMode) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    EXPECT_EQ(cell(window.ctlBrowser, 4, CartListModel::ColumnTitle), "");
    window.hide();
    name("5", "Imported meanwhile", "Importer");
    window.show();
    EXPECT_EQ(cell(window.ctlBrowser, 4, CartListModel::ColumnTitle), "Imported meanwhile");

    window.ctlBrowser->setMode(3);
    window.hide();
    name("5", "Changed again", "Importer");
    window.show();
    // The store already holds "Changed again". Seeing the older title shows that showing the
    // window in mode 3 did not read the carts again.
    EXPECT_EQ(cell(window.ctlBrowser, 4, CartListModel::ColumnTitle), "Imported meanwhile");
}

TEST_F(CartBrowser, DescriptionIsTheCaption) {
    frmAudioBrowser window(store.get(), &directory);
    window.setDescription("Choose a jingle");
    EXPECT_EQ(window.Description(), "Choose a jingle");
    EXPECT_EQ(window.windowTitle(), "Choose a jingle");
    // An empty description brings back the default caption instead of leaving the title bar blank.
    window.setDescription("");
    EXPECT_EQ(window.windowTitle(), "Audio Browser");
}

TEST_F(CartBrowser, ShutDownWhileHiddenReleasesTheStoreAndUser) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.hide();
    window.Unload();
    EXPECT_EQ(window.ctlBrowser->PlayoutAudio(), nullptr);
    EXPECT_EQ(window.ctlBrowser->CurrentUser(), nullptr);
    EXPECT_EQ(window.ctlBrowser->list()->model()->rowCount(), 0);
    // Neither hiding from code nor Unload counts as cancelling. Escape and the close box do.
    EXPECT_FALSE(window.Cancelled);
}

// Cart 7 holds two seconds of a quiet tone, normalised to half of full scale (a gain of 2), with its
// markers set to play the second in the middle.
class CartAudition : public CartBrowser {
protected:
    void SetUp() override {
        // The base must run first, because it creates the store that the import below uses.
        CartBrowser::SetUp();
        WaveSpec quiet;
        quiet.seconds = 2.0;
        quiet.amplitude = 0.25;
        writeWave(home.file("quiet.wav"), quiet);
        // The tone peaks at 0.25 and is to reach 0.5, so the cart gets a gain of 0.5 / 0.25 = 2,
        // which the playing test expects.
        ASSERT_TRUE(store->ImportAudioFile(0, "7", home.file("quiet.wav"), 0, 50));
        // Values such as 0.5 and 1.5 are exact in a float, so the tests can compare them strictly
        // after widening to double. A marker such as 0.1 would not pass that comparison.
        setMarkers(0.5f, 1.5f);
    }

    // Writes straight to the store and tells no window, which lets a test change the markers after
    // the browser has read the cart.
    void setMarkers(float start, float end) {
        HDItem item = store->GetCartItem("7").value();
        item.StartMarker(1) = start;
        item.EndMarker(1) = end;
        ASSERT_EQ(store->SaveCart("7", item), 0);
    }

    // The same button starts and stops, so a second press while a cart plays stops it. A click on
    // a disabled button has no effect.
    static void pressPlay(frmAudioBrowser& window) {
        QTest::mouseClick(window.ctlBrowser->playButton(), Qt::LeftButton);
    }

    // Leaves cart 7 selected and playing. The assertions return from this helper only, so after a
    // failure the calling test still goes on.
    void startPlaying(frmAudioBrowser& window) {
        window.show();
        window.setHDReference("7");
        pressPlay(window);
        ASSERT_TRUE(window.ctlBrowser->Playing());
        ASSERT_TRUE(sound.playing());
    }

    RecordingSoundOutput sound;
    // Records what the user would be asked. The tests that look at it expect it to be empty, since
    // sound problems belong in the status text and not in a dialog.
    ScriptedPrompt prompt;
};

// A start marker beyond the cart's audio would play nothing: it is said beside Play instead.
TEST_F(CartAudition, AStartMarkerBeyondTheAudioIsSaid) {
    // The audio lasts 2.0 seconds, so a start at 2.5 leaves nothing to play. The request must not
    // reach the output at all.
    setMarkers(2.5f, 0.0f);
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("7");
    pressPlay(window);
    EXPECT_TRUE(sound.played().isEmpty());
    EXPECT_FALSE(window.ctlBrowser->Playing());
    EXPECT_EQ(window.ctlBrowser->playStatus()->text(), "The start marker of cart 7 lies beyond its audio");
}

TEST_F(CartAudition, PlaysTheSelectedCartFromItsStartMarkerAtItsGain) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("7");
    QPushButton* play = window.ctlBrowser->playButton();
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(play->text(), "Play");

    pressPlay(window);
    ASSERT_EQ(sound.played().size(), 1);
    // The request is what the browser asked for, and the samples are what came of it. One second
    // at 44100 frames of 4 bytes makes 176400 bytes.
    const RecordingSoundOutput::Event played = sound.played().first();
    EXPECT_EQ(played.request.file, store->GetCartItem("7")->AudioFileName());
    EXPECT_DOUBLE_EQ(played.request.startSeconds, 0.5);
    EXPECT_DOUBLE_EQ(played.request.endSeconds, 1.5);
    EXPECT_NEAR(played.request.gain, 2.0, 0.01);
    // The second between the markers, the quarter-scale tone brought up to half scale.
    EXPECT_EQ(played.pcm.size(), 44100 * 4);
    EXPECT_NEAR(pcmPeak(played.pcm), 0.5, 0.01);
    EXPECT_EQ(window.ctlBrowser->PlayingCart(), "7");
    EXPECT_EQ(play->text(), "Stop");

    pressPlay(window);
    EXPECT_FALSE(window.ctlBrowser->Playing());
    EXPECT_FALSE(sound.playing());
    EXPECT_EQ(sound.events().last().kind, RecordingSoundOutput::Kind::Stopped);
    EXPECT_EQ(play->text(), "Play");
    EXPECT_TRUE(prompt.shown().isEmpty());
}

// The list keeps what it read; the audition takes the cart as the store holds it when Play is pressed.
TEST_F(CartAudition, PlaysTheCartAsTheStoreHoldsItNow) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("7");
    // The markers change after the cart was selected, so the browser has read 0.5 to 1.5 while the
    // store now holds 1.0 to 2.0. Playing has to use the latter.
    setMarkers(1.0f, 2.0f);
    pressPlay(window);
    ASSERT_EQ(sound.played().size(), 1);
    EXPECT_DOUBLE_EQ(sound.played().first().request.startSeconds, 1.0);
    EXPECT_DOUBLE_EQ(sound.played().first().request.endSeconds, 2.0);
}

TEST_F(CartAudition, ACartWithoutAudioHasNothingToPlay) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("3");
    EXPECT_FALSE(window.ctlBrowser->playButton()->isEnabled());
    // Calling Play directly goes past the disabled button, so the method itself must refuse a cart
    // without audio. Not even a stop may reach the output.
    window.ctlBrowser->Play();
    EXPECT_TRUE(sound.events().isEmpty());
    window.setHDReference("12");
    EXPECT_TRUE(window.ctlBrowser->playButton()->isEnabled());
}

TEST_F(CartAudition, StopsWhenAnotherCartIsChosenAndWhenTheBrowserIsHiddenClosedOrShutDown) {
    struct Way {
        const char* name;
        // Takes the owning pointer by reference, so that one of the ways can destroy the window
        // itself.
        std::function<void(std::unique_ptr<frmAudioBrowser>&)> leave;
    };
    const Way ways[] = {
        {"another cart selected", [](auto& window) { window->setHDReference("12"); }},
        {"arrow key to the next cart",
         [](auto& window) { QTest::keyClick(window->ctlBrowser->list(), Qt::Key_Down); }},
        {"cart chosen with Enter",
         [](auto& window) { QTest::keyClick(window->ctlBrowser->list(), Qt::Key_Return); }},
        {"Escape", [](auto& window) { QTest::keyClick(window->ctlBrowser->list(), Qt::Key_Escape); }},
        {"close box", [](auto& window) { window->close(); }},
        {"hidden", [](auto& window) { window->hide(); }},
        {"shut-down", [](auto& window) { window->Unload(); }},
        {"window deleted", [](auto& window) { window.reset(); }},
    };
    for (const Way& way : ways) {
        sound.clear();
        auto window = std::make_unique<frmAudioBrowser>(store.get(), &directory);
        startPlaying(*window);
        way.leave(window);
        EXPECT_FALSE(sound.playing()) << way.name;
        // Exactly one start and one stop. A way that passes through several handlers, such as
        // hiding after a choice, must not stop the sound twice.
        ASSERT_EQ(sound.events().size(), 2) << way.name;
        EXPECT_EQ(sound.events().last().kind, RecordingSoundOutput::Kind::Stopped) << way.name;
        // The pointer is null after the way that deletes the window, where only the recorded
        // events can be checked.
        if (window) {
            EXPECT_FALSE(window->ctlBrowser->Playing()) << way.name;
            EXPECT_EQ(window->ctlBrowser->playButton()->text(), "Play") << way.name;
        }
    }
}

TEST_F(CartAudition, ASoundThatEndsTurnsTheButtonBack) {
    frmAudioBrowser window(store.get(), &directory);
    startPlaying(window);
    // Here the output reports the end by itself, without a press on Stop, and the browser must
    // clear its playing cart in response.
    sound.finishPlaying();
    EXPECT_FALSE(window.ctlBrowser->Playing());
    EXPECT_EQ(window.ctlBrowser->PlayingCart(), "");
    EXPECT_EQ(window.ctlBrowser->playButton()->text(), "Play");
    EXPECT_TRUE(window.ctlBrowser->playButton()->isEnabled());
}

// Without a sound device the status beside the button says so, once, and stays; the browser works on as
// before and nothing asks the user anything.
TEST_F(CartAudition, NoSoundDeviceIsToldOnceAndNothingElseChanges) {
    sound.setDevicePresent(false);
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("7");
    QLabel* status = window.ctlBrowser->playStatus();
    EXPECT_EQ(status->text(), "");
    for (int press = 0; press < 2; ++press) {
        pressPlay(window);
        EXPECT_EQ(status->text(), "No audio device") << press;
        EXPECT_FALSE(window.ctlBrowser->Playing()) << press;
        EXPECT_EQ(window.ctlBrowser->playButton()->text(), "Play") << press;
        EXPECT_TRUE(window.ctlBrowser->playButton()->isEnabled()) << press;
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.HDReference(), "7");
    EXPECT_TRUE(prompt.shown().isEmpty());
    // A missing device concerns every cart, so its message outlasts a change of selection. A
    // message about one cart's audio is cleared by it.
    window.setHDReference("12");
    EXPECT_EQ(status->text(), "No audio device");
    EXPECT_EQ(window.ctlBrowser->list()->model()->rowCount(), 30);

    // A device that comes later is found.
    sound.setDevicePresent(true);
    // Each press tries the device afresh, so an earlier failure is not remembered, and a
    // successful start clears the message.
    pressPlay(window);
    EXPECT_TRUE(window.ctlBrowser->Playing());
    EXPECT_EQ(status->text(), "");
}

// An output that reaches its device away from the window answers later: the button turns to Stop at once,
// and the outcome shows when it comes, as an answer given at once would. A device that does not answer is
// told like a missing one, and stays told until a cart plays.
TEST_F(CartAudition, AnOutcomeThatComesLaterShowsWhenItComes) {
    // The field "garbled" replaces the cart's file with text, "instead" forces an answer in place
    // of the output's own, and "stays" tells whether the status survives selecting another cart.
    struct Case {
        const char* name;
        bool device;
        bool garbled;
        std::optional<SoundStart> instead;
        bool plays;
        const char* status;
        bool stays;
    };
    const Case cases[] = {
        {"plays", true, false, std::nullopt, true, "", false},
        {"no device", false, false, std::nullopt, false, "No audio device", true},
        {"device does not answer", true, false, SoundStart::NoAnswer, false,
         "The sound device does not answer", true},
        {"cannot be decoded", true, true, std::nullopt, false, "The audio of cart 7 cannot be played", false},
    };
    // Kept before the loop spoils the file, so that every case that needs playable audio can write
    // it back, whatever case ran before.
    const QByteArray audio = readFile(store->GetCartItem("7")->AudioFileName());
    sound.holdAnswers(true);
    for (const Case& c : cases) {
        writeFile(store->GetCartItem("7")->AudioFileName(),
                  c.garbled ? QByteArray("no longer audio") : audio);
        sound.setDevicePresent(c.device);
        sound.clear();
        frmAudioBrowser window(store.get(), &directory);
        window.show();
        window.setHDReference("7");
        const uAudioBrowser* browser = window.ctlBrowser;
        pressPlay(window);
        // Until the answer arrives the browser behaves as if playing, even in the cases that will
        // fail, and shows no message yet.
        EXPECT_TRUE(browser->Playing()) << c.name;
        EXPECT_EQ(browser->playButton()->text(), "Stop") << c.name;
        EXPECT_EQ(browser->playStatus()->text(), "") << c.name;

        // With no value given, the answer follows from the device and the file as set up above.
        // Only the case of a silent device supplies one.
        sound.giveAnswers(c.instead);
        EXPECT_EQ(browser->Playing(), c.plays) << c.name;
        EXPECT_EQ(browser->PlayingCart(), c.plays ? "7" : "") << c.name;
        EXPECT_EQ(browser->playButton()->text(), c.plays ? "Stop" : "Play") << c.name;
        EXPECT_TRUE(browser->playButton()->isEnabled()) << c.name;
        EXPECT_EQ(browser->playStatus()->text(), c.status) << c.name;
        EXPECT_TRUE(prompt.shown().isEmpty()) << c.name;

        window.setHDReference("12");
        EXPECT_EQ(browser->playStatus()->text(), c.stays ? c.status : "") << c.name;
    }
}

TEST_F(CartAudition, AudioThatCannotBeDecodedIsToldInTheStatus) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("7");
    // The file is spoilt after the cart was selected, so Play is already enabled and the failure
    // can show only when the button is pressed.
    writeFile(store->GetCartItem("7")->AudioFileName(), "no longer audio");
    pressPlay(window);
    EXPECT_FALSE(window.ctlBrowser->Playing());
    EXPECT_EQ(window.ctlBrowser->playStatus()->text(), "The audio of cart 7 cannot be played");
    EXPECT_TRUE(prompt.shown().isEmpty());
    window.setHDReference("12");
    EXPECT_EQ(window.ctlBrowser->playStatus()->text(), "");
}

// The real output, with a device lookup that hangs as a sound server that takes the connection and never
// answers holds it: the window goes on meanwhile (its timer fires), says beside the button that the device
// does not answer, and once the lookup returns a play is answered as ever.
TEST_F(CartBrowser, ADeviceThatDoesNotAnswerIsToldWhileTheWindowGoesOn) {
    SoundServerAddress nothingThere;
    // The output uses this lookup's finder, so the lookup is declared first and destroyed last.
    // While held, it keeps the finder from returning.
    HeldDeviceLookup lookup(&MultimediaSoundOutput::findDefaultDevice);
    MultimediaSoundOutput output(lookup.finder());
    setSoundOutput(&output);
    // The sound output is shared by the whole program, so it must be reset before the local one
    // goes. The guard is declared after the output and therefore runs before its destruction, and
    // the window, declared later still, is gone by then.
    const auto restore = qScopeGuard([] { setSoundOutput(nullptr); });
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("12");
    const uAudioBrowser* browser = window.ctlBrowser;
    int ticksWhileHeld = 0;
    QTimer ticker;
    // A tick adds 1 only if the lookup has been entered and is still held. Ticks before the press
    // add nothing, so a count above 0 proves that the event loop ran during the hang.
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { ticksWhileHeld += lookup.held() && lookup.entered() > 0; });
    ticker.start(10);

    QTest::mouseClick(browser->playButton(), Qt::LeftButton);
    EXPECT_EQ(browser->playButton()->text(), "Stop");
    EXPECT_TRUE(QTest::qWaitFor(
        [browser] { return browser->playStatus()->text() == "The sound device does not answer"; }, 10000));
    EXPECT_GT(ticksWhileHeld, 0);
    EXPECT_FALSE(browser->Playing());
    EXPECT_EQ(browser->playButton()->text(), "Play");

    // Once released, the lookup can deliver its real result. The second press then reports that no
    // device was found, which differs from the earlier text about no answer and shows that the
    // output recovered.
    lookup.letGo();
    QTest::mouseClick(browser->playButton(), Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([browser] { return browser->playStatus()->text() == "No audio device"; }, 10000));
    EXPECT_EQ(browser->playButton()->text(), "Play");
}

} // namespace
} // namespace cf::test
