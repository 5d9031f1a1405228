#include "engine/importer.h"
#include "platform/playout/profilelibrary.h"
#include "platform/settings/registry.h"
#include "platform/ui/applicationicon.h"
#include "platform/ui/profilechooserdialog.h"
#include "runtime/applog.h"
#include "runtime/shutdownsignals.h"
#include "runtime/tools4common.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"
#include "ui/frmmain.h"
#include "ui/listcolumns.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// A main window on a fresh machine of its own; the tool's globals start empty and end released.
class MainWindow : public ::testing::Test {
protected:
    MainWindow() { ResetToolForTests(); }
    ~MainWindow() override { ResetToolForTests(); }

    template <typename T>
    T* control(frmMain& window, const char* name) {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QStringList keys(const QTreeWidget* list) {
        QStringList found;
        for (int column = 0; column < list->columnCount(); ++column)
            found << ColumnKey(list, column);
        return found;
    }

    TempHome mHome;
    ScriptedPrompt mPrompt;
};

TEST_F(MainWindow, StartsUpOnABareMachineWithItsControlsAndColumns) {
    frmMain window;
    auto* timer = control<QTimer>(window, "tmrCheckGroups");
    ASSERT_TRUE(timer);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    ASSERT_TRUE(window.Form_Load());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.Importer());
    // The settings were read (a missing file reads as defaults), so the check clock runs.
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(control<QLabel>(window, "lblOverallStatus")->text(), " Loading Settings...Completed");
    EXPECT_EQ(window.windowTitle(), "Cartfeeder");
    EXPECT_FALSE(control<QProgressBar>(window, "prgCurrentProgress")->isVisibleTo(&window));
    EXPECT_TRUE(control<QProgressBar>(window, "prgOverallProgress")->isVisibleTo(&window));
    for (const char* name : {"picMain", "picStatus", "lblGroupsDesc", "lblHistoryDesc",
                             "lblCurrentProgressDesc", "lblCurrentProgress", "lblOverallStatusDesc"})
        control<QWidget>(window, name);

    const auto* groups = control<QTreeWidget>(window, "lvwGroups");
    ASSERT_TRUE(groups);
    EXPECT_EQ(keys(groups), QStringList({"ENABLED", "NAME", "PATH", "RANGE", "DATABASE", "DELETEAFTERIMPORT",
                                         "USEARCHIVEBIT"}));
    EXPECT_EQ(groups->headerItem()->text(ColumnIndex(groups, "RANGE")), "Cart Range");
    EXPECT_EQ(groups->headerItem()->text(ColumnIndex(groups, "DELETEAFTERIMPORT")), "D?");
    const auto* history = control<QTreeWidget>(window, "lvwHistory");
    ASSERT_TRUE(history);
    EXPECT_EQ(keys(history), QStringList({"DATE", "INFORMATION"}));
    EXPECT_EQ(history->headerItem()->text(0), "Date/Time");
}

// The tool is found by its own picture: the window carries the application's icon, and the notification
// area shows the window's icon, never a generic one.
TEST_F(MainWindow, CarriesTheToolsOwnIconInItsTitleAndTray) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    const QIcon own = ApplicationIcon();
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(window.windowIcon().pixmap(32).toImage(), own.pixmap(32).toImage());
    EXPECT_EQ(window.TrayIconPicture().pixmap(32).toImage(), own.pixmap(32).toImage());
    // The picture is the tool's drawing, not an empty square.
    const QImage picture = own.pixmap(48).toImage();
    EXPECT_NE(picture.pixelColor(24, 24), picture.pixelColor(2, 2));
    EXPECT_EQ(picture.pixelColor(1, 1).alpha(), 0);
}

// In whatever face the desktop gives, "Current Status:" and "Overall Status:" end before their values.
TEST_F(MainWindow, StatusCaptionsDoNotRunIntoTheirValues) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    for (const auto& [captionName, valueName] : {std::pair{"lblCurrentProgressDesc", "lblCurrentProgress"},
                                                 std::pair{"lblOverallStatusDesc", "lblOverallStatus"}}) {
        const auto* caption = control<QLabel>(window, captionName);
        const auto* value = control<QLabel>(window, valueName);
        const int textEnd = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
        EXPECT_LT(textEnd, value->x()) << captionName;
        EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text())) << captionName;
    }
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST_F(MainWindow, AnApplicationLogThatCannotBeWrittenIsToldInTheStatusLineWithoutABox) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    QFile::remove(AppLogFile());
    ASSERT_TRUE(QDir().mkpath(AppLogFile())); // a folder in the file's place: nothing can be appended
    window.Importer()->AddToLog(0, "a line that is lost");
    EXPECT_EQ(control<QLabel>(window, "lblOverallStatus")->text(),
              " The Application Log File '" + AppLogFile() + "' could not be written!");
    EXPECT_TRUE(mPrompt.shown().empty());
}

