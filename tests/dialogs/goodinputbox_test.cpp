/*
 * Checks the input box in two ways. Tests of the GoodInputBox call queue a step with whenShown
 * first, because the call does not return until the box has been left; the step then types, reads
 * and confirms from inside the call's event loop. What it sees is copied into local variables and
 * compared once the call is back, together with the returned cancel flag and the result text.
 * Tests of frmGoodInputBox create the form directly, choose a mode through its Return flags, show
 * it, press its buttons through their handlers and read the outcome from Tag and Cancelled.
 */
#include "dialogs/goodinputbox.h"
#include "dialogtestsupport.h"
#include "platform/ui/twips.h"
#include "support/casename.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// Types into the box and leaves it by the given way.
enum class Leave { OkButton, CancelButton, CloseBox, EscapeKey, EnterKey };

// Queues the work and returns at once, so it has to come before the call that shows the box. Both
// arguments are captured by value because the step runs after this function has ended.
void typeAndLeave(const QString& typed, Leave leave) {
    whenShown<frmGoodInputBox>([typed, leave](frmGoodInputBox* box) {
        ASSERT_NE(box, nullptr);
        // Removes the default text first. With nothing typed, the default "123" would otherwise
        // stay and be returned by the OkButton case that expects an empty result.
        box->Text1->clear();
        QTest::keyClicks(box->Text1, typed);
        switch (leave) {
        case Leave::OkButton:
            QTest::mouseClick(box->cmdOk, Qt::LeftButton);
            break;
        case Leave::CancelButton:
            QTest::mouseClick(box->cmdCancel, Qt::LeftButton);
            break;
        case Leave::CloseBox:
            box->close();
            break;
        case Leave::EscapeKey:
            QTest::keyClick(box->Text1, Qt::Key_Escape);
            break;
        case Leave::EnterKey:
            QTest::keyClick(box->Text1, Qt::Key_Return);
            break;
        }
    });
}

// One way out of the box with what the call must answer. The flag and the text are separate
// because an empty result occurs in both outcomes: confirmed with nothing typed, and cancelled.
struct LeaveCase {
    Leave leave;
    QString typed;
    bool cancelled;
    QString result;
};

class GoodInputBoxLeaving : public ::testing::TestWithParam<LeaveCase> {};

// Takes the same way out of a modal and a modeless box, since both must give the same answer.
TEST_P(GoodInputBoxLeaving, AnswersAsTheWayOut) {
    const LeaveCase& c = GetParam();
    for (const bool modal : {true, false}) {
        typeAndLeave(c.typed, c.leave);
        // A start value no case expects. It shows that a cancelled call empties the result: were
        // it left untouched, "stale" would remain and the comparison would fail.
        QString result = QStringLiteral("stale");
        // The call returns true for cancelled and false for confirmed.
        EXPECT_EQ(GoodInputBox("Cart number?", "Support", "123", 0, result, nullptr, {}, modal), c.cancelled)
            << "modal " << modal;
        EXPECT_EQ(result, c.result) << "modal " << modal;
    }
}

// The array is indexed by the enum's value, so its order must follow Leave: EnterKey is 4 and
// picks the fifth entry. The typed text is appended because two cases share OkButton and differ
// just in having "4711" or nothing typed.
QString leaveName(const LeaveCase& c) {
    static const char* const ways[] = {"OkButton", "CancelButton", "CloseBox", "EscapeKey", "EnterKey"};
    return QString::fromLatin1(ways[static_cast<int>(c.leave)]) + ' ' + c.typed;
}

INSTANTIATE_TEST_SUITE_P(Ways, GoodInputBoxLeaving,
                         ::testing::Values(LeaveCase{Leave::OkButton, "4711", false, "4711"},
                                           LeaveCase{Leave::EnterKey, "4712", false, "4712"},
                                           LeaveCase{Leave::OkButton, "", false, ""},
                                           LeaveCase{Leave::CancelButton, "4711", true, ""},
                                           LeaveCase{Leave::CloseBox, "4711", true, ""},
                                           LeaveCase{Leave::EscapeKey, "4711", true, ""}),
                         cf::test::NamedBy<LeaveCase>(leaveName));

