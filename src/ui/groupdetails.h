#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace cf {

class cImporterGroup;
class IDatabaseChooser;
class IPlayoutAudio;
class IPlayoutGeneral;
class ITrackvaultSettings;
class ListSettings;

// What the group editor reaches outside itself. Everything is handed in, so the editor works on whatever
// store and directory the caller has, and tests give it theirs.
struct GroupEditorServices {
    // The cart store: content types and categories, cart validation and the 'Last Modified' pass. Needed.
    IPlayoutAudio* store = nullptr;
    // The station databases; without it no database can be chosen or opened.
    IPlayoutGeneral* playoutGeneral = nullptr;
    // Whether the directory's current user may edit the cart; without it every cart may be edited.
    std::function<bool(const QString& cart)> canEditCart;
    // Asks for a folder (owner, title, starting folder): the chosen folder, empty when cancelled.
    std::function<QString(QWidget* owner, const QString& title, const QString& initialFolder)>
        browseForFolder;
    // Whether the importer may send e-mail at all; without it, taken as allowed.
    std::function<bool()> smtpEmailEnabled;
    // Makes the database chooser; without it the family's DatabaseChooser.
    std::function<std::unique_ptr<IDatabaseChooser>()> makeDatabaseChooser;
    // Asks for a colour starting from the given one: the chosen colour as an OLE colour, or nothing when
    // cancelled; without it the standard colour dialog.
    std::function<std::optional<quint32>(QWidget* owner, quint32 rgbColour)> chooseColour;
};

// The editor of one import group, opened modally by the importer on a fresh instance. It puts the group into
// its controls, and stores the controls back into the same group only after an OK whose checks passed.
class frmGroupDetails : public QDialog {
    Q_OBJECT
public:
    explicit frmGroupDetails(GroupEditorServices services, QWidget* parent = nullptr);
    ~frmGroupDetails() override;

    // Shows the editor for the group; True when confirmed with OK and stored, False when cancelled or
    // without a group.
    bool DisplayGroup(cImporterGroup* group);

    // The text of the tag list shown by the tags button.
    static QString TagListText();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildWindow();
    QWidget* buildGeneralTab();
    QWidget* buildLoggingTab();
    QWidget* buildOverridesTab();
    QWidget* buildDatabaseTab();
    QWidget* buildHistoryTab();
    void connectRules();

    void Form_Load();
    void loadGroup(cImporterGroup& group);
    void storeGroup(cImporterGroup& group);
    ITrackvaultSettings* storeSettings() const;
    bool usesCategories() const;
    int musicContentType() const;

    // Control rules.
    void chkOverrideNormalise_Click();
    void chkOverrideIntroStart_Click();
    void chkOverrideIntroEnd_Click();
    void UpdateExtroControls();
    void chkOverrideContentType_Click();
    void cboOverrideContentType_Change();
    void chkOverrideCategory_Click();
    void chkOverrideBackcolour_Click();
    void chkOverrideTextColour_Click();
    void chkEmailNotify_Click();
    void noticeBoxClicked(QCheckBox* box, QLineEdit* addresses);
    void chkStationDatabase_Click();
    void optDBImportSong_Click();
    void comboImportType_Change();
    void comboNormalisationMode_Click();
    void txtOverrideNormalise_LostFocus();
    void chooseOverrideColour(quint32& colour, QCheckBox* box);
    void cmdOverrideHelp_Click();
    void cmdBrowseImportDirectory_Click();
    void cmdSelectStationDB_Click();
    void LoadStationDBCategories();

    // OK and its checks.
    void cmdOK_Click();
    void cmdCancel_Click();
    void refuse(const QString& text, int tab = -1);
    bool askToGoOnDespiteRights();
    bool rangeEditable() const;
    bool confirmLastModifiedPass();
    void RunLastModifiedPass();

    // The override times: shown to the hundredth, kept to the millisecond while the box shows them unchanged.
    void showTime(QLineEdit* box, double seconds);
    double timeSeconds(const QLineEdit* box) const;
    bool timeValid(const QLineEdit* box) const;

    GroupEditorServices mServices;
    struct ShownTime {
        QString text;
        double seconds;
    };
    std::map<const QLineEdit*, ShownTime> mShownTimes;

