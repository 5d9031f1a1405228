/*
 * Checks the preview window from opening a file or a text through refreshing, saving and printing
 * to closing. Windows get their services from a FakeDesk, whose functions read its fields at the
 * moment they are called, so a test sets a field, presses a toolbar button and then looks at the
 * files written, the prompts shown and what the desk recorded. Modeless windows are returned to
 * the test and driven directly; a modal one is driven by a step queued with whenShown, as its call
 * returns after the window has closed. Two tests drop the save service to work on the standard
 * file dialog instead.
 */
#include "dialogs/printpreview.h"
#include "dialogs/richtext.h"
#include "dialogtestsupport.h"
#include "support/casename.h"
#include "support/scriptedprompt.h"
#include "support/tabvisits.h"
#include "support/temphome.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// Services that never open a real dialog: the print dialog's choice and the save file are the test's.
struct FakeDesk {
    // Whether a printer counts as installed, which decides if the print button is enabled.
    bool printers = true;
    // The answer the print dialog is to give.
    PrintChoice choice = PrintChoice::All;
    // The file that printing writes to; it has to be set before the print button is pressed.
    QString pdfFile;
    // Records whether the window reported a selection at the latest print.
    bool offeredSelection = false;
    // The file chosen for saving. Empty stands for a cancelled dialog.
    QString saveTo;
    // Records the file name the window proposed at the latest save.
    QString suggested;

    // The functions capture this object and not copies of its fields, so changes made after a
    // window was opened still take effect. In return the desk must outlive the windows that use
    // it.
    PrintPreviewServices services() {
        PrintPreviewServices s;
        s.printersInstalled = [this] { return printers; };
        s.choosePrinter = [this](QPrinter& printer, bool hasSelection, QWidget*) {
            offeredSelection = hasSelection;
            // Sends the output to a PDF file, so the window's own printing code runs in full and
            // its pages can be counted without a printer.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfFile);
            return choice;
        };
        s.chooseSaveFile = [this](QWidget*, const QString& suggestedName) {
            suggested = suggestedName;
            return saveTo;
        };
        return s;
    }
};

// Counts the page objects of a PDF by their "/Type /Page" entries. The page tree's "/Type /Pages"
// must not count: there the word goes on after "Page", so the boundary does not match. Latin-1
// turns each byte into one character, so binary parts of the file cannot upset the conversion.
int pdfPages(const QString& path) {
    const QByteArray pdf = readFile(path);
    return static_cast<int>(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page\\b(?!s)")));
}

QString manyLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Log line %1").arg(i);
    return lines.join('\n');
}

// Gives each test a fresh home folder and desk, and removes the preview windows that the test left
// behind.
class PrintPreview : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, which matters because the windows hold
    // functions that point into the desk. The windows are collected first and deleted afterwards,
    // so the deletions cannot disturb the walk through the list. Should deleting one window take
    // another with it, its QPointer becomes null, and deleting null does nothing.
    void TearDown() override {
        QList<QPointer<frmPrintPreview>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<frmPrintPreview*>(widget))
                windows << window;
        }
        for (const QPointer<frmPrintPreview>& window : windows)
            delete window.data();
    }

    // Opens the file modeless and hands back the window.
    frmPrintPreview* open(const QString& file, const QString& caption = {}, bool floating = false) {
        // The third argument selects the mode: 0 opens the window modeless and returns it, 1 runs
        // it modal and returns null.
        return frmPrintPreview::DisplayFile(file, caption, 0, floating, nullptr, desk.services());
    }

    TempHome home;
    FakeDesk desk;
};

TEST_F(PrintPreview, MissingFileShowsNothingAndSaysNothing) {
    ScriptedPrompt prompt;
    EXPECT_EQ(open(home.file("missing.log")), nullptr);
    // A modal call must come back by itself here: no step is queued that could close a window. Its
    // null result says nothing, as a modal call also returns null after a normal run, so the check
    // for a visible window follows.
    EXPECT_EQ(frmPrintPreview::DisplayFile(home.file("missing.log"), {}, 1, false, nullptr, desk.services()),
              nullptr);
    EXPECT_EQ(visibleWindow<frmPrintPreview>(), nullptr);
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(PrintPreview, CaptionIsTheGivenOneElseNamesThePathAsPassed) {
    // The path takes a detour through "..", while the file is written under the direct path. A
    // title built from a tidied path would lose the detour and fail the comparison.
    const QString file = home.file("logs/../logs/20261217.log");
    writeFile(home.file("logs/20261217.log"), "line\n");
    frmPrintPreview* named = open(file);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->windowTitle(), "Print Preview - " + file);
    frmPrintPreview* captioned = open(file, "Today's Log");
    ASSERT_NE(captioned, nullptr);
    EXPECT_EQ(captioned->windowTitle(), "Today's Log");
    // A text has no path to name, so the title without a given caption is just "Print Preview".
    frmPrintPreview* text = frmPrintPreview::DisplayText("info", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->windowTitle(), "Print Preview");
}

