/*
 * Drives the main window's menus through triggers and key presses, then checks what follows in the
 * registry, on disk, in the prompts, in the opened addresses and in the windows that appear. The
 * tests share the MainWindowTest fixture under three alias names, which sorts them into three
 * suites, and each calls start() before it reaches for a menu item. A modal dialog holds up the
 * trigger that opens it, so its whenShown callback is registered first, copies what it sees into
 * locals and closes the dialog. The expectations on those locals run once the trigger has
 * returned.
 */
#include "dialogs/about.h"
#include "dialogs/audiobrowser.h"
#include "dialogs/cartbrowser.h"
#include "dialogs/dialogtestsupport.h"
#include "dialogs/printpreview.h"
#include "dialogs/supportfile.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/playout/profilelibrary.h"
#include "platform/settings/registry.h"
#include "support/recordingsound.h"
#include "support/scopedconnection.h"
#include "support/wavewriter.h"
#include "ui/groupdetails.h"
#include "ui/importersettings.h"
#include "ui/mainmenus.h"
#include "ui/mainwindowtestsupport.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

namespace cf::test {
namespace {

using MainMenus = MainWindowTest;

// One line per entry of the menu bar, depth-first: indentation, name, caption, shortcut and the entry's own
// visible and enabled states (Qt reports a hidden entry as disabled too).
void describe(const QList<QAction*>& actions, int depth, QStringList& lines) {
    for (const QAction* action : actions) {
        // For an entry that opens a submenu the name is read from the QMenu, not from the action
        // that stands for it in its parent. The caption needs no such choice, because the text of
        // a menu's action is the menu's title.
        const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
        // A separator has no caption to compare, so a dash marks it. Its name is still listed,
        // which pins down which separator stands where.
        const QString caption = action->isSeparator() ? QStringLiteral("-") : action->text();
        // An entry at depth 2 gets four blanks, as in "    mnuAudioSettings|&Audio
        // Settings||hidden|off". An entry without a shortcut leaves that field empty, hence the
        // two bars in a row. PortableText spells shortcuts the same on every platform, so
        // "Ctrl+F1" can be compared literally.
        lines << QString(depth * 2, ' ') + name + '|' + caption + '|' +
                     action->shortcut().toString(QKeySequence::PortableText) + '|' +
                     (action->isVisible() ? "shown" : "hidden") + '|' + (action->isEnabled() ? "on" : "off");
        // The parent's line is already in the list at this point, so a submenu's entries follow
        // directly below it, one level deeper.
        if (action->menu())
            describe(action->menu()->actions(), depth + 1, lines);
    }
}

// The whole menu bar is pinned here, so adding, renaming or moving an entry means changing this
// list as well. Ampersands and blanks count: "Online Technical &Support " ends in a blank. "Remove
// Group" is off because no group row is selected.
TEST_F(MainMenus, TheMenuBarHoldsTheFourMenusWithTheirItemsInOrder) {
    start();
    QStringList lines;
    describe(window->menuBar()->actions(), 0, lines);
    // Compared as one text, so that a difference reads as lines.
    EXPECT_EQ(lines.join('\n').toStdString(),
              QStringList({
                              "mnuFile|&File||shown|on",
                              "  mnuCheckNow|&Check Groups Now|F5|shown|on",
                              "  mnuCartBrowserSep|-||shown|on",
                              "  mnuCartBrowser|Cart &Browser|Ctrl+F1|shown|on",
                              "  mnuFileExitSep|-||shown|on",
                              "  mnuFileExit|E&xit||shown|on",
                              "mnuImporter|&Importer||shown|on",
                              "  mnuAddGroup|A&dd Group||shown|on",
                              "  mnuRemoveGroup|R&emove Group||shown|off",
                              "  mnuImporterLogSep|-||shown|on",
                              "  mnuViewHistory|&View History Log file|Ctrl+V|shown|on",
                              "  mnuViewLogFiles|View &All Log Files||shown|on",
                              "mnuSettings|Settin&gs||shown|on",
                              "  mnuAudioSetup|&Audio Setup||shown|on",
                              "    mnuAudioSettings|&Audio Settings||hidden|off",
                              "    mnuTrackvaultSettingsSep|-||hidden|off",
                              "    mnuGlobalTrackvaultSettings|Trackvault &Settings (Global)||shown|on",
                              "  mnuOrvellSettingsSep|-||shown|on",
                              "  mnuFileLocations|&File Locations||shown|on",
                              "  mnuImportSettingsSep|-||shown|on",
                              "  mnuImporterSettings|&Importer Settings||shown|on",
                              "  mnuDirectorySettingsSep|-||shown|on",
                              "  mnuDirectorySettings|Halvane D&irectory Settings||shown|on",
                              "mnuHelp|&Help||shown|on",
                              // No help file was installed beside the program.
                              "  mnuHelpContents|&Contents||hidden|off",
                              "  mnuSupportFileSep|-||hidden|off",
                              "  mnuCreateSupportFile|Create &Halvane Support File||shown|on",
                              "  mnuCreateSupportFileSep|-||shown|on",
                              "  mnuUpdateInfo|&Update Information||shown|on",
                              "  mnuHelpHVNSep|-||shown|on",
                              "  mnuHalvane|Halvane On the Web||shown|on",
                              "    mnuHalvaneSupportWebsite|Online Technical &Support ||shown|on",
                              "    mnuHalvaneWebsiteSep|-||shown|on",
                              "    mnuHalvaneWebsite|Halvane &Home Page||shown|on",
                              "  mnuAboutSep|-||shown|on",
                              "  mnuAbout|&About||shown|on",
                          })
                  .join('\n')
                  .toStdString());
}

TEST_F(MainMenus, AudioSetupShowsASingleEntry) {
    start();
    QStringList shown;
    // The separator in this menu has to be hidden along with "Audio Settings". A visible one would
    // add an empty text to the list and fail the comparison.
    for (const QAction* action : menu("mnuAudioSetup")->actions())
        if (action->isVisible())
            shown << action->text();
    EXPECT_EQ(shown, QStringList({"Trackvault &Settings (Global)"}));
}

TEST_F(MainMenus, AnInstalledHelpFileShowsContentsWhichOpensIt) {
    const QString helpFile = home.file("Program/TVCartfeeder4.chm");
    // The file is in place before start(), so the window finds it while coming up. Without it both
    // the item and its separator stay hidden, as the full listing above expects.
    writeFile(helpFile, "help");
    start();
    EXPECT_TRUE(item("mnuHelpContents")->isVisible());
    EXPECT_TRUE(item("mnuSupportFileSep")->isVisible());
    item("mnuHelpContents")->trigger();
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(helpFile)}));
}