TEST_F(MainWindow, KeepsItsWidthAndLaysOutInTwipsWhenTheHeightChanges) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    const Twips& twips = window.twips();
    EXPECT_EQ(window.width(), twips.toPixels(kMainWindowWidthTwips));
    EXPECT_EQ(window.minimumHeight(), twips.toPixels(kMainWindowMinHeightTwips));

    window.resize(window.width() * 2, twips.toPixels(9000));
    QTest::qWait(20);
    EXPECT_EQ(window.width(), twips.toPixels(kMainWindowWidthTwips));
    const QWidget* client = window.centralWidget();
    const MainLayout expected =
        LayOutMainWindow(window.Layout(), twips.toTwips(client->width()), twips.toTwips(client->height()));
    EXPECT_EQ(window.Layout(), expected);

    const auto* groups = control<QTreeWidget>(window, "lvwGroups");
    EXPECT_EQ(groups->geometry(),
              QRect(twips.toPixels(expected.lvwGroups.left), 0, twips.toPixels(expected.lvwGroups.width),
                    twips.toPixels(expected.lvwGroups.height)));
    EXPECT_EQ(groups->columnWidth(ColumnIndex(groups, "PATH")), twips.toPixels(expected.pathColumnWidth));
    EXPECT_EQ(groups->columnWidth(ColumnIndex(groups, "ENABLED")), 0);
    const auto* status = control<QWidget>(window, "picStatus");
    EXPECT_EQ(status->geometry().bottom() + 1, client->height() - twips.toPixels(120));

    window.resize(window.width(), 10);
    QTest::qWait(20);
    EXPECT_EQ(window.height(), twips.toPixels(kMainWindowMinHeightTwips));
}

TEST_F(MainWindow, TheCloseBoxAsksAndNoKeepsItRunning) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    QSignalSpy unloaded(&window, &frmMain::Unloaded);

    mPrompt.answerNext(PromptAnswer::No);
    EXPECT_FALSE(window.close());
    ASSERT_EQ(mPrompt.shown().size(), 1);
    const PromptRequest& asked = mPrompt.shown().first();
    EXPECT_EQ(asked.text, "Are you sure you want to close the Cartfeeder?");
    EXPECT_EQ(asked.icon, PromptIcon::Question);
    EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
    EXPECT_EQ(asked.defaultAnswer, PromptAnswer::No);
    EXPECT_FALSE(window.IsUnloaded());
    EXPECT_FALSE(window.UnloadRequested());
    EXPECT_TRUE(gPlayoutAudio);

    mPrompt.answerNext(PromptAnswer::Yes);
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.IsUnloaded());
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_EQ(window.Importer(), nullptr);
    EXPECT_FALSE(gPlayoutAudio || gDirectory || gAudioSettings);
}

TEST_F(MainWindow, ACloseDuringACheckWaitsForTheCheckWithoutAskingAgain) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    window.setCheckInProgress(true);
    mPrompt.answerNext(PromptAnswer::Yes);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.UnloadRequested());
    EXPECT_FALSE(window.IsUnloaded());

    // The check ends and unloads the window as the program: no second question.
    window.setCheckInProgress(false);
    window.UnloadFromProgram();
    EXPECT_TRUE(window.IsUnloaded());
    EXPECT_EQ(mPrompt.shown().size(), 1);
}

TEST_F(MainWindow, TheExitMenusCloseWithoutAQuestion) {
    for (const char* exit : {"mnuFileExit", "mnuSysExit"}) {
        ResetToolForTests();
        frmMain window;
        ASSERT_TRUE(window.Form_Load());
        QSignalSpy unloaded(&window, &frmMain::Unloaded);
        auto* item = control<QAction>(window, exit);
        ASSERT_TRUE(item);
        item->trigger();
        EXPECT_TRUE(window.IsUnloaded()) << exit;
        EXPECT_EQ(unloaded.count(), 1);
        EXPECT_TRUE(mPrompt.shown().isEmpty());
    }
}