TEST_F(PrintPreview, ShowsPlainTextRichTextAndEmptyFiles) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
    };
    // The plain log keeps its <b> tags as visible characters. In the RTF file the markup goes and
    // \par becomes a line break. In "latin.log" the byte E9 followed by a line break is not valid
    // UTF-8, so the text has to be read as Latin-1, where E9 is é.
    for (const Case& c :
         {Case{"plain.log", "12:00:01 Imported <b>cart</b> 12\n", "12:00:01 Imported <b>cart</b> 12\n"},
          Case{"notes.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\b New}\\par Fixed}", "New\nFixed"},
          Case{"empty.log", "", ""}, Case{"latin.log", "Caf\xe9\n", QString::fromUtf8("Caf\u00e9\n")}}) {
        writeFile(home.file(c.name), c.bytes);
        frmPrintPreview* window = open(home.file(c.name));
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->rtfFile->toPlainText(), c.shown) << c.name;
        // The window opens at the start of the text with nothing selected, so a first print offers
        // no selection.
        EXPECT_EQ(window->rtfFile->textCursor().position(), 0);
        EXPECT_FALSE(window->rtfFile->textCursor().hasSelection());
    }
}

// The step presses OK from inside the call; without that the call would go on waiting. The texts
// and flags are copied out in the step because the window is gone afterwards.
TEST_F(PrintPreview, ModalReturnsOnceClosedAndLeavesNoWindow) {
    writeFile(home.file("today.log"), "line one\n");
    QString shown;
    bool modal = false;
    whenShown<frmPrintPreview>([&](frmPrintPreview* window) {
        ASSERT_NE(window, nullptr);
        shown = window->rtfFile->toPlainText();
        modal = window->isModal();
        QTest::mouseClick(window->cmdOK, Qt::LeftButton);
    });
    EXPECT_EQ(frmPrintPreview::DisplayFile(home.file("today.log"), {}, 1, false, nullptr, desk.services()),
              nullptr);
    EXPECT_TRUE(modal);
    EXPECT_EQ(shown, "line one\n");
    // Deferred deletions normally wait for the event loop, and none is running at this point.
    // Delivering them by hand makes sure that a window due for deletion is gone before the search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<frmPrintPreview*>(widget), nullptr);
}