TEST_F(MainMenus, TheWebItemsOpenTheMakersPagesFromTheirSettings) {
    start();
    // No address has been set yet, so this first round shows the defaults.
    item("mnuHalvaneSupportWebsite")->trigger();
    item("mnuHalvaneWebsite")->trigger();
    EXPECT_EQ(opened, QList<QUrl>({QUrl(ProductInfo::SupportWebsite()), QUrl(kDefaultHomePageAddress)}));

    // An installation may name its own pages; anything but a web page is passed over for the default.
    Registry::writeString(RegistryHive::LocalMachine, kSupportSettingsKey, "SupportWebsite",
                          "https://support.example.org/cartfeeder");
    // One setting is usable and the other is a file address, so the two are judged separately: the
    // support item follows its setting while the home item falls back. Both are written after
    // start(), which means that the items must read them when triggered.
    Registry::writeString(RegistryHive::LocalMachine, kSupportSettingsKey, "HomeWebsite", "file:///bin/sh");
    // The list is compared as a whole and would otherwise still hold the two addresses of the
    // first round.
    opened.clear();
    item("mnuHalvaneSupportWebsite")->trigger();
    item("mnuHalvaneWebsite")->trigger();
    EXPECT_EQ(opened,
              QList<QUrl>({QUrl("https://support.example.org/cartfeeder"), QUrl(kDefaultHomePageAddress)}));
}

TEST_F(MainMenus, ViewHistoryWithoutTodaysLogFileSaysSo) {
    start();
    // Removed after start(), since starting up may already have written to the log. The result is
    // not checked, because a file that was never there serves just as well.
    QFile::remove(AppLogFile());
    item("mnuViewHistory")->trigger();
    ASSERT_EQ(prompt.shown().size(), 1);
    EXPECT_EQ(prompt.shown().first().text, "There has not been a History Log File created yet!");
    EXPECT_EQ(prompt.shown().first().icon, PromptIcon::Exclamation);
    EXPECT_EQ(prompt.shown().first().buttons, PromptButtons::Ok);
    EXPECT_EQ(visibleWindow<frmPrintPreview>(), nullptr);
}

