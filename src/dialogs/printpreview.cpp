/*
 * Shows a log file or a given text in a read-only window and lets the user reload, print or save
 * it. DisplayFile and DisplayText build the window, fill the text box and hand over to showAs,
 * which either blocks until the close or leaves the window to delete itself. The toolbar's actions
 * go through toolButtons_ButtonClick by key. Printing and saving work on the text in the box, not
 * on the file, and ask their questions through mServices, whose empty entries the constructor
 * fills in first.
 */
#include "dialogs/printpreview.h"

#include "dialogs/richtext.h"
#include "platform/helpers/filefunctions.h"
#include "platform/ui/dialogplacement.h"
#include "platform/ui/twips.h"
#include "runtime/debugtrace.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace cf {

namespace {

const QString kCaption = QStringLiteral("Print Preview");
// The number a failed print is reported with: the print job could not be made or ended in error.
constexpr qint32 kPrinterErrorNumber = 482;

bool systemHasPrinters() {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

// Returns what to print and leaves the chosen settings in printer, because the dialog works on the
// caller's object. The range is read back after exec(), so a preselected selection that the user
// switches off comes back as All.
PrintChoice askPrintDialog(QPrinter& printer, bool hasSelection, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Document"));
    // No page ranges and no printing to a file; the selection is offered, chosen already, when there is one.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, hasSelection);
    if (hasSelection)
        dialog.setPrintRange(QAbstractPrintDialog::Selection);
    if (dialog.exec() != QDialog::Accepted)
        return PrintChoice::Cancelled;
    return dialog.printRange() == QAbstractPrintDialog::Selection ? PrintChoice::Selection : PrintChoice::All;
}

// Starts with the filter that matches the suggested name. For "day.log" the suffix is "log", so
// "LOG files (*.log)" is put first and chosen; "notes.RTF" picks the rich text filter, since case
// is ignored; a name without a suffix starts at All Files. An empty result means the user
// cancelled, and SaveDocument then writes nothing.
QString askSaveFile(QWidget* parent, const QString& suggestedName) {
    const QString richText = QStringLiteral("Rich Text Files (*.rtf)");
    const QString text = QStringLiteral("Text files (*.txt)");
    const QString all = QStringLiteral("All Files (*)");
    QStringList filters{richText, text, all};
    // The file's own type is the one chosen: a chosen filter of another type would change the suggested
    // name's extension to its own.
    const QString extension = QFileInfo(suggestedName).suffix();
    QString chosenFilter = all;
    if (extension.compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0) {
        chosenFilter = richText;
    } else if (extension.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0) {
        chosenFilter = text;
    } else if (!extension.isEmpty()) {
        chosenFilter = extension.toUpper() + QStringLiteral(" files (*.") + extension + QLatin1Char(')');
        filters.prepend(chosenFilter);
    }
    // The dialog asks before it lets an existing file be chosen: a saved log must never replace a file
    // silently.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Select File to Save to"), suggestedName,
                                        filters.join(QStringLiteral(";;")), &chosenFilter);
}

// Fills each empty service with the desktop's own function, so that the window can call all three
// without testing them first. A service the caller set is kept.
PrintPreviewServices withDefaults(PrintPreviewServices services) {
    if (!services.printersInstalled)
        services.printersInstalled = systemHasPrinters;
    if (!services.choosePrinter)
        services.choosePrinter = askPrintDialog;
    if (!services.chooseSaveFile)
        services.chooseSaveFile = askSaveFile;
    return services;
}

QIcon standardIcon(const QWidget* widget, QStyle::StandardPixmap pixmap) {
    return widget->style()->standardIcon(pixmap);
}

// The desktop's printer, else the printer that Qt's own print preview shows.
QIcon printerIcon() {
    QIcon qtPrinter;
    for (const char* size : {"24", "32"})
        qtPrinter.addFile(QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/printer-") +
                          QLatin1String(size) + QStringLiteral(".png"));
    return QIcon::fromTheme(QStringLiteral("document-print"), qtPrinter);
}

// textCursor() gives a copy, so the moved cursor must be set back to take effect. The move does
// not keep the anchor, so it also drops any selection, which PrintDocument relies on.
void caretToStart(QTextEdit* box) {
    QTextCursor cursor = box->textCursor();
    cursor.movePosition(QTextCursor::Start);
    box->setTextCursor(cursor);
}

} // namespace

