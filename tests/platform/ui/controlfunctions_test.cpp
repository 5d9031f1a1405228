/*
 * Exercises the shared control helper on real widgets: selecting text, enabling with a matching
 * background, finding combo entries by data and converting OLE colours. Expected colours come from
 * the application palette where possible, so the tests do not depend on the desktop theme.
 */
#include "platform/ui/controlfunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QTextEdit>
#include <gtest/gtest.h>

using cf::ControlFunctions;

namespace {

ControlFunctions& controls() {
    return ControlFunctions::Instance();
}

} // namespace

TEST(ControlFunctions, SelectAllTextSelectsTheWholeText) {
    QLineEdit line("Cart 123");
    controls().SelectAllText(&line);
    EXPECT_EQ(line.selectedText(), "Cart 123");

    QTextEdit text;
    text.setPlainText("two\nlines");
    controls().SelectAllText(&text);
    // Qt reports a line break within a text edit's selection as a paragraph separator, not as a
    // newline.
    EXPECT_EQ(text.textCursor().selectedText(), QString("two") + QChar::ParagraphSeparator + "lines");

    // Null is accepted and ignored; the call only has to return.
    controls().SelectAllText(nullptr);
}

TEST(ControlFunctions, EnableTextControlSwitchesStateAndBackground) {
    QLineEdit box;
    const QPalette application = QApplication::palette();

    controls().EnableTextControl(&box, false);
    EXPECT_FALSE(box.isEnabled());
    // The greyed box takes the button colour as its background.
    EXPECT_EQ(box.palette().color(QPalette::Disabled, QPalette::Base),
              application.color(QPalette::Active, QPalette::Button));

    controls().EnableTextControl(&box, true);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::Base),
              application.color(QPalette::Active, QPalette::Base));

    controls().EnableTextControl(nullptr, true);
}

TEST(ControlFunctions, FindComboItemDataFindsTheEntryCarryingTheValue) {
    QComboBox list;
    list.addItem("<Detect from Imported File>", -1);
    list.addItem("Music", 5);
    // Stored as a 64-bit number but searched for as an int, so the comparison must go by value.
    list.addItem("Jingles", QVariant::fromValue<qlonglong>(20));
    list.addItem("No data");
    list.addItem("Music again", 5);

    EXPECT_EQ(controls().FindComboItemData(&list, 5), 1) << "the first entry that carries it";
    EXPECT_EQ(controls().FindComboItemData(&list, 20), 2);
    EXPECT_EQ(controls().FindComboItemData(&list, -1), 0);
    // Here -1 means not found, while above it was a value that was found at row 0.
    EXPECT_EQ(controls().FindComboItemData(&list, 7), -1);
    EXPECT_EQ(controls().FindComboItemData(nullptr, 5), -1);
}

TEST(ControlFunctions, OleColoursBecomeQtColours) {
    // The low byte is red: 0x00332211 gives red 0x11, green 0x22, blue 0x33. With the high bit
    // set, the low byte is a system colour index instead.
    EXPECT_EQ(controls().ToQColor(0x00332211), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(controls().ToQColor(0x80000012),
              QApplication::palette().color(QPalette::Active, QPalette::ButtonText));
    EXPECT_EQ(controls().ToQColor(0x8000000F),
              QApplication::palette().color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(controls().ToQColor(0x80000018), QColor(0xFF, 0xFF, 0xE1))
        << "tooltip background, from the fixed palette";
}
