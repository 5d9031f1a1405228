/*
 * Tests how the group checker drives the main window, first call by call through
 * MainWindowCheckHost and then as a complete check. WindowHost builds the window without running
 * Form_Load and finds its widgets by object name, so a test can compare each host call with what
 * the window shows. CheckCycle writes a settings file and a sound file into a temporary home, then
 * runs Form_Load, the timer's ticks and the Check Now item. Both fixtures reset the tool at
 * teardown, because its state outlives a window.
 */
#include "platform/store/playoutaudio.h"
#include "runtime/tools4common.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"
#include "support/wavewriter.h"
#include "ui/checkhost.h"
#include "ui/frmmain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// The main window, built but not started, as the group checker drives it: its Settings and Check Now menus.
class WindowHost : public ::testing::Test {
protected:
    // The two rows are put in by hand because Form_Load is not run here; they stand for groups 1
    // and 2.
    WindowHost() {
        settings = window.findChild<QMenu*>("mnuSettings");
        checkNow = window.findChild<QAction*>("mnuCheckNow");
        groups()->addTopLevelItem(new QTreeWidgetItem(QStringList{"", "One"}));
        groups()->addTopLevelItem(new QTreeWidgetItem(QStringList{"", "Two"}));
    }
    ~WindowHost() override { ResetToolForTests(); }

    QTimer* timer() { return window.findChild<QTimer*>("tmrCheckGroups"); }
    QTreeWidget* groups() { return window.findChild<QTreeWidget*>("lvwGroups"); }

    // Members are built in this order and destroyed in reverse: the prompt is there before the
    // window, and the host goes before the window it refers to.
    ScriptedPrompt prompt;
    frmMain window;
    MainWindowCheckHost host{window};
    QMenu* settings = nullptr;
    QAction* checkNow = nullptr;
};

TEST_F(WindowHost, TheBusyFlagIsTheTimersTag) {
    ASSERT_NE(timer(), nullptr);
    EXPECT_EQ(timer()->property("Tag").toString(), "0");
    EXPECT_FALSE(host.IsBusy());
    host.SetBusy(true);
    EXPECT_EQ(timer()->property("Tag").toString(), "1");
    EXPECT_TRUE(host.IsBusy());
    host.SetBusy(false);
    EXPECT_FALSE(host.IsBusy());

    // Any Tag whose number is 0 means idle, the empty text included.
    for (const char* idle : {"", "0", " 0", "abc"}) {
        timer()->setProperty("Tag", QString(idle));
        EXPECT_FALSE(MainWindowCheckHost::TagIsBusy(timer())) << idle;
    }
    // The rule is "not zero" rather than "equal to 1", so 2 counts as busy too.
    timer()->setProperty("Tag", QString("2"));
    EXPECT_TRUE(MainWindowCheckHost::TagIsBusy(timer()));
}

TEST_F(WindowHost, StatusProgressAndGroupSelectionShowOnTheWindow) {
    // The text carries markup on purpose: the label must show the tags as typed instead of turning
    // the G bold.
    host.SetStatus(" Checking <b>G</b>");
    EXPECT_EQ(window.findChild<QLabel*>("lblOverallStatus")->text(), " Checking <b>G</b>");
    EXPECT_EQ(window.findChild<QLabel*>("lblOverallStatus")->textFormat(), Qt::PlainText);
    host.SetProgress(40);
    EXPECT_EQ(window.findChild<QProgressBar*>("prgOverallProgress")->value(), 40);
    // Groups count from 1 and rows from 0, so group 2 is the row at index 1.
    host.SelectGroup(2);
    EXPECT_EQ(groups()->currentItem(), groups()->topLevelItem(1));
    host.SelectGroup(3); // a group that went meanwhile has no row
    EXPECT_EQ(groups()->currentItem(), groups()->topLevelItem(1));
}