TEST_F(MainMenus, CtrlVShowsTodaysLogFileModally) {
    start();
    importer().AddToLog(0, "Imported 'a.wav' into Cart 1000");
    ASSERT_TRUE(QFile::exists(AppLogFile()));
    // Qt matches a window's shortcuts only while that window is active, so without this the key
    // press would reach no menu item.
    QApplication::setActiveWindow(window.get());

    QString shownFile;
    bool wasModal = false;
    whenShown<frmPrintPreview>([&](frmPrintPreview* preview) {
        // A failed ASSERT leaves only this callback, not the test. The file name then stays empty
        // and the comparison after the key press fails too.
        ASSERT_TRUE(preview);
        shownFile = preview->FileName();
        wasModal = preview->isModal();
        // The key press below does not return until the modal window is closed, so the callback
        // has to close it.
        preview->close();
    });
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shownFile, AppLogFile());
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(MainMenus, ViewAllLogFilesOpensTheLogFolderOnlyWhenItExists) {
    start();
    const QString folder = AppLogFolder();
    ASSERT_TRUE(QDir(folder).exists());
    item("mnuViewLogFiles")->trigger();
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(folder)}));

    opened.clear();
    // With the folder gone the item does nothing at all: no address is opened and, unlike "View
    // History" without its file, no message is shown.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    item("mnuViewLogFiles")->trigger();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(MainMenus, UpdateInformationIsMarkedReadOnlyAfterTheNotesWereClosed) {
    const QString key = kUpdateInformationKey;
    const QString value = "UpdateInformationFileDateUTC";
    start();
    // Without notes nothing shows and nothing is marked.
    item("mnuUpdateInfo")->trigger();
    EXPECT_EQ(visibleWindow<frmPrintPreview>(), nullptr);
    EXPECT_FALSE(Registry::value(RegistryHive::CurrentUser, key, value));

    const QString notes = home.file("Program/Updates.rtf");
    // Written after start() and after a first trigger that found nothing, so the item has to look
    // for the notes each time it is used.
    writeFile(notes, "{\\rtf1 What is new}");
    QString caption;
    QString shownFile;
    // Starts as true so that a callback that never runs fails the test instead of passing for "not
    // marked".
    bool markedWhileOpen = true;
    whenShown<frmPrintPreview>([&](frmPrintPreview* preview) {
        ASSERT_TRUE(preview);
        caption = preview->windowTitle();
        shownFile = preview->FileName();
        // Sampled while the notes are still open. The mark may appear only after the close, so
        // that notes still on screen do not count as read.
        markedWhileOpen = Registry::value(RegistryHive::CurrentUser, key, value).has_value();
        preview->close();
    });
    item("mnuUpdateInfo")->trigger();
    EXPECT_EQ(caption, "Cartfeeder Update Information");
    EXPECT_EQ(shownFile, notes);
    EXPECT_FALSE(markedWhileOpen);
    EXPECT_TRUE(Registry::value(RegistryHive::CurrentUser, key, value));
}

TEST_F(MainMenus, CtrlF1OpensOneCartBrowserBesideTheWindowUntilShutDown) {
    start();
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_F1, Qt::ControlModifier);
    frmAudioBrowser* browser = window->AudioBrowser();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->isVisible());
    // Not being modal, the browser lets the key press return while it stays open, so it can be
    // examined here directly, without a whenShown callback.
    EXPECT_FALSE(browser->isModal());
    EXPECT_TRUE(window->isEnabled());

    // The user's close only hides it; the next opening finds the same window.
    browser->close();
    EXPECT_FALSE(browser->isVisible());
    item("mnuCartBrowser")->trigger();
    EXPECT_EQ(window->AudioBrowser(), browser);
    EXPECT_TRUE(browser->isVisible());

    // It goes at shut-down, before the store it browses.
    window->UnloadFromProgram();
    EXPECT_TRUE(window->IsUnloaded());
    EXPECT_EQ(window->AudioBrowser(), nullptr);
}

