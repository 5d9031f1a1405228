#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace cf {

class IPlayoutAudio;
class IPlayoutGeneral;
class SupportFileGenerator;

// What the support-file dialog needs from the running tool; it owns none of it.
struct SupportFileServices {
    IPlayoutGeneral* playoutGeneral = nullptr;
    IPlayoutAudio* playoutAudio = nullptr;
    // The background colour of the main window's graphics renderer; invalid keeps the usual background.
    QColor backColour;
    // The installation's owner, named at the end of the support file's title.
    QString ownerName;
    // The support desk's address, named when the user has no support id.
    QString supportEmail;
    // Asks where to save a support file that was not uploaded, starting from the suggested path (in
    // SupportFileSaveFolder): the chosen path, or empty when cancelled. Without it, the standard save dialog
    // where windows can be shown, else the generator's own save folder.
    std::function<QString(QWidget* parent, const QString& suggestedPath)> chooseSaveFile;
};

// The installation's owner name (registry value "RegisteredOwner" of "SOFTWARE\Halvane", else the user's
// account name).
QString SupportFileOwnerName();

// Where a support file that was not uploaded is first offered to be saved: the user's documents folder, or
// the home folder when there is none.
QString SupportFileSaveFolder();

// The support-file dialog: gathers logs, play logs, settings, the cart store's information files and the
// audio of chosen carts, has the generator build a support file of them and sends or saves it.
class frmSupportFile : public QDialog {
    Q_OBJECT

public:
    static inline const QString kReasonPlaceholder =
        QStringLiteral("<Enter the reason you are sending this file to Halvane>");

    frmSupportFile(QWidget* owner, SupportFileServices services);
    ~frmSupportFile() override;

    QTabWidget* tbsOptions = nullptr;
    QLabel* lblSupportIDDesc = nullptr;
    QLabel* lblSupportIDPrefix = nullptr;
    QLineEdit* txtSupportID = nullptr;
    QLabel* Label1 = nullptr;
    QGroupBox* fraInformation = nullptr;
    QCheckBox* chkLogFiles = nullptr;
    QLabel* lblLogsStartDateDesc = nullptr;
    QDateEdit* dtpLogsStartDate = nullptr;
    QLabel* lblLogsEndDateDesc = nullptr;
    QDateEdit* dtpLogsEndDate = nullptr;
    QCheckBox* chkPlayLogFiles = nullptr;
    QLabel* lblPlayLogsStartDateDesc = nullptr;
    QDateEdit* dtpPlayLogsStartDate = nullptr;
    QLabel* lblPlayLogsEndDateDesc = nullptr;
    QDateEdit* dtpPlayLogsEndDate = nullptr;
    QCheckBox* chkTrackvault = nullptr;
    QCheckBox* chkSendCart = nullptr;
    QListWidget* listCarts = nullptr;
    QToolButton* cmdAddCart = nullptr;
    QToolButton* cmdRemoveCart = nullptr;
    QGroupBox* fraReason = nullptr;
    QPlainTextEdit* txtReason = nullptr;
    QPushButton* cmdMakeFile = nullptr;
    QPushButton* cmdEditPerson = nullptr;
    QFrame* pnlStatus = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgProgress = nullptr;
    QToolButton* cmdStop = nullptr;
    SupportFileGenerator* SupportFileGenerator1 = nullptr;

    bool Busy() const { return mbBusy; }
    bool StopRequested() const { return mbStopRequested; }

    void cmdAddCart_Click();
    void cmdRemoveCart_Click();
    void cmdMakeFile_Click();
    void cmdStop_Click();
    void cmdEditPerson_Click();

    // Escape unloads the dialog, except while a file is being made: the generator is at work then.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void chkLogFiles_Click();
    void chkPlayLogFiles_Click();
    void chkSendCart_Click();
    void listCarts_Click();
    void ShowStatus(const QString& caption);
    void HideStatus();

    bool passesChecks();
    void enterBusy();
    // Hands everything to the generator; False when a cart could not be exported (the make then ends).
    bool feedGenerator(QStringList& zipPaths);
    int buildSupportFile();
    void SendSupportFile();
    void deleteZipFiles(const QStringList& zipPaths);
    void restoreControls();
    QString supportFileTitle() const;

    void SupportFileGenerator1_CreateStarted();
    void SupportFileGenerator1_CreateProgress(int value, bool& cancel);
    void SupportFileGenerator1_CreateFinished(const QString& text);
    void SupportFileGenerator1_CreateError(int value, const QString& description);
    void SupportFileGenerator1_UploadStarted();
    void SupportFileGenerator1_UploadProgress(int value, bool& cancel);
    void SupportFileGenerator1_UploadFinished();
    void SupportFileGenerator1_UploadError(int value, const QString& description);
    void SupportFileGenerator1_Warning(qint32 code, bool& cancel);
    void SupportFileGenerator1_SaveFinished(const QString& path);
    void SupportFileGenerator1_SaveError(const QString& path, const QString& description);

    SupportFileServices mServices;
    bool mbBusy = false;
    bool mbStopRequested = false;
};

} // namespace cf
