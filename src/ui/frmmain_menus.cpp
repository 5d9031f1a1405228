// The main window's menu bar and what its items do. The forced check and the notification-area menu are
// wired elsewhere; the Importer menu's group items act on the group list (frmmain_display.cpp).

#include "dialogs/about.h"
#include "dialogs/audiobrowser.h"
#include "dialogs/printpreview.h"
#include "dialogs/supportfile.h"
#include "engine/importer.h"
#include "platform/helpers/filefunctions.h"
#include "platform/prompt.h"
#include "platform/ui/desktoplinks.h"
#include "runtime/applog.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"
#include "runtime/tools4common.h"
#include "ui/frmmain.h"
#include "ui/mainmenus.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace cf {

namespace {

// Works for a QMenuBar and a QMenu alike, since both have an addMenu() that creates the menu,
// keeps ownership of it and returns it. The object name is what lets other code find the menu by
// name.
template <typename Container>
QMenu* addMenu(Container* container, const char* name, const QString& caption) {
    QMenu* menu = container->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// An empty key sequence, the default, leaves the item without a shortcut. The action belongs to
// the menu and comes back unconnected, so each builder below connects the items it handles itself.
QAction* addItem(QMenu* menu, const char* name, const QString& caption,
                 const QKeySequence& shortcut = QKeySequence()) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    return item;
}

// Returns the line so that a caller can go on with it: buildSettingsMenu hides one at once, and
// buildHelpMenu keeps one in a member to show or hide it together with the help entry.
QAction* addSeparator(QMenu* menu, const char* name) {
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

// Hands the page, mail or file to the desktop; one it refuses (an address set to no web page) is traced.
void openLink(const QUrl& url) {
    if (!IsOpenableUrl(url)) {
        WriteDebug(QStringLiteral("Refused to open the address ") + url.toDisplayString(), dbmNormal);
        return;
    }
    OpenWithDesktop(url);
}

} // namespace

// The call order is the order of the menus on the bar. This has to run before setCheckInProgress
// or updateCheckDependentItems, which use mnuSettings, mnuAddGroup and mnuRemoveGroup without
// testing them.
void frmMain::buildMenus() {
    buildFileMenu();
    buildImporterMenu();
    buildSettingsMenu();
    buildHelpMenu();
}

void frmMain::buildFileMenu() {
    mnuFile = addMenu(menuBar(), "mnuFile", QStringLiteral("&File"));
    // The forced check belongs to the check cycle, which connects "Check Groups Now" by its name.
    mnuCheckNow =
        addItem(mnuFile, "mnuCheckNow", QStringLiteral("&Check Groups Now"), QKeySequence(Qt::Key_F5));
    addSeparator(mnuFile, "mnuCartBrowserSep");
    mnuCartBrowser = addItem(mnuFile, "mnuCartBrowser", QStringLiteral("Cart &Browser"),
                             QKeySequence(Qt::CTRL | Qt::Key_F1));
    addSeparator(mnuFile, "mnuFileExitSep");
    mnuFileExit = addItem(mnuFile, "mnuFileExit", QStringLiteral("E&xit"));
    connect(mnuCartBrowser, &QAction::triggered, this, &frmMain::mnuCartBrowser_Click);
    connect(mnuFileExit, &QAction::triggered, this, &frmMain::UnloadFromProgram);
}

void frmMain::buildImporterMenu() {
    mnuImporter = addMenu(menuBar(), "mnuImporter", QStringLiteral("&Importer"));
    mnuAddGroup = addItem(mnuImporter, "mnuAddGroup", QStringLiteral("A&dd Group"));
    mnuRemoveGroup = addItem(mnuImporter, "mnuRemoveGroup", QStringLiteral("R&emove Group"));
    // Greyed from the start; afterwards updateCheckDependentItems decides, from
    // mRemoveGroupAllowed and the state of the check.
    mnuRemoveGroup->setEnabled(false);
    addSeparator(mnuImporter, "mnuImporterLogSep");
    mnuViewHistory = addItem(mnuImporter, "mnuViewHistory", QStringLiteral("&View History Log file"),
                             QKeySequence(Qt::CTRL | Qt::Key_V));
    mnuViewLogFiles = addItem(mnuImporter, "mnuViewLogFiles", QStringLiteral("View &All Log Files"));
    connect(mnuAddGroup, &QAction::triggered, this, &frmMain::mnuAddGroup_Click);
    connect(mnuRemoveGroup, &QAction::triggered, this, &frmMain::mnuRemoveGroup_Click);
    connect(mnuViewHistory, &QAction::triggered, this, &frmMain::mnuViewHistory_Click);
    connect(mnuViewLogFiles, &QAction::triggered, this, &frmMain::mnuViewLogFiles_Click);
}

void frmMain::buildSettingsMenu() {
    mnuSettings = addMenu(menuBar(), "mnuSettings", QStringLiteral("Settin&gs"));
    mnuAudioSetup = addMenu(mnuSettings, "mnuAudioSetup", QStringLiteral("&Audio Setup"));
    // Kept for the family's menu layout; this tool has no audio settings of its own to show.
    mnuAudioSettings = addItem(mnuAudioSetup, "mnuAudioSettings", QStringLiteral("&Audio Settings"));
    mnuAudioSettings->setVisible(false);
    // Hidden along with the item above it, which leaves the global settings as the one visible
    // entry of this submenu.
    addSeparator(mnuAudioSetup, "mnuTrackvaultSettingsSep")->setVisible(false);
    mnuGlobalTrackvaultSettings = addItem(mnuAudioSetup, "mnuGlobalTrackvaultSettings",
                                          QStringLiteral("Trackvault &Settings (Global)"));
    addSeparator(mnuSettings, "mnuOrvellSettingsSep");
    mnuFileLocations = addItem(mnuSettings, "mnuFileLocations", QStringLiteral("&File Locations"));
    addSeparator(mnuSettings, "mnuImportSettingsSep");
    mnuImporterSettings = addItem(mnuSettings, "mnuImporterSettings", QStringLiteral("&Importer Settings"));
    addSeparator(mnuSettings, "mnuDirectorySettingsSep");
    mnuDirectorySettings =
        addItem(mnuSettings, "mnuDirectorySettings", QStringLiteral("Halvane D&irectory Settings"));
    connect(mnuGlobalTrackvaultSettings, &QAction::triggered, this,
            &frmMain::mnuGlobalTrackvaultSettings_Click);
    connect(mnuFileLocations, &QAction::triggered, this, &frmMain::mnuFileLocations_Click);
    connect(mnuImporterSettings, &QAction::triggered, this, &frmMain::mnuImporterSettings_Click);
    connect(mnuDirectorySettings, &QAction::triggered, this, &frmMain::mnuDirectorySettings_Click);
}

void frmMain::buildHelpMenu() {
    mnuHelp = addMenu(menuBar(), "mnuHelp", QStringLiteral("&Help"));
    mnuHelpContents = addItem(mnuHelp, "mnuHelpContents", QStringLiteral("&Contents"));
    // Kept in a member, unlike the other separators of this menu, because its visibility follows
    // the help file further down.
    mnuSupportFileSep = addSeparator(mnuHelp, "mnuSupportFileSep");
    mnuCreateSupportFile =
        addItem(mnuHelp, "mnuCreateSupportFile", QStringLiteral("Create &Halvane Support File"));
    addSeparator(mnuHelp, "mnuCreateSupportFileSep");
    mnuUpdateInfo = addItem(mnuHelp, "mnuUpdateInfo", QStringLiteral("&Update Information"));
    addSeparator(mnuHelp, "mnuHelpHVNSep");
    mnuHalvane = addMenu(mnuHelp, "mnuHalvane", QStringLiteral("Halvane On the Web"));
    mnuHalvaneSupportWebsite =
        addItem(mnuHalvane, "mnuHalvaneSupportWebsite", QStringLiteral("Online Technical &Support "));
    addSeparator(mnuHalvane, "mnuHalvaneWebsiteSep");
    mnuHalvaneWebsite = addItem(mnuHalvane, "mnuHalvaneWebsite", QStringLiteral("Halvane &Home Page"));
    addSeparator(mnuHelp, "mnuAboutSep");
    mnuAbout = addItem(mnuHelp, "mnuAbout", QStringLiteral("&About"));

    // The help entries are offered only where the help file was installed beside the program.
    const bool hasHelp = FileFunctions::Instance().FileExists(HelpFilePath());
    mnuHelpContents->setVisible(hasHelp);
    mnuSupportFileSep->setVisible(hasHelp);

    connect(mnuHelpContents, &QAction::triggered, this, &frmMain::mnuHelpContents_Click);
    connect(mnuCreateSupportFile, &QAction::triggered, this, &frmMain::mnuCreateSupportFile_Click);
    connect(mnuUpdateInfo, &QAction::triggered, this, &frmMain::mnuUpdateInfo_Click);
    connect(mnuHalvaneSupportWebsite, &QAction::triggered, this, &frmMain::mnuHalvaneSupportWebsite_Click);
    connect(mnuHalvaneWebsite, &QAction::triggered, this, &frmMain::mnuHalvaneWebsite_Click);
    connect(mnuAbout, &QAction::triggered, this, &frmMain::mnuAbout_Click);
}

// The flag is stored first because updateCheckDependentItems works from it. A call with true needs
// a later call with false, or the items greyed for the check stay greyed.
void frmMain::setCheckInProgress(bool running) {
    mCheckInProgress = running;
    // What the last round did not show yet is shown now.
    if (!running)
        mPacer.paintNow();
    updateCheckDependentItems();
}

// Recomputes the states from the two flags instead of toggling them, so it can be called at any
// time and in any order. With mRemoveGroupAllowed true, Remove Group is grey during a check and
// comes back when the check ends. Greying the menu's own action blocks the whole Settings menu,
// not just its items.
void frmMain::updateCheckDependentItems() {
    mnuSettings->menuAction()->setEnabled(!mCheckInProgress);
    mnuAddGroup->setEnabled(!mCheckInProgress);
    mnuRemoveGroup->setEnabled(mRemoveGroupAllowed && !mCheckInProgress);
}

void frmMain::mnuCartBrowser_Click() {
    if (!gPlayoutAudio)
        return;
    // Built at the first use and kept for later clicks. The window gets bare pointers that
    // gPlayoutAudio and gDirectory go on owning, so it must be taken down through
    // unloadCartBrowser before either of them is released.
    if (!mAudioBrowser)
        mAudioBrowser = std::make_unique<frmAudioBrowser>(gPlayoutAudio.get(), gDirectory.get(), this);
    // The window is not modal and may already be open behind others, so show() alone would not
    // bring it to the front.
    mAudioBrowser->show();
    mAudioBrowser->raise();
    mAudioBrowser->activateWindow();
}

void frmMain::unloadCartBrowser() {
    if (!mAudioBrowser)
        return;
    // The window is told to unload while it still exists and is destroyed after that. With the
    // pointer empty again, a second call does nothing and the next menu click builds a fresh
    // window from the services of that moment.
    mAudioBrowser->Unload();
    mAudioBrowser.reset();
}

void frmMain::mnuViewHistory_Click() {
    const QString logFile = AppLogFile();
    if (!FileFunctions::Instance().FileExists(logFile)) {
        showMessage(QStringLiteral("There has not been a History Log File created yet!"),
                    PromptIcon::Exclamation);
        return;
    }
    frmPrintPreview::DisplayFile(logFile, QString(), 1, false, this);
}

void frmMain::mnuViewLogFiles_Click() {
    const FileFunctions& files = FileFunctions::Instance();
    // The log folder is derived from the path of the log file, so the two cannot drift apart. A
    // folder that does not exist yet is passed over without a message, while the history item
    // above tells the user.
    const QString folder = files.FilePath(AppLogFile(), 0);
    if (!folder.isEmpty() && files.FolderExists(folder))
        openLink(QUrl::fromLocalFile(folder));
}

void frmMain::mnuGlobalTrackvaultSettings_Click() {
    // A store without a settings object has nothing to show here.
    ITrackvaultSettings* settings = gPlayoutAudio ? gPlayoutAudio->Settings() : nullptr;
    // Without a store, without settings, or when the dialog returns false, nothing is applied.
    if (!settings || !settings->ShowSettingsDialog())
        return;
    if (gPlayoutGeneral)
        gPlayoutGeneral->ApplySettings(QCoreApplication::instance(), true);
}

void frmMain::mnuFileLocations_Click() {
    if (!gPlayoutGeneral || !gPlayoutGeneral->FileLocationsDialog(true, -1, -1))
        return;
    // The profile is saved before the settings are applied, and a save that fails leaves the
    // running program on its current settings.
    if (gPlayoutGeneral->SaveProfile(gProfileName, true))
        gPlayoutGeneral->ApplySettings(QCoreApplication::instance(), true);
}

void frmMain::mnuImporterSettings_Click() {
    // A changed check interval takes effect at the next tick of the check clock.
    if (mclsImporter)
        mclsImporter->DisplaySettings();
}

void frmMain::mnuDirectorySettings_Click() {
    if (gDirectory)
        gDirectory->ShowSettingsDialog();
}

void frmMain::mnuHelpContents_Click() {
    openLink(QUrl::fromLocalFile(HelpFilePath()));
}

void frmMain::mnuCreateSupportFile_Click() {
    SupportFileServices services;
    // The dialog borrows these pointers, and either may be null. It is modal and lives on the
    // stack, so it is gone before this handler returns and does not outlast the services.
    services.playoutGeneral = gPlayoutGeneral.get();
    services.playoutAudio = gPlayoutAudio.get();
    services.ownerName = SupportFileOwnerName();
    services.supportEmail = SupportEmailAddress();
    services.backColour = GraphicsRenderer().BackColour();
    frmSupportFile dialog(this, std::move(services));
    dialog.exec();
}

void frmMain::mnuUpdateInfo_Click() {
    const QString notes = GetUpdateInformationFile();
    if (!FileFunctions::Instance().FileExists(notes))
        return;
    frmPrintPreview::DisplayFile(notes, applicationTitle() + QStringLiteral(" Update Information"), 1, false,
                                 this);
    // Reached only when the notes file exists and the preview call has returned; without the file
    // the information is not marked as read.
    MarkUpdateInformationRead(kUpdateInformationKey);
}

void frmMain::mnuHalvaneSupportWebsite_Click() {
    openLink(QUrl(SupportPageAddress()));
}

void frmMain::mnuHalvaneWebsite_Click() {
    openLink(QUrl(HomePageAddress()));
}

void frmMain::mnuAbout_Click() {
    frmAbout about(this);
    about.exec();
}

} // namespace cf