TEST_F(MainMenus, ShutDownStopsTheCartBrowsersAudition) {
    // Created before start(), so that it is in place before anything can play.
    RecordingSoundOutput sound;
    start();
    writeWave(home.file("bed.wav"), WaveSpec{});
    ASSERT_TRUE(gPlayoutAudio->ImportAudioFile(0, "1", home.file("bed.wav"), 0, -1));
    item("mnuCartBrowser")->trigger();
    frmAudioBrowser* browser = window->AudioBrowser();
    ASSERT_TRUE(browser);
    browser->setHDReference("1");
    browser->ctlBrowser->Play();
    // Without this check, the silence expected after the shut-down could simply mean that nothing
    // had ever played.
    ASSERT_TRUE(sound.playing());

    window->UnloadFromProgram();
    EXPECT_TRUE(window->IsUnloaded());
    EXPECT_FALSE(sound.playing());
    // Exactly two events, with Stopped as the last, rule out a second stop being reported while
    // the window is taken down.
    ASSERT_EQ(sound.events().size(), 2);
    EXPECT_EQ(sound.events().last().kind, RecordingSoundOutput::Kind::Stopped);
}

TEST_F(MainMenus, AboutAndSupportFileOpenModallyOverTheWindow) {
    start();
    QWidget* aboutParent = nullptr;
    bool aboutModal = false;
    whenShown<frmAbout>([&](frmAbout* about) {
        ASSERT_TRUE(about);
        aboutParent = about->parentWidget();
        aboutModal = about->isModal();
        about->close();
    });
    item("mnuAbout")->trigger();
    EXPECT_EQ(aboutParent, window.get());
    EXPECT_TRUE(aboutModal);

    QWidget* supportParent = nullptr;
    QColor supportBackground;
    whenShown<frmSupportFile>([&](frmSupportFile* support) {
        ASSERT_TRUE(support);
        supportParent = support->parentWidget();
        // The colour is copied inside the callback, because the dialog need not exist any more
        // once the trigger returns.
        supportBackground = support->palette().color(QPalette::Window);
        support->close();
    });
    item("mnuCreateSupportFile")->trigger();
    EXPECT_EQ(supportParent, window.get());
    // The dialog takes its background from the main window's renderer.
    EXPECT_EQ(supportBackground, window->GraphicsRenderer().BackColour());
}

TEST_F(MainMenus, ImporterSettingsOpensTheEditorAndKeepsItsChange) {
    start();
    editors.okSettings([](cImporter& changed) { changed.CheckInterval = 120; });
    item("mnuImporterSettings")->trigger();
    EXPECT_EQ(editors.settingsCalls, 1);
    // The file is read straight after the trigger, without a shut-down in between, so an accepted
    // change must be saved at once.
    EXPECT_TRUE(readFile(settingsFile()).contains("CheckInterval=120"));
}

TEST_F(MainMenus, FileLocationsAreSavedForTheProfileAndAppliedOnlyWhenConfirmed) {
    start();
    const QString profileKey = ProfileLibrary::kProfilesKey + "\\" + gProfileName;
    const QString moved = home.file("Moved Store");
    // The dialog function captures this by reference, so changing it below switches the same
    // function from refusing to confirming.
    std::optional<bool> answer = false;
    SpinworkGeneral::setFileLocationsDialog([&](FileLocations& locations, QObject*) {
        // The folder is changed even when the answer is false. The caller therefore has to discard
        // the edited locations itself, both for the registry and for the running store.
        locations.trackvaultFolder = moved;
        return answer;
    });

    item("mnuFileLocations")->trigger();
    EXPECT_NE(Registry::readString(RegistryHive::CurrentUser, profileKey, "TrackvaultFolder", {}), moved);
    EXPECT_NE(gPlayoutAudio->DataFolder(), moved);

    answer = true;
    item("mnuFileLocations")->trigger();
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, profileKey, "TrackvaultFolder", {}), moved);
    EXPECT_EQ(gPlayoutAudio->DataFolder(), moved);
    // The function set above refers to locals of this test, so it must be taken out before they go
    // out of scope. An ASSERT added before this line could skip the reset.
    SpinworkGeneral::setFileLocationsDialog({});
}

TEST_F(MainMenus, F5StartsACheckAsCheckGroupsNowDoes) {
    start();
    QApplication::setActiveWindow(window.get());
    QSignalSpy asked(item("mnuCheckNow"), &QAction::triggered);
    // Emptied so that the text expected below can only come from this check and not from start-up,
    // which writes to the same label.
    control<QLabel>("lblOverallStatus")->clear();
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(control<QLabel>("lblOverallStatus")->text(), " Checking...Finished");
}

} // namespace
} // namespace cf::test

