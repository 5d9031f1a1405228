#pragma once

#include "platform/helpers/datetimerecord.h"
#include "platform/ui/keepawake.h"
#include "ui/mainlayout.h"
#include "ui/twips.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;

namespace cf {

class cImporter;
class IImporterEditors;
class GroupChecker;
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
    bool IsUnloaded() const { return mUnloaded; }
    bool UnloadRequested() const { return mUnloadRequested; }
    // Set by the group checker for the length of a check.
    bool CheckInProgress() const { return mCheckInProgress; }
    void setCheckInProgress(bool running) { mCheckInProgress = running; }
    const DateTimeRecord& LastCheck() const { return mLastCheck; }
    void setLastCheck(const DateTimeRecord& when) { mLastCheck = when; }
    const MainLayout& Layout() const { return mLayout; }
    const Twips& twips() const { return mTwips; }
    // Whether the platform has a notification area; only then is a minimised window hidden there.
    bool HasTrayIcon() const { return mTrayIcon != nullptr; }
    QMenu* SysMenu() const { return mPopupSys; }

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
    void buildSysMenu();
    void addTrayIcon();
    void removeTrayIcon();
    void setSizeLimits();
    void setUpColumns();
    void applyLayout();
    bool LoadImporterSettings();
    void UpdateCaption();
    bool minimiseToSysTray() const;
    // Runs the close rule for a close from mode; True when the window unloaded.
    bool requestUnload(int unloadMode);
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
    QAction* mnuFileExit = nullptr;
    QMenu* mPopupSys = nullptr;
    QAction* mnuSysRestore = nullptr;
    QAction* mnuSysCheckNow = nullptr;
    QAction* mnuSysExit = nullptr;

    // Declared before the importer, which holds a pointer to them, so that they outlive it.
    std::unique_ptr<IImporterEditors> mEditors;
    std::unique_ptr<cImporter> mclsImporter;
    std::unique_ptr<QSystemTrayIcon> mTrayIcon;
    KeepAwake mKeepAwake;
    DateTimeRecord mLastCheck;
    bool mLoading = false;
    bool mUnloadRequested = false;
    bool mCheckInProgress = false;
    bool mUnloaded = false;
    // Made at the first check, once the importer exists; declared last so that it goes before the importer.
    std::unique_ptr<MainWindowCheckHost> mCheckHost;
    std::unique_ptr<GroupChecker> mChecker;
};

} // namespace cf