TEST(GoodInputBox, ShowsTrimmedTitleAndPromptAsPlainTextAndTheDefaultSelected) {
    QString title, prompt, selected;
    // Starts at a format the test does not expect, so that PlainText at the end must have been
    // read from the label.
    Qt::TextFormat format = Qt::RichText;
    whenShown<frmGoodInputBox>([&](frmGoodInputBox* box) {
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        prompt = box->lblCaption->text();
        format = box->lblCaption->textFormat();
        selected = box->Text1->selectedText();
        EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(box->isModal());
        box->cmdOk_Click();
    });
    QString result;
    EXPECT_FALSE(GoodInputBox("  <b>Which cart?</b>  ", "  Title  ", "default", 0, result));
    EXPECT_EQ(title, "Title");
    EXPECT_EQ(prompt, "<b>Which cart?</b>");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(selected, "default");
    EXPECT_EQ(result, "default");
}

// The limit applies to what is typed, not to the default. With a limit of 5, the 8 characters of
// "12345678" are shown whole, and after three deletions exactly 5 remain, so "ABC" is refused and
// "12345" comes back.
TEST(GoodInputBox, MaximumLengthLimitsTypingButNotTheDefaultText) {
    QString shown;
    whenShown<frmGoodInputBox>([&](frmGoodInputBox* box) {
        ASSERT_NE(box, nullptr);
        shown = box->Text1->text();
        // The default text arrives selected. Moving to the end drops the selection; otherwise the
        // first Backspace would delete the whole text instead of one character.
        QTest::keyClick(box->Text1, Qt::Key_End);
        QTest::keyClicks(box->Text1, "xyz");            // refused: the text is already over the limit
        QTest::keyClick(box->Text1, Qt::Key_Backspace); // 7 characters left
        QTest::keyClick(box->Text1, Qt::Key_Backspace); // 6
        QTest::keyClick(box->Text1, Qt::Key_Backspace); // 5
        QTest::keyClicks(box->Text1, "ABC");            // only 5 may be held now
        box->cmdOk_Click();
    });
    QString result;
    EXPECT_FALSE(GoodInputBox("Prompt", "Title", "12345678", 5, result));
    EXPECT_EQ(shown, "12345678");
    EXPECT_EQ(result, "12345");

    // A limit of 0 means no limit: the 300 typed characters come back complete.
    whenShown<frmGoodInputBox>([](frmGoodInputBox* box) {
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box->Text1, QString(300, QLatin1Char('a')));
        box->cmdOk_Click();
    });
    EXPECT_FALSE(GoodInputBox("Prompt", "Title", "", 0, result));
    EXPECT_EQ(result.size(), 300);

    // Typing into an empty box stops at the limit: of "abcdef" the first 3 characters are kept.
    whenShown<frmGoodInputBox>([](frmGoodInputBox* box) {
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box->Text1, "abcdef");
        box->cmdOk_Click();
    });
    EXPECT_FALSE(GoodInputBox("Prompt", "Title", "", 3, result));
    EXPECT_EQ(result, "abc");
}

// An argument of "*#" masks with '*' and ignores the rest. An empty argument leaves the text
// readable and gives a null mask character. The result is the real text in either case, as masking
// affects the display alone.
TEST(GoodInputBox, MasksWithTheFirstPasswordCharacterOnly) {
    struct Case {
        QString argument;
        QLineEdit::EchoMode echo;
        QChar mask;
    };
    for (const Case& c :
         {Case{"*#", QLineEdit::Password, QLatin1Char('*')}, Case{"#", QLineEdit::Password, QLatin1Char('#')},
          Case{"", QLineEdit::Normal, QChar()}}) {
        // Neither start value is expected by a case, so a step that failed to read the box would
        // be noticed.
        QLineEdit::EchoMode echo = QLineEdit::NoEcho;
        QChar mask = QLatin1Char('?');
        whenShown<frmGoodInputBox>([&](frmGoodInputBox* box) {
            ASSERT_NE(box, nullptr);
            echo = box->Text1->echoMode();
            mask = box->PasswordChar();
            box->cmdOk_Click();
        });
        QString result;
        GoodInputBox("Password", "Title", "secret", 0, result, nullptr, c.argument);
        EXPECT_EQ(echo, c.echo) << c.argument.toStdString();
        EXPECT_EQ(mask, c.mask) << c.argument.toStdString();
        EXPECT_EQ(result, "secret");
    }
}