    bool mCancelled = false;
    bool mOriginalCheckLastModified = false;
    quint32 mBackColour;
    quint32 mTextColour;
    QString mStationDBName;

    QTabWidget* tbsGroupDetails;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QFrame* pnlProgress;
    QProgressBar* progOverallProcess;
    QLabel* lblCurrentTask;

    // General
    QGroupBox* fraGroupDetails;
    QComboBox* comboImportType;
    QLineEdit* txtGroupName;
    QLineEdit* txtStartCart;
    QLineEdit* txtEndCart;
    QGroupBox* fraScanExisting;
    QCheckBox* chkRemoveIfDeleted;
    QCheckBox* chkCheckCurrentLastModified;
    QGroupBox* fraLengthChange;
    QLabel* lblLengthChange;
    QRadioButton* optCheckLengthUpdateOnly;
    QRadioButton* optCheckLengthReplace;
    QGroupBox* fraImportNew;
    QLineEdit* txtImportDirectory;
    QPushButton* cmdBrowseImportDirectory;
    QButtonGroup* grpFilenameOptions;
    QRadioButton* optFilenameStartWithCartNumber;
    QRadioButton* optImportAllFiles;
    QCheckBox* chkImportDeleteAfter;
    QCheckBox* chkUseArchiveBit;
    QCheckBox* chkImportPreserveInfo;

    // Logging
    QGroupBox* fraLoggingOptions;
    QCheckBox* chkTakeSnapShotBeforeImport;
    QCheckBox* chkEmailNotify;
    QGroupBox* fraEmailNotification;
    QLabel* lblEmailNotifyFromDesc;
    QLineEdit* txtEmailNotifyFrom;
    QCheckBox* chkNotifySuccessEmailTo;
    QLineEdit* txtNotifySuccessEmailTo;
    QCheckBox* chkNotifyFailEmailTo;
    QLineEdit* txtNotifyFailEmailTo;
    QCheckBox* chkNotifyRetryEmailTo;
    QLineEdit* txtNotifyRetryEmailTo;

    // Overrides
    QCheckBox* chkOverrideNormalise;
    QLineEdit* txtOverrideNormalise;
    QComboBox* comboNormalisationMode;
    QCheckBox* chkAutoTop;
    QCheckBox* chkOverrideTitle;
    QLineEdit* txtOverrideTitle;
    QCheckBox* chkOverrideArtist;
    QLineEdit* txtOverrideArtist;
    QCheckBox* chkOverrideDescription;
    QLineEdit* txtOverrideDescription;
    QCheckBox* chkOverrideCommand;
    QLineEdit* txtOverrideCommand;
    QCheckBox* chkOverrideContentType;
    QComboBox* cboOverrideContentType;
    QCheckBox* chkOverrideCategory;
    QComboBox* cboOverrideCategory;
    QCheckBox* chkOverrideBackcolour;
    QLabel* picOverrideBackColour;
    QPushButton* cmdOverrideBackColour;
    QCheckBox* chkOverrideTextColour;
    QLabel* picOverrideTextColour;
    QPushButton* cmdOverrideTextColour;
    QPushButton* cmdOverrideHelp;
    QCheckBox* chkOverrideIntroStart;
    QLineEdit* mtxtIntroStart;
    QCheckBox* chkOverrideIntroEnd;
    QLineEdit* mtxtIntroEnd;
    QCheckBox* chkOverrideExtro;
    QButtonGroup* grpExtroOptions;
    QRadioButton* optExtroAbsolute;
    QLineEdit* mtxtExtro;
    QRadioButton* optExtroRelative;
    QLineEdit* txtExtroRelative;
    QLabel* lblExtroRelative;
    QRadioButton* optExtroAutoDetect;

    // Database
    QCheckBox* chkStationDatabase;
    QGroupBox* fraStationDatabase;
    QLabel* lblStationDBNameDesc;
    QLabel* lblStationDatabase;
    QPushButton* cmdSelectStationDB;
    QButtonGroup* grpDBImportOptions;
    QRadioButton* optDBImportSong;
    QComboBox* comboDBSongsCategory;
    QRadioButton* optDBImportLink;
    QComboBox* comboDBLinksCategory;
    ListSettings* ctlDBImportOptions;

    // History
    QTreeWidget* lvwHistory;
};

} // namespace cf
