// The values of the group editor's boxes: from Importer.ini into the box and back, and what a paste may put
// in.

#include "dialogs/dialogtestsupport.h"
#include "editortestsupport.h"
#include "engine/importer.h"
#include "platform/settings/inifile.h"
#include "ui/windoweditors.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

namespace cf::test {
namespace {

QLineEdit* box(QWidget* e, const char* name) {
    return control<QLineEdit>(e, name);
}

// The millisecond keys of one group as a file holds them, and how the editor shows them.
struct ValuesCase {
    const char* name;
    QStringList keys;       // "Key=value" lines of the group's section
    const char* introStart; // the boxes' texts
    const char* introEnd;
    const char* extro;
};

class ValuesThroughTheEditor : public GroupEditorTest, public ::testing::WithParamInterface<ValuesCase> {};

// The file read, the editor opened and confirmed unchanged, the file written: every value comes back as it
// was, to the millisecond, and the boxes keep their masks.
TEST_P(ValuesThroughTheEditor, ComeBackIntoTheFileExactly) {
    const ValuesCase& c = GetParam();
    const QString file = home.file("Importer.ini");
    const QStringList section =
        QStringList{"Directory=" + dropFolder(), "StartHDRef=1", "EndHDRef=10"} + c.keys;
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(("[General]\nNumberGroups=1\n[Group1]\nName=News\n" + section.join('\n') + '\n').toUtf8());
    out.close();
    WindowEditors editors(services());
    cImporter importer(store.get(), home.path(), &editors);
    ASSERT_TRUE(importer.ReadSettings("Profile1"));

    bool seen = false;
    whenShown<frmGroupDetails>([&](frmGroupDetails* e) {
        ASSERT_NE(e, nullptr);
        seen = true;
        for (auto [name, text] : {std::pair{"mtxtIntroStart", c.introStart},
                                  std::pair{"mtxtIntroEnd", c.introEnd}, std::pair{"mtxtExtro", c.extro}}) {
            EXPECT_EQ(box(e, name)->text(), text) << name;
            EXPECT_FALSE(box(e, name)->inputMask().isEmpty()) << name;
        }
        click(e, "cmdOK");
        EXPECT_FALSE(e->isVisible())
            << (prompts.shown().isEmpty() ? QString() : prompts.shown().last().text).toStdString();
    });
    ASSERT_TRUE(importer.DisplayGroup(1));
    EXPECT_TRUE(seen);

    const IniFile written(file);
    for (const QString& line : c.keys) {
        const QString key = line.section('=', 0, 0);
        EXPECT_EQ(written.value("Group1", key), line.section('=', 1)) << key.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, ValuesThroughTheEditor,
    ::testing::Values(ValuesCase{"NoneAndTheFirstMillisecond",
                                 {"OverrideIntroEndMS=1", "OverrideExtroMS=0", "OverrideExtroType=1"},
                                 "00:00:00.00",
                                 "00:00:00.00",
                                 "00:00:00.00"},
                      ValuesCase{"TheLastMillisecondBelowAHundredHours",
                                 {"OverrideIntroStartMS=359999999", "OverrideIntroEndMS=359999990",
                                  "OverrideExtroMS=359999999", "OverrideExtroType=1"},
                                 "99:59:59.99",
                                 "99:59:59.99",
                                 "99:59:59.99"},
                      // Past the 24 bits that a single-precision number holds to the millisecond.
                      ValuesCase{"MillisecondsPastWhatSinglePrecisionHolds",
                                 {"OverrideIntroStartMS=16777217", "OverrideIntroEndMS=123456789",
                                  "OverrideExtroMS=98765432", "OverrideExtroType=1"},
                                 "04:39:37.21",
                                 "34:17:36.78",
                                 "27:26:05.43"},
                      ValuesCase{"RelativeExtroOfFiveDigits",
                                 {"OverrideExtroMS=99999", "OverrideExtroType=2"},
                                 "00:00:00.00",
                                 "00:00:00.00",
                                 "00:00:00.00"},
                      ValuesCase{"RelativeExtroLongerThanTheBoxTypes",
                                 {"OverrideExtroMS=359999999", "OverrideExtroType=2"},
                                 "00:00:00.00",
                                 "00:00:00.00",
                                 "00:00:00.00"},
                      // The extro the store finds keeps the value it had.
                      ValuesCase{"AutomaticExtroKeepsItsValue",
                                 {"OverrideExtroMS=4321", "OverrideExtroType=3"},
                                 "00:00:00.00",
                                 "00:00:00.00",
                                 "00:00:00.00"}),
    [](const ::testing::TestParamInfo<ValuesCase>& info) { return std::string(info.param.name); });

// Pasted text goes through the digit filter as typed text does, by the keyboard or the context menu.
struct PasteCase {
    const char* name;
    const char* box;
    QString pasted;
    QString shown;
};

class PastedIntoADigitBox : public GroupEditorTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PastedIntoADigitBox, KeepsOnlyWhatTypingWould) {
    const PasteCase& c = GetParam();
    cImporterGroup group = validFolderGroup();
    group.OverrideExtroType = cImporterGroup::ExtroRelative;
    group.OverrideExtro = 2.5;
    QString stored;
    ASSERT_TRUE(edit(group, [&](frmGroupDetails& e) {
        QLineEdit* target = box(&e, c.box);
        QGuiApplication::clipboard()->setText(c.pasted);
        target->setFocus();
        target->selectAll();
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(target->text(), c.shown);
        // From the context menu, into an empty box.
        target->clear();
        target->paste();
        EXPECT_EQ(target->text(), c.shown);
        click(&e, "cmdOK");
    }));
    if (QByteArray(c.box) == "txtExtroRelative")
        EXPECT_EQ(group.OverrideExtro, c.shown.toDouble() / 1000);
    else
        EXPECT_EQ(group.StartHDRef, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, PastedIntoADigitBox,
    ::testing::Values(PasteCase{"ExtroInScientificNotation", "txtExtroRelative", "1e308", "1308"},
                      PasteCase{"ExtroOfNinetyNineDigits", "txtExtroRelative", "9e99", "999"},
                      PasteCase{"NegativeExtro", "txtExtroRelative", "-5", "5"},
                      PasteCase{"ExtroWithALeadingBlank", "txtExtroRelative", " 12", "12"},
                      PasteCase{"StartCartWithASign", "txtStartCart", "+150", "150"}),
    [](const ::testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

// What a paste brings into the middle of a box is filtered; what the box held stays as it was.
TEST_F(GroupEditorTest, APasteIntoTheMiddleOfADigitBoxKeepsItsDigits) {
    cImporterGroup group = validFolderGroup();
    ASSERT_TRUE(edit(group, [](frmGroupDetails& e) {
        QLineEdit* end = box(&e, "txtEndCart");
        end->setText("29");
        end->setCursorPosition(1);
        QGuiApplication::clipboard()->setText(" -0a,0");
        end->paste();
        EXPECT_EQ(end->text(), "2009");
        EXPECT_EQ(end->cursorPosition(), 3);
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(group.EndHDRef, "2009");
}

} // namespace
} // namespace cf::test
