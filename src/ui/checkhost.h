#pragma once

#include "engine/groupchecker.h"

#include <QPointer>

class QAction;
class QLabel;
class QProgressBar;
class QTimer;

namespace cf {

class frmMain;

// The main window as the group checker sees it: the status label, the overall progress bar, the group list,
// the busy flag kept as the check timer's Tag ("1" while a check runs), the Settings and Check Now menus, the
// pointer, the close rule and the last-check time. Controls are found by their object names, so that the
// checker needs nothing of the window's inside.
class MainWindowCheckHost : public ICheckHost {
public:
    explicit MainWindowCheckHost(frmMain& window);

    bool IsBusy() const override;
    void SetBusy(bool busy) override;
    void SetCheckInProgress(bool running) override;
    bool UnloadRequested() const override;
    void Unload() override;
    void SetStatus(const QString& text) override;
    void SetProgress(int percent) override;
    void SelectGroup(int groupIndex) override;
    void LetMessagesRun() override;
    void BeginCheckDisplay() override;
    void EndCheckDisplay() override;
    DateTimeRecord LastCheck() const override;
    void SetLastCheck(const DateTimeRecord& when) override;
    quintptr WindowHandle() const override;

    // The busy flag as the timer carries it: any Tag whose number is 0 (the empty text too) means idle.
    static bool TagIsBusy(const QObject* timer);

private:
    QAction* menuAction(const char* name) const;

    frmMain& mWindow;
    // Found once: a check asks for them with every file.
    QPointer<QTimer> mTimer;
    QPointer<QLabel> mStatus;
    QPointer<QProgressBar> mProgress;
    // Check Now is closed only when the window was active at the start; it is opened again whenever it was
    // closed, so that it can never stay closed after a check.
    QPointer<QAction> mClosedCheckNow;
};

} // namespace cf