TEST_F(PrintPreview, ClosingLetsGoOfTextFileAndTopmostPlace) {
    writeFile(home.file("today.log"), "line one\n");
    QString fileWhileOpen, fileAfter, textAfter;
    // Starts as true so that the final false must come from the step, which also shows that the
    // step ran.
    bool floatingWhileOpen = false, floatingAfter = true;
    whenShown<frmPrintPreview>([&](frmPrintPreview* window) {
        ASSERT_NE(window, nullptr);
        fileWhileOpen = window->FileName();
        floatingWhileOpen = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // The window is read again right after closing. That is possible because it is still
        // inside its modal call and its deletion has not been carried out yet.
        window->close();
        fileAfter = window->FileName();
        textAfter = window->rtfFile->toPlainText();
        floatingAfter = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    frmPrintPreview::DisplayFile(home.file("today.log"), {}, 1, true, nullptr, desk.services());
    EXPECT_EQ(fileWhileOpen, home.file("today.log"));
    EXPECT_TRUE(floatingWhileOpen);
    EXPECT_EQ(fileAfter, "");
    EXPECT_EQ(textAfter, "");
    EXPECT_FALSE(floatingAfter);
}

TEST_F(PrintPreview, ModelessStaysOpenUntilClosedThenGoes) {
    writeFile(home.file("today.log"), "x\n");
    // A QPointer turns null when its window is deleted, which is how the test can tell deletion
    // from mere hiding.
    QPointer<frmPrintPreview> window = open(home.file("today.log"));
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isModal());
    EXPECT_TRUE(window->isVisible());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(PrintPreview, RefreshReadsTheFileAgainAndAGivenTextHasNoFile) {
    writeFile(home.file("today.log"), "first\n");
    frmPrintPreview* window = open(home.file("today.log"));
    ASSERT_NE(window, nullptr);
    writeFile(home.file("today.log"), "first\nsecond\n");
    window->toolButton("refresh")->trigger();
    EXPECT_EQ(window->rtfFile->toPlainText(), "first\nsecond\n");
    // Refreshing after the file has gone empties the view instead of leaving the old text. The key
    // in capitals shows that keys are matched without regard to case.
    QFile::remove(home.file("today.log"));
    window->toolButtons_ButtonClick("REFRESH");
    EXPECT_EQ(window->rtfFile->toPlainText(), "");

    frmPrintPreview* text =
        frmPrintPreview::DisplayText("given text", "Notes", 0, false, nullptr, desk.services());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->rtfFile->toPlainText(), "given text");
    // An unknown key changes nothing, while a refresh empties a given text because there is no
    // file to read it from again.
    text->toolButtons_ButtonClick("unknown");
    EXPECT_EQ(text->rtfFile->toPlainText(), "given text");
    text->toolButtons_ButtonClick("refresh");
    EXPECT_EQ(text->rtfFile->toPlainText(), "");
}

TEST_F(PrintPreview, ToolbarButtonsCarryTheirKeysAndTips) {
    frmPrintPreview* window = frmPrintPreview::DisplayText("t", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->toolButton("save")->toolTip(), "Save this information");
    EXPECT_EQ(window->toolButton("refresh")->toolTip(), "Refresh this Information");
    EXPECT_EQ(window->toolButton("print")->toolTip(), "Print this information");
}

TEST_F(PrintPreview, SavesRichTextOnlyForAnRtfExtensionInAnyCase) {
    // Braces delimit groups in RTF and é lies outside ASCII, so both must be escaped on saving and
    // restored on reading. Plain files must contain the same words as UTF-8.
    writeFile(home.file("today.log"), "Caf\xc3\xa9 {1}\nline two\n");
    frmPrintPreview* window = open(home.file("today.log"));
    ASSERT_NE(window, nullptr);
    for (const char* name : {"OUT.RTF", "out.rtf", "out.txt", "out.log", "noextension"}) {
        desk.saveTo = home.file(name);
        window->toolButton("save")->trigger();
        // The proposal stays the name of the opened file without its folder, whatever name was
        // used for the save before.
        EXPECT_EQ(desk.suggested, "today.log");
        const QByteArray saved = readFile(desk.saveTo);
        const bool rich = QString::fromLatin1(name).endsWith(".rtf", Qt::CaseInsensitive);
        EXPECT_EQ(saved.startsWith("{\\rtf1"), rich) << name;
        // A file that cannot be read as RTF gives an empty string here, so it fails the comparison
        // below instead of ending the test with an error on the missing value.
        const QString words = rich ? RtfToPlainText(saved).value_or(QString()) : QString::fromUtf8(saved);
        EXPECT_EQ(words, QString::fromUtf8("Caf\u00e9 {1}\nline two\n")) << name;
    }
}

TEST_F(PrintPreview, CancelledSaveWritesNothingAndAFailedOneIsReported) {
    ScriptedPrompt prompt;
    frmPrintPreview* window = frmPrintPreview::DisplayText("t", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(window, nullptr);
    // An empty file name is how the save service reports a cancel: no file appears and no prompt
    // is shown.
    desk.saveTo.clear();
    window->toolButtons_ButtonClick("save");
    EXPECT_EQ(desk.suggested, "");
    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files).isEmpty());

    // The folder does not exist, so the file cannot be opened for writing. The one prompt counted
    // below also confirms that the cancelled save before it added none.
    desk.saveTo = home.file("no/such/folder/out.txt");
    window->toolButtons_ButtonClick("save");
    ASSERT_EQ(prompt.shown().size(), 1);
    EXPECT_TRUE(prompt.shown().first().text.startsWith("There was a problem saving the file " +
                                                       home.file("no/such/folder/out.txt") +
                                                       " and the error's description was reported as"));
}