frmPrintPreview::frmPrintPreview(QWidget* owner, PrintPreviewServices services)
    : QDialog(owner), mServices(withDefaults(std::move(services))) {
    setObjectName(QStringLiteral("frmPrintPreview"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(twipsToPixels(9600), twipsToPixels(7200));

    toolButtons = new QToolBar(this);
    toolButtons->setObjectName(QStringLiteral("toolButtons"));
    addToolButton(QStringLiteral("save"), QStringLiteral("Save this information"),
                  standardIcon(this, QStyle::SP_DialogSaveButton), QKeySequence::Save);
    addToolButton(QStringLiteral("refresh"), QStringLiteral("Refresh this Information"),
                  standardIcon(this, QStyle::SP_BrowserReload), QKeySequence::Refresh);
    addToolButton(QStringLiteral("print"), QStringLiteral("Print this information"), printerIcon(),
                  QKeySequence::Print);

    rtfFile = new QTextEdit(this);
    rtfFile->setObjectName(QStringLiteral("rtfFile"));
    rtfFile->setReadOnly(true);
    rtfFile->setAcceptRichText(false);
    rtfFile->setLineWrapMode(QTextEdit::NoWrap);
    rtfFile->setFont(QFont(QStringLiteral("Courier")));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolButtons);
    layout->addWidget(rtfFile, 1);
    layout->addWidget(cmdOK, 0, Qt::AlignRight);

    // The keyboard goes through the toolbar's buttons first, then the text and OK.
    QWidget* previous = nullptr;
    for (QWidget* next : {toolWidget(QStringLiteral("save")), toolWidget(QStringLiteral("refresh")),
                          toolWidget(QStringLiteral("print")), static_cast<QWidget*>(rtfFile),
                          static_cast<QWidget*>(cmdOK)}) {
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    }

    // Asked once, while the window is built: a printer installed later does not enable the button
    // in an open window.
    toolButton(QStringLiteral("print"))->setEnabled(mServices.printersInstalled());
}

frmPrintPreview::~frmPrintPreview() = default;

// The key is kept as the action's data, where toolButton looks for it, and is captured by the
// click handler. It also names both the action and its widget.
void frmPrintPreview::addToolButton(const QString& key, const QString& toolTip, const QIcon& icon,
                                    QKeySequence::StandardKey shortcut) {
    toolButtons->addSeparator();
    QAction* action = toolButtons->addAction(icon, toolTip);
    action->setObjectName(key);
    action->setData(key);
    action->setToolTip(toolTip);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, key] { toolButtons_ButtonClick(key); });
    // A toolbar's buttons take no focus of their own; these are reached with Tab like any button.
    QWidget* button = toolButtons->widgetForAction(action);
    button->setObjectName(key);
    button->setFocusPolicy(Qt::TabFocus);
}

QWidget* frmPrintPreview::toolWidget(const QString& key) const {
    return toolButtons->widgetForAction(toolButton(key));
}

// The separators are actions too, but carry no data, so the named keys pass over them. The case
// must match here, unlike in toolButtons_ButtonClick.
QAction* frmPrintPreview::toolButton(const QString& key) const {
    for (QAction* action : toolButtons->actions()) {
        if (action->data().toString() == key)
            return action;
    }
    return nullptr;
}

void frmPrintPreview::toolButtons_ButtonClick(const QString& key) {
    const QString action = key.toLower();
    if (action == QLatin1String("refresh"))
        ReloadFile();
    else if (action == QLatin1String("print"))
        PrintDocument();
    else if (action == QLatin1String("save"))
        SaveDocument();
}

// FileLength is negative for a file that does not exist, so an empty file, length 0, still opens
// an empty window. The name must be stored before ReloadFile, which reads mFileName. The
// unique_ptr owns the window until showAs returns: a modal one is destroyed here, a modeless one
// is released and then belongs to WA_DeleteOnClose.
frmPrintPreview* frmPrintPreview::DisplayFile(const QString& fileName, const QString& caption, int modal,
                                              bool floating, QWidget* owner, PrintPreviewServices services) {
    if (FileFunctions::Instance().FileLength(fileName) < 0)
        return nullptr;
    auto window = std::make_unique<frmPrintPreview>(owner, std::move(services));
    // Set while the window is still hidden, because Qt hides a visible window when its flags
    // change.
    window->setFloating(floating);
    window->mFileName = fileName;
    window->setWindowTitle(caption.isEmpty() ? kCaption + QStringLiteral(" - ") + fileName : caption);
    window->ReloadFile();
    window->showAs(modal);
    return modal == 1 ? nullptr : window.release();
}

frmPrintPreview* frmPrintPreview::DisplayText(const QString& information, const QString& caption, int modal,
                                              bool floating, QWidget* owner, PrintPreviewServices services) {
    auto window = std::make_unique<frmPrintPreview>(owner, std::move(services));
    window->setFloating(floating);
    window->setWindowTitle(caption.isEmpty() ? kCaption : caption);
    window->rtfFile->clear();
    // The text is taken literally: tags or RTF codes in it show as they stand, unlike in
    // ReloadFile, where RTF is turned into words.
    window->rtfFile->setPlainText(information);
    caretToStart(window->rtfFile);
    window->showAs(modal);
    return modal == 1 ? nullptr : window.release();
}