// Icons are compared by cacheKey because QIcon has no equality operator. The cases run in order of
// precedence: the given icon wins over the owner's, the owner's is used when none is given, and
// with no owner, or an owner without an icon of its own, the application's icon remains.
TEST(GoodInputBox, TakesTheGivenIconElseTheOwnersElseKeepsItsOwn) {
    QPixmap red(16, 16), blue(16, 16);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QIcon given(red), ownerIcon(blue);
    QWidget owner;
    owner.setWindowIcon(ownerIcon);
    owner.show();
    QWidget plainOwner;

    struct Case {
        QWidget* owner;
        QIcon icon;
        qint64 expected;
    };
    const qint64 ownDefault = QApplication::windowIcon().cacheKey();
    for (const Case& c : {Case{&owner, given, given.cacheKey()}, Case{&owner, QIcon(), ownerIcon.cacheKey()},
                          Case{nullptr, QIcon(), ownDefault}, Case{&plainOwner, QIcon(), ownDefault}}) {
        // A null icon has the key 0, so -1 cannot be mistaken for an icon that was read.
        qint64 shown = -1;
        whenShown<frmGoodInputBox>([&](frmGoodInputBox* box) {
            ASSERT_NE(box, nullptr);
            shown = box->windowIcon().cacheKey();
            box->cmdOk_Click();
        });
        QString result;
        GoodInputBox("Prompt", "Title", "", 0, result, c.owner, {}, true, {}, c.icon);
        EXPECT_EQ(shown, c.expected);
    }
}

TEST(GoodInputBox, TakesTheBackColourAsColourOrOleValue) {
    // An OLE colour stores its bytes as blue, green, red from high to low. In 0x0000FFFF blue is
    // 00 and green and red are FF, which is yellow, the same as the QColor passed in the first
    // round.
    for (const QVariant& colour : {QVariant(QColor(Qt::yellow)), QVariant(0x0000FFFFu)}) {
        QColor shown;
        whenShown<frmGoodInputBox>([&](frmGoodInputBox* box) {
            ASSERT_NE(box, nullptr);
            shown = box->palette().color(QPalette::Window);
            box->cmdOk_Click();
        });
        QString result;
        GoodInputBox("Prompt", "Title", "", 0, result, nullptr, {}, true, colour);
        EXPECT_EQ(shown, QColor(Qt::yellow));
    }
}

TEST(GoodInputBox, ModelessLetsOtherWindowsRunAndBringsTheOwnerBack) {
    QWidget owner;
    owner.show();
    bool modal = true;
    whenShown<frmGoodInputBox>([&](frmGoodInputBox* box) {
        ASSERT_NE(box, nullptr);
        modal = box->isModal();
        // Hidden while the box is open, so that a visible owner at the end proves the call brought
        // it back. This step leaves the box open; the timer below confirms it.
        owner.hide();
    });
    // Another window's timer keeps running while the call waits; here it is what confirms the box.
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] {
        // True once, on the 20th tick, about 200 ms after the start. Later ticks just count.
        if (++ticks == 20) {
            if (frmGoodInputBox* box = visibleWindow<frmGoodInputBox>())
                box->cmdOk_Click();
        }
    });
    other.start(10);
    QString result;
    EXPECT_FALSE(GoodInputBox("Prompt", "Title", "text", 0, result, &owner, {}, false));
    EXPECT_FALSE(modal);
    EXPECT_GE(ticks, 20);
    EXPECT_TRUE(owner.isVisible());
    EXPECT_EQ(result, "text");
}

// The form's other modes, used directly.
TEST(frmGoodInputBox, StartsInTextModeAndCancelledUntilConfirmed) {
    // A new form counts as cancelled before anything happens, so closing it without confirming
    // needs no extra step to be reported as a cancel.
    frmGoodInputBox box;
    EXPECT_TRUE(box.ReturnText);
    EXPECT_EQ(box.CancelL(), "1");
    EXPECT_TRUE(box.Cancelled());
    box.show();
    box.close();
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(box.Cancelled());
}

TEST(frmGoodInputBox, MultiListGivesSelectedPositionsFromOne) {
    frmGoodInputBox box;
    box.ReturnMultiList = true;
    box.listMulti->addItems({"a", "b", "c", "d"});
    box.show();
    EXPECT_TRUE(box.listMulti->isVisible());
    EXPECT_FALSE(box.Text1->isVisible());
    // Rows count from 0 but the Tag counts from 1: rows 0 and 2 give "1,3".
    box.listMulti->item(0)->setSelected(true);
    box.listMulti->item(2)->setSelected(true);
    box.cmdOk_Click();
    EXPECT_EQ(box.Tag(), "1,3");
    EXPECT_FALSE(box.Cancelled());

    // Showing the same form again and confirming with nothing selected must replace the earlier
    // "1,3" by an empty Tag.
    box.listMulti->clearSelection();
    box.show();
    box.cmdOk_Click();
    EXPECT_EQ(box.Tag(), "");
}