// The standard save dialog, not a stand-in: choosing a file that exists asks first, and No keeps it.
TEST_F(PrintPreview, SaveAsksBeforeReplacingAFile) {
    writeFile(home.file("kept.txt"), "already here");
    PrintPreviewServices services = desk.services();
    // Empties the function so that the window falls back on the standard dialog.
    services.chooseSaveFile = {};
    frmPrintPreview* window = frmPrintPreview::DisplayText("new words", {}, 0, false, nullptr, services);
    ASSERT_NE(window, nullptr);
    QStringList questions;
    // No comes first, because after Yes the file would no longer hold "already here".
    for (const bool replace : {false, true}) {
        whenShown<QFileDialog>([&, replace](QFileDialog* dialog) {
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(home.file("kept.txt"));
            // Queued before accept(), which does not return until the question is answered. The
            // dialog is given as context, so this step is dropped if the dialog goes without
            // asking.
            whenShown<QMessageBox>(
                [&, replace, dialog](QMessageBox* question) {
                    // No question appeared in time. The file dialog is closed so that the save
                    // call can return and the test can fail on the checks below instead of
                    // waiting.
                    if (!question) {
                        dialog->reject();
                        return;
                    }
                    questions << question->text();
                    question->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                    // After No the file dialog stays open and would keep the save call waiting.
                    // The zero timer closes it once control is back in the event loop, after the
                    // question has finished.
                    if (!replace)
                        QTimer::singleShot(0, dialog, &QDialog::reject);
                },
                dialog);
            // QFileDialog makes accept() protected, but it is public in QDialog. As it is virtual,
            // the call through the base still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept(); // the dialog's own accept: it asks about the file
        });
        window->toolButtons_ButtonClick("save");
        EXPECT_EQ(readFile(home.file("kept.txt")), replace ? "new words" : "already here") << replace;
    }
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions.first().contains("kept.txt already exists"));
}

// The standard save dialog opens on the file's own name, with its own type chosen: a chosen type of another
// extension would have changed the name's.
struct SuggestionCase {
    const char* file;
    const char* filter;
};

// GoogleTest finds this function through the type's namespace, so the two must stay together. It
// prints a case as its file name instead of as raw bytes.
void PrintTo(const SuggestionCase& c, std::ostream* os) {
    *os << c.file;
}

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class SaveSuggestion : public PrintPreview, public ::testing::WithParamInterface<SuggestionCase> {};

TEST_P(SaveSuggestion, IsTheFilesOwnNameAndType) {
    const SuggestionCase& c = GetParam();
    writeFile(home.file(c.file), "line\n");
    PrintPreviewServices services = desk.services();
    services.chooseSaveFile = {};
    frmPrintPreview* window =
        frmPrintPreview::DisplayFile(home.file(c.file), {}, 0, false, nullptr, services);
    ASSERT_NE(window, nullptr);
    QString name;
    QString filter;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        ASSERT_NE(dialog, nullptr);
        // value(0) gives an empty string if nothing is selected, so the test fails on the name
        // below and does not read outside the list.
        name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        filter = dialog->selectedNameFilter();
        dialog->reject();
    });
    window->toolButtons_ButtonClick("save");
    EXPECT_EQ(name, c.file);
    EXPECT_EQ(filter, c.filter);
}

// One case for each named type, and README for a name without an extension, which has to fall to
// "All Files".
INSTANTIATE_TEST_SUITE_P(Files, SaveSuggestion,
                         ::testing::Values(SuggestionCase{"20261217.log", "LOG files (*.log)"},
                                           SuggestionCase{"notes.rtf", "Rich Text Files (*.rtf)"},
                                           SuggestionCase{"notes.txt", "Text files (*.txt)"},
                                           SuggestionCase{"README", "All Files (*)"}),
                         PrintedName());

// Save, Refresh and Print are reached from the keyboard: by their shortcuts, and by Tab before the text.
struct KeyCase {
    const char* key;
    QKeySequence::StandardKey keys;
};

// Prints a case as its button key; it must stay in the namespace of KeyCase to be found.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.key;
}

