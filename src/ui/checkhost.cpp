/*
 * Carries the group checker's calls over to the main window, its controls and its menus. The
 * timer, label and progress bar are looked up at construction, the list and the menus at each use;
 * a control that isn't found turns its step into a no-op. Status and progress go through the
 * window's pacing calls. BeginCheckDisplay and EndCheckDisplay form a pair, joined by
 * mClosedCheckNow.
 */
#include "ui/checkhost.h"

#include "platform/helpers/generalfunctions.h"
#include "runtime/shutdownsignals.h"
#include "ui/frmmain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

namespace cf {

namespace {

const char* const kTagProperty = "Tag";

} // namespace

// The window's controls must exist by now: one created later stays null here, and its calls do
// nothing.
MainWindowCheckHost::MainWindowCheckHost(frmMain& window)
    : mWindow(window), mTimer(window.findChild<QTimer*>(QStringLiteral("tmrCheckGroups"))),
      mStatus(window.findChild<QLabel*>(QStringLiteral("lblOverallStatus"))),
      mProgress(window.findChild<QProgressBar*>(QStringLiteral("prgOverallProgress"))) {}

// A null timer reads as idle, so without one SetBusy(true) leaves IsBusy false.
bool MainWindowCheckHost::TagIsBusy(const QObject* timer) {
    return timer && GeneralFunctions::Instance().Val(timer->property(kTagProperty).toString()) != 0;
}

bool MainWindowCheckHost::IsBusy() const {
    return TagIsBusy(mTimer);
}

void MainWindowCheckHost::SetBusy(bool busy) {
    if (mTimer)
        mTimer->setProperty(kTagProperty, busy ? QStringLiteral("1") : QStringLiteral("0"));
}

void MainWindowCheckHost::SetCheckInProgress(bool running) {
    mWindow.setCheckInProgress(running);
}

bool MainWindowCheckHost::UnloadRequested() const {
    // A stop by signal waits in the event loop, which a folder walk does not run.
    return mWindow.UnloadRequested() || ShutdownSignals::StopRequested();
}

void MainWindowCheckHost::Unload() {
    mWindow.UnloadFromProgram();
}

// Text equal to what is shown returns early and asks for no repaint.
void MainWindowCheckHost::SetStatus(const QString& text) {
    if (!mStatus || mStatus->text() == text)
        return;
    mStatus->setText(text);
    mWindow.paceRepaint(mStatus);
}

void MainWindowCheckHost::SetProgress(int percent) {
    if (mProgress)
        mWindow.paceValue(mProgress, percent);
}

// Groups count from 1 and rows from 0, so group 3 selects row 2.
void MainWindowCheckHost::SelectGroup(int groupIndex) {
    auto* list = mWindow.findChild<QTreeWidget*>(QStringLiteral("lvwGroups"));
    if (!list)
        return;
    // The list may have a row fewer than the walk counts when a group went meanwhile.
    if (QTreeWidgetItem* row = list->topLevelItem(groupIndex - 1)) {
        list->setCurrentItem(row);
        list->scrollToItem(row);
    }
}

// Other handlers, a close among them, can run before this returns, so window state may differ
// afterwards.
void MainWindowCheckHost::LetMessagesRun() {
    QCoreApplication::processEvents();
}

QAction* MainWindowCheckHost::menuAction(const char* name) const {
    const QString objectName = QLatin1String(name);
    // A menu is switched through its title action, which disables the whole menu; a plain item is
    // found as a QAction.
    if (auto* menu = mWindow.findChild<QMenu*>(objectName))
        return menu->menuAction();
    return mWindow.findChild<QAction*>(objectName);
}

void MainWindowCheckHost::BeginCheckDisplay() {
    mWindow.setCursor(Qt::WaitCursor);
    if (QAction* settings = menuAction("mnuSettings"))
        settings->setEnabled(false);
    if (QAction* checkNow = menuAction("mnuCheckNow"); checkNow && mWindow.isActiveWindow()) {
        checkNow->setEnabled(false);
        mClosedCheckNow = checkNow;
    }
}

void MainWindowCheckHost::EndCheckDisplay() {
    if (mClosedCheckNow)
        mClosedCheckNow->setEnabled(true);
    // Forgotten here, so a second call without a new begin leaves Check Now alone.
    mClosedCheckNow.clear();
    if (QAction* settings = menuAction("mnuSettings"))
        settings->setEnabled(true);
    mWindow.unsetCursor();
}

DateTimeRecord MainWindowCheckHost::LastCheck() const {
    return mWindow.LastCheck();
}

void MainWindowCheckHost::SetLastCheck(const DateTimeRecord& when) {
    mWindow.setLastCheck(when);
}

quintptr MainWindowCheckHost::WindowHandle() const {
    // Unlike winId, internalWinId doesn't force a native window into being; the handle is 0 until
    // one exists.
    return static_cast<quintptr>(mWindow.internalWinId());
}

} // namespace cf