TEST_F(WindowHost, ACheckClosesSettingsAndShowsTheHourglassUntilItEnds) {
    host.BeginCheckDisplay();
    EXPECT_FALSE(settings->menuAction()->isEnabled());
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    // The window is not the active one here: Check Now stays usable.
    EXPECT_TRUE(checkNow->isEnabled());
    host.EndCheckDisplay();
    EXPECT_TRUE(settings->menuAction()->isEnabled());
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

// Check Now is closed only when the window is active at the start. The end must open it without
// asking about activation again, or the item would stay closed once the user had moved to another
// window.
TEST_F(WindowHost, CheckNowClosedAtTheStartIsOpenedAgainWhateverWindowIsActiveAtTheEnd) {
    window.show();
    QApplication::setActiveWindow(&window);
    if (!window.isActiveWindow())
        GTEST_SKIP() << "this platform does not activate windows";
    host.BeginCheckDisplay();
    EXPECT_FALSE(checkNow->isEnabled());
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    host.EndCheckDisplay();
    EXPECT_TRUE(checkNow->isEnabled());
}

TEST_F(WindowHost, TheCloseRuleAndTheLastCheckAreTheWindows) {
    EXPECT_FALSE(host.UnloadRequested());
    host.SetCheckInProgress(true);
    EXPECT_TRUE(window.CheckInProgress());
    host.SetCheckInProgress(false);
    EXPECT_FALSE(window.CheckInProgress());
    const DateTimeRecord when{46373, 3600.f};
    host.SetLastCheck(when);
    EXPECT_EQ(window.LastCheck(), when);
    EXPECT_EQ(host.LastCheck(), when);
}

TEST_F(WindowHost, ChecksWithoutAStartedToolDoNothing) {
    window.CheckGroups(true);
    // With a 1 ms interval, the 20 ms wait leaves room for ticks to run; neither they nor the
    // direct call may set the flag or write a status.
    timer()->setInterval(1);
    timer()->start();
    QTest::qWait(20);
    timer()->stop();
    EXPECT_FALSE(host.IsBusy());
    EXPECT_TRUE(window.findChild<QLabel*>("lblOverallStatus")->text().isEmpty());
}

// The started tool on a bare machine whose Importer.ini holds one watched folder numbering its files: the
// window's Check Now runs the engine's check, the timer's tick waits for the interval.
class CheckCycle : public ::testing::Test {
protected:
    // The window is already built when this body runs, but the settings are in place before the
    // test calls Form_Load. The file name's 5 lies within the group's range of 1 to 100, so the
    // file is meant for cart 5.
    CheckCycle() {
        ResetToolForTests();
        writeFile(ToolProfileFolder("Cartfeeder", "Default") + "/Importer.ini",
                  "[General]\r\nNumberGroups=1\r\n[Group1]\r\nName=Drop\r\nDirectory=" +
                      home.file("Drop").toUtf8() +
                      "\r\nStartHDRef=1\r\nEndHDRef=100\r\nEnabled=1\r\nImportNumberedFiles=1\r\n"
                      "DeleteAfterImport=1\r\n");
        // A file that arrived a minute ago, whole.
        writeWave(home.file("Drop/5 Jingle.wav"), WaveSpec{});
        QFile arrived(home.file("Drop/5 Jingle.wav"));
        // A file's time can be set only while the file is open.
        EXPECT_TRUE(arrived.open(QIODevice::ReadWrite));
        EXPECT_TRUE(arrived.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                        QFileDevice::FileModificationTime));
    }
    // The window goes first, so that it never outlives the tool state it works with.
    ~CheckCycle() override {
        window.reset();
        ResetToolForTests();
    }

    QString status() { return window->findChild<QLabel*>("lblOverallStatus")->text(); }

    TempHome home;
    ScriptedPrompt prompt;
    std::unique_ptr<frmMain> window = std::make_unique<frmMain>();
};

TEST_F(CheckCycle, CheckNowImportsAtOnceAndTheTickWaitsForTheInterval) {
    ASSERT_TRUE(window->Form_Load());
    auto* timer = window->findChild<QTimer*>("tmrCheckGroups");
    timer->stop();
    timer->setInterval(1);
    timer->start();
    // Ticks run while waiting; however slow the machine, the first one shows the countdown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status().startsWith(" Time until next check : "); }, 10000))
        << status().toStdString();
    timer->stop();
    // The countdown was shown and the file is still there, so the ticks imported nothing.
    EXPECT_TRUE(QFile::exists(home.file("Drop/5 Jingle.wav")));

    // The check has run to its end when trigger returns, so the results can be read at once, with
    // the timer stopped and unable to overwrite the status.
    window->findChild<QAction*>("mnuSysCheckNow")->trigger();
    EXPECT_GT(gPlayoutAudio->GetCartItem("5")->Length, 0);
    // DeleteAfterImport=1 removes the source once it is in the cart.
    EXPECT_FALSE(QFile::exists(home.file("Drop/5 Jingle.wav")));
    EXPECT_EQ(status(), " Checking...Finished");
    EXPECT_EQ(timer->property("Tag").toString(), "0");
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(window->CheckInProgress());
}

} // namespace
} // namespace cf::test
