#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QString>
#include <functional>

class QAction;
class QPrinter;
class QPushButton;
class QTextEdit;
class QToolBar;

namespace cf {

// What the user chose in the print dialog.
enum class PrintChoice { Cancelled, All, Selection };

// The outside services the print preview uses; each empty one means the desktop's own (the printers known to
// the system, QPrintDialog, QFileDialog). Tests put in their own so that no real dialog opens.
struct PrintPreviewServices {
    // True when at least one printer is installed.
    std::function<bool()> printersInstalled;
    // Sets the printer up with the user; hasSelection offers the "Selection" choice preselected.
    std::function<PrintChoice(QPrinter& printer, bool hasSelection, QWidget* parent)> choosePrinter;
    // The file to save to, or empty when the user cancelled.
    std::function<QString(QWidget* parent, const QString& suggestedName)> chooseSaveFile;
};

// Shows a text file (the day's application log, the update notes) or a given text, and lets the user reload,
// print and save it. Rich text is shown as its plain text: the words matter here, not the formatting.
class frmPrintPreview : public QDialog {
    Q_OBJECT

public:
    explicit frmPrintPreview(QWidget* owner = nullptr, PrintPreviewServices services = {});
    ~frmPrintPreview() override;

    // Shows the file when it exists (nothing at all, no message, when it does not). The caption is the
    // given one, else "Print Preview - " and the file name as passed. modal 1 returns once the user has
    // closed the window; 0 returns at once. floating keeps the window above the others. Returns the open
    // window when it is left open (modeless), else null.
    static frmPrintPreview* DisplayFile(const QString& fileName, const QString& caption, int modal,
                                        bool floating, QWidget* owner = nullptr,
                                        PrintPreviewServices services = {});
    // The same for a text handed over; the caption defaults to "Print Preview".
    static frmPrintPreview* DisplayText(const QString& information, const QString& caption, int modal,
                                        bool floating, QWidget* owner = nullptr,
                                        PrintPreviewServices services = {});

    QString FileName() const { return mFileName; }

    QTextEdit* rtfFile = nullptr;
    QToolBar* toolButtons = nullptr;
    QPushButton* cmdOK = nullptr;

    // The toolbar button of a key ("save", "refresh", "print"), or null.
    QAction* toolButton(const QString& key) const;
    // Runs the action of a toolbar key, compared regardless of case; other keys do nothing.
    void toolButtons_ButtonClick(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addToolButton(const QString& key, const QString& toolTip, const QIcon& icon,
                       QKeySequence::StandardKey shortcut);
    QWidget* toolWidget(const QString& key) const;
    void setFloating(bool floating);
    void showAs(int modal);
    void ReloadFile();
    void PrintDocument();
    void SaveDocument();

    PrintPreviewServices mServices;
    QString mFileName;
    bool mPlaced = false;
};

} // namespace cf
