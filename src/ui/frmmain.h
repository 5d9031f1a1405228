#pragma once

#include "platform/helpers/datetimerecord.h"
#include "platform/ui/keepawake.h"
#include "platform/ui/twips.h"
#include "ui/graphicsrenderer.h"
#include "ui/mainlayout.h"
#include "ui/paintpacer.h"

#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace cf {

class cImporter;
class frmAudioBrowser;
class GroupChecker;
class IImporterEditors;
class MainWindowCheckHost;

// The main window and the tool's start-up object: loading it starts the tool (Form_Load), unloading it ends
// the program (Form_Unload). It owns the importer for the life of the program.
class frmMain : public QMainWindow {
    Q_OBJECT

public:
    // Where a close comes from.
    enum UnloadMode {
        vbFormControlMenu = 0, // the window's close box or system menu: asks first
        vbFormCode = 1,   // the program itself: the Exit menus, a stop signal, the checker's deferred close
        vbAppWindows = 2, // the session ends
        vbAppTaskManager = 3,
    };

    static const QString kToolName;

    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Runs the start-up. True when the tool runs; False when the start was refused, the window then being
    // unloaded already.
    bool Form_Load();
    // Decides whether a close goes ahead (cancel False) or not.
    void Form_QueryUnload(bool& cancel, int unloadMode);
    // Ends the tool, once; later calls do nothing.
    void Form_Unload();
    // Lays the controls out for the window's present size.
    void Form_Resize();

    // One check of every enabled group; the timer's tick asks with ForceCheck False, the Check Now menus with
    // True.
    void CheckGroups(bool ForceCheck);

    // Closes the window as the program itself does: no question; deferred while a check runs.
    void UnloadFromProgram();
    // Brings the window back from the notification area or the taskbar, normal-sized and in front.
    void Restore();

    cImporter* Importer() const { return mclsImporter.get(); }
    // The look other windows borrow from the main window (the support-file dialog's background).
    const IGraphicsRenderer& GraphicsRenderer() const { return mRenderer; }
    bool IsUnloaded() const { return mUnloaded; }
    bool UnloadRequested() const { return mUnloadRequested; }
    // Set by the group checker for the length of a check. While it runs, the Settings menu and the items that
    // add, remove or edit a group are closed, so that the groups the check walks stay put.
    bool CheckInProgress() const { return mCheckInProgress; }
    void setCheckInProgress(bool running);
    // A control whose look changed: painted at once, or during a check (which runs without the event loop)
    // in the pacer's next round.
    void paceRepaint(QWidget* widget);
    // The same for a progress bar's value.
    void paceValue(QProgressBar* bar, int value);
    const DateTimeRecord& LastCheck() const { return mLastCheck; }
    void setLastCheck(const DateTimeRecord& when) { mLastCheck = when; }
    const MainLayout& Layout() const { return mLayout; }
    const Twips& twips() const { return mTwips; }
    // Whether the platform has a notification area; only then is a minimised window hidden there.
    bool HasTrayIcon() const { return mTrayIcon != nullptr; }
    // The notification area shows the window's own icon.
    QIcon TrayIconPicture() const;
    QMenu* SysMenu() const { return mPopupSys; }

    // Rebuilds the group list from the importer: one row per group, in group order.
    void UpdateDisplay();

    // The group list and the Importer menu.
    void lvwGroups_ItemClick();
    void lvwGroups_DblClick();
    void mnuAddGroup_Click();
    void mnuRemoveGroup_Click();

    // The menus' items.
    void mnuCartBrowser_Click();
    void mnuViewHistory_Click();
    void mnuViewLogFiles_Click();
    void mnuGlobalTrackvaultSettings_Click();
    void mnuFileLocations_Click();
    void mnuImporterSettings_Click();
    void mnuDirectorySettings_Click();
    void mnuHelpContents_Click();
    void mnuCreateSupportFile_Click();
    void mnuUpdateInfo_Click();
    void mnuHalvaneSupportWebsite_Click();
    void mnuHalvaneWebsite_Click();
    void mnuAbout_Click();

    // The cart browser while it has been opened, else null.
    frmAudioBrowser* AudioBrowser() const { return mAudioBrowser.get(); }

signals:
    // The window has unloaded: the program ends.
    void Unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The start-up sequence; False when the tool must not run.
    bool startUp();
    void buildControls();
    void buildMenus();
    void buildFileMenu();
    void buildImporterMenu();
    void buildSettingsMenu();
    void buildHelpMenu();
    void buildSysMenu();
    // Shows the importer's events and lets the group list reach the importer; once, before the settings are
    // read, so that the lines of the reading reach the history list.
    void attachImporter();
    void unloadCartBrowser();
    // Opens or closes the items that must wait while a check runs.
    void updateCheckDependentItems();
    QTreeWidgetItem* selectedGroupRow() const;
    void setCurrentProgressText(const QString& text);