// A stop asked for while an editor is open closes the editor first: the tool is never torn down underneath a
// window that still holds the importer's objects.
TEST_F(MainWindow, AStopWhileAModalWindowIsOpenClosesItFirst) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    bool importerAliveAfterTheDialog = false;
    QTimer::singleShot(0, &window, [&] {
        QDialog editor(&window);
        QTimer::singleShot(0, &window, [&window] { window.UnloadFromProgram(); });
        editor.exec();
        // Back from the modal loop, the objects the editor worked on are still there.
        importerAliveAfterTheDialog = window.Importer() != nullptr && !window.IsUnloaded();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.IsUnloaded(); }, 10000));
    EXPECT_TRUE(importerAliveAfterTheDialog);
}

// A stop asked for by the system (SIGTERM) while the profile chooser is open at the start, or before it
// opens, ends the chooser as its Cancel does: the start is refused and the tool closes instead of waiting on
// the chooser. The program's wiring of the stop signals to the window is the one main() makes.
struct StopCase {
    const char* name;
    bool whileTheChooserIsOpen;
};

class StopAtTheStart : public MainWindow, public ::testing::WithParamInterface<StopCase> {};

// A splash that shows nothing; the start-up lets waiting events run once it is up.
class QuietSplash : public ISplashWindow {
public:
    void NumberIcons(qint16) override {}
    void SetIconInfo(qint16, const QString&, const QString&) override {}
    void SetCurrentAction(const QString&) override {}
    void Show() override {}
};

TEST_P(StopAtTheStart, EndsTheChooserAsCancelDoes) {
    for (const char* profile : {"Studio A", "Studio B"})
        ASSERT_TRUE(Registry::createKey(RegistryHive::CurrentUser,
                                        ProfileLibrary::kProfilesKey + "\\" + QLatin1String(profile)));
    setSplashFactory([] { return std::make_unique<QuietSplash>(); });
    ShutdownSignals stops;
    ASSERT_TRUE(stops.IsInstalled());
    frmMain window;
    QObject::connect(&stops, &ShutdownSignals::ShutdownRequested, &window,
                     [&window] { window.UnloadFromProgram(); });

    bool chooserShown = false;
    bool chooserLeftOpen = false;
    QObject failSafe;
    ProfileLibrary::setChooser([&](const QList<ProfileEntry>& profiles, const QString& suggested,
                                   QObject*) -> std::optional<QString> {
        chooserShown = true;
        // Only for a chooser that the stop does not end, so that the test ends.
        QTimer::singleShot(30000, &failSafe, [&chooserLeftOpen] {
            chooserLeftOpen = true;
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                open->reject();
        });
        if (GetParam().whileTheChooserIsOpen)
            QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        return chooseProfile(profiles, suggested);
    });
    if (!GetParam().whileTheChooserIsOpen)
        std::raise(SIGTERM); // noticed while the splash shows, before the chooser

    EXPECT_FALSE(window.Form_Load());
    ProfileLibrary::setChooser({});
    setSplashFactory({});
    EXPECT_FALSE(chooserLeftOpen);
    EXPECT_EQ(chooserShown, GetParam().whileTheChooserIsOpen);
    EXPECT_TRUE(window.IsUnloaded());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Moments, StopAtTheStart,
                         ::testing::Values(StopCase{"WhileTheChooserIsOpen", true},
                                           StopCase{"BeforeTheChooserOpens", false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MainWindow, TheNotificationAreaMenuHasItsThreeItems) {
    frmMain window;
    QStringList items;
    for (const QAction* action : window.SysMenu()->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, QStringList({"Restore", "-", "Check Now", "-", "E&xit"}));

    // Restore brings a minimised window back.
    window.show();
    window.showMinimized();
    control<QAction>(window, "mnuSysRestore")->trigger();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindow, WithoutANotificationAreaAMinimisedWindowStaysShown) {
    frmMain window;
    ASSERT_TRUE(window.Form_Load());
    ASSERT_FALSE(window.HasTrayIcon()); // the offscreen platform has none
    window.Importer()->MinimiseToSysTray = true;
    window.showMinimized();
    QTest::qWait(20);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindow, ARefusedStartUnloadsTheWindowAndShutsTheToolDown) {
    // A file where the tool's settings folders belong: the start is refused.
    writeFile(mHome.path() + "/ProgramData/Halvane/Trackvault v3", "in the way");
    frmMain window;
    QSignalSpy unloaded(&window, &frmMain::Unloaded);
    EXPECT_FALSE(window.Form_Load());
    EXPECT_TRUE(window.IsUnloaded());
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(gDirectory || gAudioSettings || gPlayoutGeneral || gPlayoutAudio);
}

} // namespace
} // namespace cf::test