// Modal: the call waits for the close, and the opening call then ends the window. Modeless: the window ends
// itself when closed.
void frmPrintPreview::showAs(int modal) {
    if (modal == 1) {
        setWindowModality(Qt::ApplicationModal);
        exec();
        return;
    }
    // Set for the modeless case alone: a modal window still belongs to the caller's unique_ptr and
    // would otherwise have two owners.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    show();
}

void frmPrintPreview::setFloating(bool floating) {
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);
}

// mPlaced lets the placing happen once, so that a later show keeps the position the user moved the
// window to.
void frmPrintPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (mPlaced)
        return;
    // Centred across, a third of the free height above: where the eye falls first.
    mPlaced = true;
    const QRect area = DialogScreenArea(this);
    const QMargins frame = DialogFrameMargins(this);
    const QSize framed = size().grownBy(frame);
    // In an area of 1920 by 1080 at 0,0, a framed size of 660 by 520 gives left (1920 - 660) / 2 =
    // 630 and top (1080 - 520) / 3 = 186. PlaceDialog is given the inner rectangle, so the frame's
    // left and top margins are added to that corner.
    const QPoint frameTopLeft(area.left() + (area.width() - framed.width()) / 2,
                              area.top() + (area.height() - framed.height()) / 3);
    PlaceDialog(this, QRect(frameTopLeft + QPoint(frame.left(), frame.top()), size()));
}

// Any close lets go of the text and of the topmost place; it is never refused.
void frmPrintPreview::closeEvent(QCloseEvent* event) {
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    mFileName.clear();
    rtfFile->clear();
    event->accept();
    // The base class's closeEvent is not called, so the dialog is hidden here; a modal exec()
    // returns once its dialog is hidden.
    hide();
}

// The box is cleared first, so a file that has gone, is empty or cannot be opened leaves it empty
// instead of showing the old text.
void frmPrintPreview::ReloadFile() {
    rtfFile->clear();
    if (FileFunctions::Instance().FileLength(mFileName) > 0) {
        QFile file(mFileName);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // Rich text first; a file that is not rich text is plain text.
            const std::optional<QString> words = RtfToPlainText(bytes);
            // words is tested for being there, not for its content: an RTF file without any text
            // gives an empty string and is not read again as plain text.
            rtfFile->setPlainText(words ? *words : FileFunctions::Instance().ReadTextFile(mFileName));
        }
    }
    caretToStart(rtfFile);
}

void frmPrintPreview::PrintDocument() {
    QPrinter printer(QPrinter::HighResolution);
    const bool hasSelection = rtfFile->textCursor().hasSelection();
    const PrintChoice choice = mServices.choosePrinter(printer, hasSelection, this);
    if (choice == PrintChoice::Cancelled)
        return;
    // With the selection dropped, hasSelection() is false below and the whole text is printed.
    if (choice != PrintChoice::Selection)
        caretToStart(rtfFile);

    const QTextCursor cursor = rtfFile->textCursor();
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Courier")));
    // The fragment's toPlainText() separates lines with '\n'; the cursor's own selectedText()
    // would give Unicode paragraph separators instead.
    document.setPlainText(cursor.hasSelection() ? cursor.selection().toPlainText() : rtfFile->toPlainText());
    if (printer.isValid())
        document.print(&printer);
    // Covers two failures with one message: a printer that is not usable, to which nothing was
    // sent, and a job that ended in error.
    if (!printer.isValid() || printer.printerState() == QPrinter::Error)
        ReportError(QStringLiteral("while printing."), kPrinterErrorNumber, false,
                    {kPrinterErrorNumber, QStringLiteral("Printer error")});
}

// Writes the words shown in the box, so a rich text file saved again as .rtf keeps its text but
// not its formatting. Any other extension gets UTF-8 text.
void frmPrintPreview::SaveDocument() {
    const QString target = mServices.chooseSaveFile(this, FileFunctions::Instance().FileName(mFileName));
    if (target.isEmpty())
        return;
    const bool richText = FileFunctions::Instance().FileExtension(target).compare(QLatin1String("rtf"),
                                                                                  Qt::CaseInsensitive) == 0;
    const QString text = rtfFile->toPlainText();
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed save
    // leaves an existing file as it was. commit() is also false after a failed write, which is why
    // the result of write() is not tested.
    QSaveFile file(target);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(richText ? PlainTextToRtf(text) : text.toUtf8());
        if (file.commit())
            return;
    }
    ShowProblemMessage(QStringLiteral("saving the file ") + target, file.errorString(), false);
}

} // namespace cf