    // The importer's events.
    void mclsImporter_LogEventAdded(const QDateTime& EventDate, const QString& EventString);
    void mclsImporter_ImportStarted(const QString& Filename, const QString& HDReference);
    void mclsImporter_ImportProgress(const QString& Filename, const QString& HDReference, int Progress);
    void mclsImporter_ImportFinished(const QString& Filename, const QString& HDReference);
    void mclsImporter_ProcessStarted(const QString& Caption, bool ShowProgress);
    void mclsImporter_ProcessProgress(const QString& Caption, int Progress);
    void mclsImporter_ProcessEnd(const QString& Caption, bool UsedProgress);
    void lblCurrentProgress_Change();
    void lblOverallStatus_Change();
    void showPendingHistory();
    void addTrayIcon();
    void removeTrayIcon();
    void setSizeLimits();
    void setUpColumns();
    void applyLayout();
    void keepCaptionApart(QLabel* caption, QLabel* value);
    bool LoadImporterSettings();
    void UpdateCaption();
    bool minimiseToSysTray() const;
    // Runs the close rule for a close from mode; True when the window unloaded.
    bool requestUnload(int unloadMode);
    // Closes the modal window in front (as its Cancel or close box does); False when there is none.
    bool closeModalWindow();
    void closeOtherWindows();
    void wireCheckCycle();
    void tmrCheckGroups_Timer();

    Twips mTwips;
    MainLayout mLayout = MainLayout::design();

    QFrame* picMain = nullptr;
    QLabel* lblGroupsDesc = nullptr;
    QTreeWidget* lvwGroups = nullptr;
    QLabel* lblHistoryDesc = nullptr;
    QTreeWidget* lvwHistory = nullptr;
    QFrame* picStatus = nullptr;
    QLabel* lblCurrentProgressDesc = nullptr;
    QLabel* lblCurrentProgress = nullptr;
    QProgressBar* prgCurrentProgress = nullptr;
    QLabel* lblOverallStatusDesc = nullptr;
    QLabel* lblOverallStatus = nullptr;
    QProgressBar* prgOverallProgress = nullptr;
    QTimer* tmrCheckGroups = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuCheckNow = nullptr;
    QAction* mnuCartBrowser = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuImporter = nullptr;
    QAction* mnuAddGroup = nullptr;
    QAction* mnuRemoveGroup = nullptr;
    QAction* mnuViewHistory = nullptr;
    QAction* mnuViewLogFiles = nullptr;
    QMenu* mnuSettings = nullptr;
    QMenu* mnuAudioSetup = nullptr;
    QAction* mnuAudioSettings = nullptr;
    QAction* mnuGlobalTrackvaultSettings = nullptr;
    QAction* mnuFileLocations = nullptr;
    QAction* mnuImporterSettings = nullptr;
    QAction* mnuDirectorySettings = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpContents = nullptr;
    QAction* mnuSupportFileSep = nullptr;
    QAction* mnuCreateSupportFile = nullptr;
    QAction* mnuUpdateInfo = nullptr;
    QMenu* mnuHalvane = nullptr;
    QAction* mnuHalvaneSupportWebsite = nullptr;
    QAction* mnuHalvaneWebsite = nullptr;
    QAction* mnuAbout = nullptr;
    QMenu* mPopupSys = nullptr;
    QAction* mnuSysRestore = nullptr;
    QAction* mnuSysCheckNow = nullptr;
    QAction* mnuSysExit = nullptr;

    // Declared before the importer, which holds a pointer to them, so that they outlive it.
    std::unique_ptr<IImporterEditors> mEditors;
    PaletteRenderer mRenderer;
    std::unique_ptr<cImporter> mclsImporter;
    // Opened by the first "Cart Browser", then only hidden and shown again; unloaded before the store goes.
    std::unique_ptr<frmAudioBrowser> mAudioBrowser;
    std::unique_ptr<QSystemTrayIcon> mTrayIcon;
    KeepAwake mKeepAwake;
    DateTimeRecord mLastCheck;
    bool mLoading = false;
    bool mUnloadRequested = false;
    bool mCheckInProgress = false;
    PaintPacer mPacer;
    // History lines that arrived during a check, shown at the pacer's next round.
    std::vector<std::pair<QDateTime, QString>> mPendingHistory;
    bool mUnloaded = false;
    // "Remove Group" as the group list leaves it; closed meanwhile while a check runs.
    bool mRemoveGroupAllowed = false;
    bool mImporterAttached = false;
    // Made at the first check, once the importer exists; declared last so that it goes before the importer.
    std::unique_ptr<MainWindowCheckHost> mCheckHost;
    std::unique_ptr<GroupChecker> mChecker;
};

} // namespace cf