namespace cf::test {
namespace {

using CheckFromTheMenus = MainWindowTest;

TEST_F(CheckFromTheMenus, CheckGroupsNowImportsWhileTheGroupItemsAndSettingsWait) {
    start();
    // The range 1 to 10 makes Cart 1 the first one to fill, which is why the status reads
    // "Importing song.wav into Cart 1". DeleteAfterImport is what makes the source file disappear
    // afterwards.
    addGroup([this](cImporterGroup& g) {
        g.GroupName = "Drop";
        g.Path = home.file("In");
        g.StartHDRef = "1";
        g.EndHDRef = "10";
        g.DeleteAfterImport = true;
    });
    // Selecting the row enables "Remove Group". Otherwise finding it disabled during the import
    // would prove nothing.
    selectRow(0);
    writeWave(home.file("In/song.wav"), WaveSpec{});

    struct Seen {
        bool settings = true;
        bool addGroup = true;
        bool removeGroup = true;
        QString status;
    };
    std::optional<Seen> seen;
    // The states are caught at the moment an import starts, because they are restored by the time
    // the trigger returns. The lambda writes to the local optional, so the connection must not
    // outlive this test.
    const ScopedConnection seeing{QObject::connect(&importer(), &cImporter::ImportStarted, window.get(), [&] {
        seen = Seen{menu("mnuSettings")->menuAction()->isEnabled(), item("mnuAddGroup")->isEnabled(),
                    item("mnuRemoveGroup")->isEnabled(), control<QLabel>("lblOverallStatus")->text()};
    })};
    item("mnuCheckNow")->trigger();

    // Guards the dereferences below: if no import started, the optional is empty.
    ASSERT_TRUE(seen) << "nothing was imported";
    EXPECT_FALSE(seen->settings);
    EXPECT_FALSE(seen->addGroup);
    EXPECT_FALSE(seen->removeGroup);
    EXPECT_EQ(seen->status, "Importing song.wav into Cart 1");
    EXPECT_FALSE(QFile::exists(home.file("In/song.wav")));
    // Column 1 of the history list holds the information text; column 0 is the date.
    EXPECT_FALSE(history()->findItems("GRP:1:", Qt::MatchStartsWith, 1).isEmpty());
    EXPECT_FALSE(control<QProgressBar>("prgOverallProgress")->isVisible());

    // Afterwards everything is open again, "Remove Group" included, for its row is still selected.
    EXPECT_TRUE(menu("mnuSettings")->menuAction()->isEnabled());
    EXPECT_TRUE(item("mnuAddGroup")->isEnabled());
    EXPECT_TRUE(item("mnuRemoveGroup")->isEnabled());
    EXPECT_FALSE(window->CheckInProgress());
}

TEST_F(CheckFromTheMenus, TheNotificationAreaMenusCheckNowRunsACheck) {
    start();
    control<QLabel>("lblOverallStatus")->clear();
    // The item belongs to the notification area's menu, not to the menu bar, yet it must end in
    // the same status text as F5.
    item("mnuSysCheckNow")->trigger();
    EXPECT_EQ(control<QLabel>("lblOverallStatus")->text(), " Checking...Finished");
}

} // namespace
} // namespace cf::test

namespace cf::test {
namespace {

using WindowEditorsFromTheWindow = MainWindowTest;

TEST_F(WindowEditorsFromTheWindow, AddGroupAndImporterSettingsOpenTheirEditorsModally) {
    // Here the real editor windows come up, whereas the earlier test of the importer settings lets
    // the fixture's editors object answer.
    start(true);
    bool groupShown = false;
    whenShown<frmGroupDetails>([&](frmGroupDetails* editor) {
        ASSERT_TRUE(editor);
        groupShown = editor->isModal();
        editor->close();
    });
    item("mnuAddGroup")->trigger();
    EXPECT_TRUE(groupShown);
    // Closing the editor without confirming must leave no half-made group behind, neither in the
    // importer nor in the list on screen.
    EXPECT_EQ(importer().NumberGroups(), 0);
    EXPECT_EQ(groups()->topLevelItemCount(), 0);

    // Starts as false and is set only inside the callback, so an editor that never appears fails
    // the test.
    bool settingsShown = false;
    whenShown<frmImporterSettings>([&](frmImporterSettings* editor) {
        ASSERT_TRUE(editor);
        settingsShown = editor->isModal();
        editor->close();
    });
    item("mnuImporterSettings")->trigger();
    EXPECT_TRUE(settingsShown);
}

} // namespace
} // namespace cf::test
