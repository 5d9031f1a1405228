#include "dialogs/audiobrowser.h"
#include "dialogs/cartbrowser.h"
#include "dialogs/sizelimiter.h"
#include "platform/store/trackvaultstore.h"
#include "platform/ui/twips.h"
#include "support/fakedirectory.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// The directory's part the browser needs: who is logged in and what they may edit (the even carts).
class OneUserDirectory : public FakeDirectory {
public:
    OneUserDirectory() {
        user = std::make_shared<FakeUser>([](int cart) { return cart % 2 == 0; });
    }
};

class CartBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        TrackvaultStore::Options options;
        options.maxCart = 30;
        store = std::make_unique<TrackvaultStore>(home.file("store"), std::move(options));
        name("3", "Morning Jingle", "Station");
        name("12", "Traffic bed", "Imaging");
        name("20", "News intro", "Newsroom");
        WaveSpec shape;
        shape.seconds = 2.0;
        writeFile(home.file("bed.wav"), makeWave(shape));
        ASSERT_TRUE(store->ImportAudioFile(0, "12", home.file("bed.wav"), 0, -1));
    }

    void name(const QString& cart, const QString& title, const QString& artist) {
        HDItem item = store->GetCartItem(cart).value();
        item.Title = title;
        item.Artist(1) = artist;
        ASSERT_EQ(store->SaveCart(cart, item), 0);
    }

    static QString cell(const uAudioBrowser* browser, int row, int column) {
        return browser->list()->model()->index(row, column).data().toString();
    }

    TempHome home;
    std::unique_ptr<TrackvaultStore> store;
    OneUserDirectory directory;
};

TEST_F(CartBrowser, FirstOpensAtItsDesignSizeInCompactMode) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Audio Browser");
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
    const auto activate = [](QWidget& target) {
        target.activateWindow();
        return QTest::qWaitFor([&target] { return QApplication::activeWindow() == &target; });
    };
    QWidget mainWindow;
    mainWindow.show();
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    ASSERT_TRUE(activate(window));
    const uAudioBrowser* browser = window.ctlBrowser;
    EXPECT_EQ(cell(browser, 4, CartListModel::ColumnTitle), "");

    ASSERT_TRUE(activate(mainWindow));
    name("5", "Imported meanwhile", "Desk");
    EXPECT_EQ(cell(browser, 4, CartListModel::ColumnTitle), "") << "what was read stays until activated";
    ASSERT_TRUE(activate(window));
    EXPECT_EQ(cell(browser, 4, CartListModel::ColumnTitle), "Imported meanwhile");
}

// At its first size the list gives the title the room: the number and length what they need, the title
// twice the artist's share.
TEST_F(CartBrowser, TheTitleColumnHasTheRoomAtTheFirstSize) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    QApplication::processEvents();
    const QTableView* list = window.ctlBrowser->list();
    const int cart = list->columnWidth(CartListModel::ColumnCart);
    const int title = list->columnWidth(CartListModel::ColumnTitle);
    const int artist = list->columnWidth(CartListModel::ColumnArtist);
    const int length = list->columnWidth(CartListModel::ColumnLength);
    EXPECT_GE(cart, list->fontMetrics().horizontalAdvance("99999"));
    EXPECT_GE(length, list->fontMetrics().horizontalAdvance("000:00.0"));
    EXPECT_GE(title, list->viewport()->width() * 4 / 10) << title << " of " << list->viewport()->width();
    EXPECT_GE(title + 2, 2 * artist);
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
    struct Case {
        short mode;
        int minWidth, maxWidth, minHeight, maxHeight;
    };
    for (const Case& c : {Case{1, 10950, 10950, 9000, 9000}, Case{2, 5610, 90000, 7060, 7060},
                          Case{3, 5610, 90000, 2000, 90000}, Case{1, 10950, 10950, 9000, 9000}}) {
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
    window.resize(200, 200);
    EXPECT_EQ(window.size(), QSize(twipsToPixels(10950), twipsToPixels(9000)));
    // Back to compact: free across, the height fixed.
    window.ctlBrowser->setMode(2);
    EXPECT_EQ(window.height(), twipsToPixels(7060));
    window.resize(900, 900);
    EXPECT_EQ(window.size(), QSize(900, twipsToPixels(7060)));
}

TEST_F(CartBrowser, UserPicksTheModeInTheViewList) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    QSignalSpy modes(window.ctlBrowser, &uAudioBrowser::ModeChanged);
    QComboBox* list = window.ctlBrowser->modeList();
    list->setCurrentIndex(list->findData(1));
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
    EXPECT_EQ(cell(browser, 2, CartListModel::ColumnLength), "");
    EXPECT_EQ(cell(browser, 11, CartListModel::ColumnLength), "0:02.0");
    EXPECT_EQ(cell(browser, 29, CartListModel::ColumnCart), "30");
    EXPECT_EQ(cell(browser, 29, CartListModel::ColumnTitle), "");
    EXPECT_EQ(window.HDReference(), "1");
}

TEST_F(CartBrowser, SelectsTheCartAskedForAndNothingForNoCart) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("20");
    EXPECT_EQ(window.HDReference(), "20");
    EXPECT_EQ(window.ctlBrowser->list()->currentIndex().row(), 19);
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
    EXPECT_FALSE(window.Cancelled);
    QSignalSpy chosen(window.ctlBrowser, &uAudioBrowser::ItemChosen);
    window.setHDReference("12");
    QTest::keyClick(window.ctlBrowser->list(), Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Cancelled);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), "12");
    EXPECT_EQ(window.HDReference(), "12");
}

TEST_F(CartBrowser, DoubleClickChoosesTheCart) {
    frmAudioBrowser window(store.get(), &directory);
    window.show();
    window.setHDReference("3");
    QTableView* list = window.ctlBrowser->list();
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
    options.maxCart = 20000;
    TrackvaultStore big(home.file("big"), std::move(options));
    frmAudioBrowser window(&big, &directory);
    window.show();
    window.setHDReference("7");
    uAudioBrowser* browser = window.ctlBrowser;
    browser->Find("nothing holds this");
    QCoreApplication::processEvents();
    ASSERT_TRUE(browser->Busy());
    window.close();
    EXPECT_FALSE(browser->Busy());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Cancelled);

    window.show();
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
    for (const Case& c : {Case{"jingle", "3"}, Case{"NEWSROOM", "20"}, Case{"e", "20"}}) {
        browser->Find(c.text);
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
    withUser.ctlBrowser->setMode(1);
    withUser.show();
    withUser.setHDReference("12");
    EXPECT_TRUE(withUser.ctlBrowser->details()->text().contains("presenter may edit this cart"));
    withUser.setHDReference("3");
    EXPECT_TRUE(withUser.ctlBrowser->details()->text().contains("presenter may not edit this cart"));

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
    EXPECT_EQ(cell(window.ctlBrowser, 4, CartListModel::ColumnTitle), "Imported meanwhile");
}

TEST_F(CartBrowser, DescriptionIsTheCaption) {
    frmAudioBrowser window(store.get(), &directory);
    window.setDescription("Choose a jingle");
    EXPECT_EQ(window.Description(), "Choose a jingle");
    EXPECT_EQ(window.windowTitle(), "Choose a jingle");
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
    EXPECT_FALSE(window.Cancelled);
}

} // namespace
} // namespace cf::test