class ToolbarKey : public PrintPreview, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ToolbarKey, TriggersItsButton) {
    // Keeps the print shortcut from going on to print. The save shortcut ends in a cancel as well,
    // because saveTo is empty.
    desk.choice = PrintChoice::Cancelled;
    frmPrintPreview* window = frmPrintPreview::DisplayText("t", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    // Shortcuts work in the active window, and activation may take the window system some time, so
    // the keys must wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QSignalSpy triggered(window->toolButton(GetParam().key), &QAction::triggered);
    // The keys go to the text view, so the shortcuts have to work while the focus is in the text.
    // QKeySequence picks the platform's main key for the standard action.
    QTest::keySequence(window->rtfFile, QKeySequence(GetParam().keys));
    EXPECT_EQ(triggered.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, ToolbarKey,
                         ::testing::Values(KeyCase{"save", QKeySequence::Save},
                                           KeyCase{"refresh", QKeySequence::Refresh},
                                           KeyCase{"print", QKeySequence::Print}),
                         PrintedName());

TEST_F(PrintPreview, TabGoesThroughTheToolbarThenTheTextAndOk) {
    frmPrintPreview* window = frmPrintPreview::DisplayText("t", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(window, nullptr);
    // The tab order consists of widgets, not actions, so the walk starts at the button the toolbar
    // made for the save action. Five stops cover the three buttons, the text and OK.
    QWidget* save = window->toolButtons->widgetForAction(window->toolButton("save"));
    EXPECT_EQ(tabVisits(window, save, 5).join(" > ").toStdString(),
              "save > refresh > print > rtfFile > cmdOK");
}

TEST_F(PrintPreview, PrintShowsAPrinter) {
    frmPrintPreview* window = frmPrintPreview::DisplayText("t", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(window, nullptr);
    const QIcon icon = window->toolButton("print")->icon();
    ASSERT_FALSE(icon.isNull());
    // With a desktop theme that has a print icon, its name is enough. Without one, the button must
    // show the printer picture from Qt's own print preview, which is compared below.
    if (QIcon::hasThemeIcon("document-print")) {
        EXPECT_EQ(icon.name(), "document-print");
        return;
    }
    const QImage qtPrinter(":/qt-project.org/dialogs/qprintpreviewdialog/images/printer-24.png");
    ASSERT_FALSE(qtPrinter.isNull());
    // Both sides are converted to one format because images in different formats do not compare as
    // equal even if they look the same.
    EXPECT_EQ(icon.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              qtPrinter.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The desk changes between the two windows. Each window gets its answer from the same field, so
// the first has the button disabled and the second enabled.
TEST_F(PrintPreview, PrintIsOfferedOnlyWithAPrinterInstalled) {
    desk.printers = false;
    frmPrintPreview* without = frmPrintPreview::DisplayText("t", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(without, nullptr);
    EXPECT_FALSE(without->toolButton("print")->isEnabled());
    desk.printers = true;
    frmPrintPreview* with = frmPrintPreview::DisplayText("t", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(with, nullptr);
    EXPECT_TRUE(with->toolButton("print")->isEnabled());
}

TEST_F(PrintPreview, PrintsTheWholeTextOrTheChosenSelection) {
    ScriptedPrompt prompt;
    // 400 lines are more than fit on one page. That lets the page count tell a print of the whole
    // text from a print of the selection.
    frmPrintPreview* window =
        frmPrintPreview::DisplayText(manyLines(400), {}, 0, false, nullptr, desk.services());
    ASSERT_NE(window, nullptr);

    desk.pdfFile = home.file("whole.pdf");
    window->toolButtons_ButtonClick("print");
    EXPECT_FALSE(desk.offeredSelection);
    const int wholePages = pdfPages(desk.pdfFile);
    EXPECT_GT(wholePages, 1);

    QTextCursor cursor = window->rtfFile->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    window->rtfFile->setTextCursor(cursor);
    desk.pdfFile = home.file("selection.pdf");
    desk.choice = PrintChoice::Selection;
    window->toolButtons_ButtonClick("print");
    EXPECT_TRUE(desk.offeredSelection);
    EXPECT_EQ(pdfPages(desk.pdfFile), 1);
    // Printing the selection leaves it in place, so the next print can offer it again.
    EXPECT_TRUE(window->rtfFile->textCursor().hasSelection());

    // The selection is offered, but the user asks for the whole document.
    desk.pdfFile = home.file("all.pdf");
    desk.choice = PrintChoice::All;
    window->toolButtons_ButtonClick("print");
    EXPECT_TRUE(desk.offeredSelection);
    // The whole text has to come out although a selection exists, so the page count must equal
    // that of the first print. Afterwards the selection is gone.
    EXPECT_EQ(pdfPages(desk.pdfFile), wholePages);
    EXPECT_FALSE(window->rtfFile->textCursor().hasSelection());
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(PrintPreview, CancelledPrintDoesNothingAndAFailedOneIsReported) {
    ScriptedPrompt prompt;
    frmPrintPreview* window = frmPrintPreview::DisplayText("text", {}, 0, false, nullptr, desk.services());
    ASSERT_NE(window, nullptr);
    desk.pdfFile = home.file("cancelled.pdf");
    desk.choice = PrintChoice::Cancelled;
    window->toolButtons_ButtonClick("print");
    // The desk sets the output file even when its answer is Cancelled, so a missing file shows
    // that nothing was printed to it.
    EXPECT_FALSE(QFile::exists(desk.pdfFile));
    EXPECT_TRUE(prompt.shown().isEmpty());

    // The folder does not exist, so the PDF cannot be created and printing fails. Exactly one
    // prompt reports it.
    desk.pdfFile = home.file("no/such/folder/out.pdf");
    desk.choice = PrintChoice::All;
    window->toolButtons_ButtonClick("print");
    ASSERT_EQ(prompt.shown().size(), 1);
    EXPECT_TRUE(prompt.shown().first().text.startsWith("There was a problem while printing."));
    EXPECT_EQ(prompt.shown().first().icon, PromptIcon::Exclamation);
}

} // namespace
} // namespace cf::test