// The items are added as zulu, alpha, mike and stand in the list as alpha, mike, zulu. With mike
// left out, the Tag is "1,26", the values stored under UserRole in list order; the order of adding
// would give "26,1".
TEST(frmGoodInputBox, SortedMultiListGivesItemValuesInListOrder) {
    frmGoodInputBox box;
    box.ReturnSortedMultiList = true;
    for (const auto& [text, value] : {std::pair{"zulu", 26}, std::pair{"alpha", 1}, std::pair{"mike", 13}}) {
        auto* item = new QListWidgetItem(QString::fromLatin1(text), box.listMultiSorted);
        item->setData(Qt::UserRole, value);
    }
    box.show();
    // Selects by text because sorting makes the rows differ from the order in which the items were
    // added.
    for (int row = 0; row < box.listMultiSorted->count(); ++row)
        box.listMultiSorted->item(row)->setSelected(box.listMultiSorted->item(row)->text() != "mike");
    box.cmdOk_Click();
    EXPECT_EQ(box.Tag(), "1,26");
}

TEST(frmGoodInputBox, SingleChoiceListGivesThePositionAndDoubleClickConfirms) {
    frmGoodInputBox box;
    box.ReturnMultiListNonSel = true;
    box.listMultiNonSel->addItems({"a", "b", "c"});
    box.show();
    // Confirming with no row chosen gives "0", which cannot clash with a position because those
    // start at 1.
    box.cmdOk_Click();
    EXPECT_EQ(box.Tag(), "0");

    box.show();
    box.listMultiNonSel->setCurrentRow(1);
    // Emits the list's signal directly, which tests the connection without needing the item's
    // place on screen. Row 1 gives "2".
    Q_EMIT box.listMultiNonSel->itemDoubleClicked(box.listMultiNonSel->item(1));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Tag(), "2");
}

TEST(frmGoodInputBox, CombosGiveTheirTextAndCancelEmptiesTheTag) {
    frmGoodInputBox box;
    box.ReturnCombo = true;
    box.comboCombo->addItems({"one", "two"});
    box.show();
    // The typed text is not among the items, so the Tag must come from the edit field rather than
    // from the chosen entry.
    box.comboCombo->setEditText("typed");
    box.cmdOk_Click();
    EXPECT_EQ(box.Tag(), "typed");
    box.show();
    // The Tag still holds "typed" from the confirmed round, so the cancel has to empty it.
    box.cmdCancel_Click();
    EXPECT_EQ(box.Tag(), "");
    EXPECT_TRUE(box.Cancelled());

    // Leaves the previous mode before the next is chosen, since each mode has a flag of its own
    // and setting one here does not show that the other is cleared.
    box.ResetToTextMode();
    box.ReturnList = true;
    box.comboList->addItems({"first", "second"});
    box.comboList->setCurrentIndex(1);
    box.show();
    box.cmdOk_Click();
    EXPECT_EQ(box.Tag(), "second");
}

// Resetting has to undo the flag, the items and, at the next show, the choice of visible input.
TEST(frmGoodInputBox, ResetReturnsToTextModeWithTheCombosEmptied) {
    frmGoodInputBox box;
    box.ReturnSortedList = true;
    box.comboSortedList->addItems({"b", "a"});
    box.ResetToTextMode();
    EXPECT_TRUE(box.ReturnText);
    EXPECT_FALSE(box.ReturnSortedList);
    EXPECT_EQ(box.comboSortedList->count(), 0);
    box.show();
    EXPECT_TRUE(box.Text1->isVisible());
    EXPECT_FALSE(box.comboSortedList->isVisible());
}

// The label's height depends on how its text wraps, so positions are checked relative to the
// control above. QRect::bottom() is the last row inside the rectangle, hence the + 1: a label at y
// 0 with height 30 has bottom 29, and the next control starts at 30 plus the gap. The gap of 120
// twips is 1/12 inch, or 8 pixels at 96 dpi.
TEST(frmGoodInputBox, LaysTheButtonsOutBelowTheInputWithAGapBelowThem) {
    frmGoodInputBox box;
    box.lblCaption->setText(
        "A prompt long enough to wrap onto a second line of the box, and then some more.");
    box.show();
    const int gap = twipsToPixels(120);
    EXPECT_EQ(box.Text1->y(), box.lblCaption->geometry().bottom() + 1 + gap);
    EXPECT_EQ(box.cmdOk->y(), box.Text1->geometry().bottom() + 1 + gap);
    EXPECT_EQ(box.height(), box.cmdOk->geometry().bottom() + 1 + gap);
    EXPECT_LT(box.cmdCancel->x(), box.cmdOk->x());
}

} // namespace
} // namespace cf::test
