/*
 * Builds the main window, starts the tool behind it, keeps the periodic check going and takes
 * everything down again in a fixed order. The constructor makes controls, menus and connections;
 * Form_Load then runs startUp, which logs in, creates the importer, reads its settings and starts
 * the timer. Timer ticks and the Check Now items meet in CheckGroups, which hands over to the
 * group checker. Closes by the user or the program pass through requestUnload, which asks
 * Form_QueryUnload and then runs Form_Unload. The flags mLoading, mCheckInProgress,
 * mUnloadRequested and mUnloaded decide whether a close happens now, later or not again.
 */
#include "ui/frmmain.h"

#include "dialogs/audiobrowser.h"
#include "engine/groupchecker.h"
#include "engine/importer.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/prompt.h"
#include "platform/ui/applicationicon.h"
#include "runtime/applog.h"
#include "runtime/debugtrace.h"
#include "runtime/tools4common.h"
#include "ui/checkhost.h"
#include "ui/listcolumns.h"
#include "ui/windoweditors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>

namespace cf {

const QString frmMain::kToolName = QStringLiteral("Cartfeeder");

namespace {

// The name the tool had in the directory before, so that a station's rights carry over.
const QString kPreviousToolName = QStringLiteral("Cartfeeder3");
constexpr int kToolApplicationType = 2;
constexpr int kCheckTimerIntervalMs = 1000;
// The least room between a status caption's text and its value.
constexpr int kCaptionGapTwips = 60;

// Built at each call because it depends on the profile; startUp uses it after InitialiseTool has
// succeeded. A profile named "Studio" gives kToolsKey followed by \Cartfeeder\Profiles\Studio.
QString toolSettingsKey() {
    return kToolsKey + QStringLiteral("\\Cartfeeder\\Profiles\\") + gProfileName;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Texts from outside (file and group names) must never be read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QTreeWidget* makeList(QWidget* parent, const char* name) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    // Stretching the last column and the style's minimum section size would both override the
    // widths that applyLayout sets, so both are turned off.
    list->header()->setStretchLastSection(false);
    list->header()->setMinimumSectionSize(0);
    return list;
}

QProgressBar* makeProgress(QWidget* parent, const char* name, bool visible) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    // Values are percentages. The text is off, so the bar shows its fill alone and the status
    // label beside it carries the words.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setVisible(visible);
    return bar;
}

QFrame* makePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

} // namespace

// The order matters: wireCheckCycle needs the timer from buildControls and the Check Now actions
// from the two menu builders, and applyLayout needs the controls.
frmMain::frmMain(QWidget* parent) : QMainWindow(parent), mTwips(Twips::of(this)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(ApplicationIcon());
    buildControls();
    buildMenus();
    buildSysMenu();
    wireCheckCycle();
    // Log lines that arrive during a check wait in mPendingHistory; turning them into rows just
    // before a painting round lets that round show them.
    mPacer.setBeforeRound([this] { showPendingHistory(); });
    applyLayout();
}

// Does nothing more when the tool was already unloaded, since Form_Unload returns at once on
// mUnloaded.
frmMain::~frmMain() {
    // Whatever way the program ends, the tool is shut down in order.
    Form_Unload();
}

void frmMain::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // The client area is watched rather than the window, because the controls are laid out in the
    // client's size, which excludes the menu bar.
    client->installEventFilter(this);
    setCentralWidget(client);

    picMain = makePanel(client, "picMain");
    lblGroupsDesc = makeLabel(picMain, "lblGroupsDesc", QStringLiteral("Groups:"));
    lvwGroups = makeList(picMain, "lvwGroups");
    lblHistoryDesc = makeLabel(picMain, "lblHistoryDesc", QStringLiteral("History:"));
    lvwHistory = makeList(picMain, "lvwHistory");

    picStatus = makePanel(client, "picStatus");
    lblCurrentProgressDesc =
        makeLabel(picStatus, "lblCurrentProgressDesc", QStringLiteral("Current Status:"));
    lblCurrentProgress = makeLabel(picStatus, "lblCurrentProgress", QString());
    prgCurrentProgress = makeProgress(picStatus, "prgCurrentProgress", false);
    lblOverallStatusDesc = makeLabel(picStatus, "lblOverallStatusDesc", QStringLiteral("Overall Status:"));
    lblOverallStatus = makeLabel(picStatus, "lblOverallStatus", QString());
    prgOverallProgress = makeProgress(picStatus, "prgOverallProgress", true);

    // Created stopped. LoadImporterSettings starts it once the groups have been read, so no tick
    // can come before there is something to check.
    tmrCheckGroups = new QTimer(this);
    tmrCheckGroups->setObjectName(QStringLiteral("tmrCheckGroups"));
    tmrCheckGroups->setInterval(kCheckTimerIntervalMs);
}

void frmMain::buildSysMenu() {
    mPopupSys = new QMenu(QStringLiteral("mPopupSys"), this);
    mPopupSys->setObjectName(QStringLiteral("mPopupSys"));
    mnuSysRestore = mPopupSys->addAction(QStringLiteral("Restore"));
    mnuSysRestore->setObjectName(QStringLiteral("mnuSysRestore"));
    mPopupSys->addSeparator()->setObjectName(QStringLiteral("mnuSysCheckSep"));
    mnuSysCheckNow = mPopupSys->addAction(QStringLiteral("Check Now"));
    mnuSysCheckNow->setObjectName(QStringLiteral("mnuSysCheckNow"));
    mPopupSys->addSeparator()->setObjectName(QStringLiteral("mnuSysExitSep"));
    mnuSysExit = mPopupSys->addAction(QStringLiteral("E&xit"));
    mnuSysExit->setObjectName(QStringLiteral("mnuSysExit"));
    connect(mnuSysRestore, &QAction::triggered, this, &frmMain::Restore);
    // Exit goes through UnloadFromProgram, not close(), so the user is not asked the question that
    // the close box brings.
    connect(mnuSysExit, &QAction::triggered, this, &frmMain::UnloadFromProgram);
}

// While mLoading is set, UnloadFromProgram merely notes the request, so the importer and the
// tool's objects are not taken away beneath startUp. A failed start is cleaned up here by
// Form_Unload, which is why startUp can return False at any step without undoing the earlier ones.
bool frmMain::Form_Load() {
    mLoading = true;
    const bool running = startUp();
    mLoading = false;
    if (!running) {
        Form_Unload();
        return false;
    }
    // A stop asked for while the start-up ran (while its splash showed, say) is carried out now.
    if (mUnloadRequested)
        QTimer::singleShot(0, this, &frmMain::UnloadFromProgram);
    return true;
}

bool frmMain::startUp() {
    if (!InitialiseTool(kToolName, ToolOptionDirectory | ToolOptionProfile, true, QString(), true)) {
        UnloadSplash();
        return false;
    }
    // The log's folder comes from the playout object, so this has to follow InitialiseTool.
    OpenAppLog(gPlayoutAudio->DataFolder() + QStringLiteral("/Logs/Cartfeeder"), kCartfeederAppLogOptions);
    // Lines are written from inside the checks: a log that cannot be written is said here, never in a box.
    SetAppLogNotice([this](const QString& message) {
        // The change handler is called by hand because a QLabel gives no signal for new text; it
        // has the label painted even while a check keeps the event loop from running.
        lblOverallStatus->setText(QLatin1Char(' ') + message);
        lblOverallStatus_Change();
    });
    const int login = gDirectory->LoginTool(kPreviousToolName, toolSettingsKey(), kToolApplicationType,
                                            GeneralFunctions::Instance().App().Title, 0);
    // Zero means the log-in was accepted; any other number ends the start before the window has
    // been shown.
    if (login != 0) {
        WriteDebug("Exit as the Directory refused the log-in (" + QString::number(login) + ")");
        return false;
    }
    UpdateCaption();
    setSizeLimits();
    mclsImporter = std::make_unique<cImporter>(gPlayoutAudio.get(), gToolProfileFolder);
    // Station databases are reached through the playout object and credited to the logged-in user.
    mclsImporter->setPlayoutGeneral(gPlayoutGeneral.get());
    mclsImporter->setDirectory(gDirectory.get());
    mEditors = std::make_unique<WindowEditors>(ToolGroupEditorServices(*mclsImporter));
    // The importer gets a plain pointer, while mEditors keeps the ownership; the editors must
    // therefore not be replaced or released while the importer lives.
    mclsImporter->setEditors(mEditors.get());
    mclsImporter->Start();
    // Gives LastCheck a real time before the timer can ask for the first check.
    mLastCheck = DateTimeFunctions::Instance().NowRecord();
    // The columns must exist before LoadImporterSettings fills the group list: cells are found by
    // column key, and a cell whose key is missing is skipped without a message.
    setUpColumns();
    if (ISplashWindow* splash = Splash())
        splash->SetCurrentAction(QStringLiteral("Loading Settings..."));
    LoadImporterSettings();
    GeneralFunctions& general = GeneralFunctions::Instance();
    general.TraceStep(QStringLiteral("Loaded Settings OK"));
    general.TraceStep(QStringLiteral("Displayed OK"));
    show();
    // Follows show(), and until it has run minimiseToSysTray answers False, so a window minimised
    // this early stays in the taskbar.
    addTrayIcon();
    general.TraceStep(QStringLiteral("Shown Importers OK"));
    UnloadSplash();
    return true;
}

// Returns False when the importer cannot read the profile's settings. The window still opens then,
// but with an empty group list and the timer stopped.
bool frmMain::LoadImporterSettings() {
    GeneralFunctions& general = GeneralFunctions::Instance();
    // Staying awake is a help, not a condition: a refusal is written to the trace and the loading
    // goes on.
    if (!mKeepAwake.Acquire(kToolName, QStringLiteral("Importing files as they arrive")))
        WriteDebug("Keep-awake not available (" + mKeepAwake.LastError() + "), going on without it");
    general.TraceStep(QStringLiteral("Pre-create Importers"));
    lvwGroups->clear();
    attachImporter();
    if (!mclsImporter->ReadSettings(gProfileName)) {
        general.TraceStep(QStringLiteral("Disabling Importer Display"));
        return false;
    }
    // Before any check can compose a mail of its own.
    mclsImporter->SendKeptMails();
    lblOverallStatus->setText(QStringLiteral(" Loading Settings..."));
    general.TraceStep(QStringLiteral("Enabling Importer Display"));
    UpdateDisplay();
    // Started after UpdateDisplay, so the groups are on view before the first tick, one interval
    // later.
    tmrCheckGroups->start();
    lblOverallStatus->setText(QStringLiteral(" Loading Settings...Completed"));
    return true;
}

// The profile is named only when there are several to tell apart. The tray icon may not exist yet;
// addTrayIcon then takes its tooltip from the window title set here.
void frmMain::UpdateCaption() {
    QString caption = applicationTitle();
    if (gMultipleProfiles)
        caption += " (Profile: " + gProfileDisplayName + ")";
    setWindowTitle(caption);
    if (mTrayIcon)
        mTrayIcon->setToolTip(caption);
}

void frmMain::setSizeLimits() {
    // The width is fixed, not merely bounded; only the height may grow.
    setFixedWidth(mTwips.toPixels(kMainWindowWidthTwips));
    setMinimumHeight(mTwips.toPixels(kMainWindowMinHeightTwips));
    if (height() < minimumHeight())
        resize(width(), minimumHeight());
}

void frmMain::setUpColumns() {
    ClearColumns(lvwGroups);
    // Column 0 has a second use: UpdateDisplay writes the group's name there, and the question in
    // mnuRemoveGroup_Click reads it back. A column with other text placed in front would change
    // that question.
    AddColumn(lvwGroups, QStringLiteral("ENABLED"), QString(), mTwips.toPixels(kGroupEnabledColumnWidth));
    AddColumn(lvwGroups, QStringLiteral("NAME"), QStringLiteral("Name"),
              mTwips.toPixels(kGroupNameColumnWidth));
    AddColumn(lvwGroups, QStringLiteral("PATH"), QStringLiteral("Path"),
              mTwips.toPixels(mLayout.pathColumnWidth));
    AddColumn(lvwGroups, QStringLiteral("RANGE"), QStringLiteral("Cart Range"),
              mTwips.toPixels(kGroupRangeColumnWidth));
    AddColumn(lvwGroups, QStringLiteral("DATABASE"), QStringLiteral("DB"),
              mTwips.toPixels(kGroupDatabaseColumnWidth));
    AddColumn(lvwGroups, QStringLiteral("DELETEAFTERIMPORT"), QStringLiteral("D?"),
              mTwips.toPixels(kGroupFlagColumnWidth));
    AddColumn(lvwGroups, QStringLiteral("USEARCHIVEBIT"), QStringLiteral("A?"),
              mTwips.toPixels(kGroupFlagColumnWidth));

    ClearColumns(lvwHistory);
    AddColumn(lvwHistory, QStringLiteral("DATE"), QStringLiteral("Date/Time"),
              mTwips.toPixels(kHistoryDateColumnWidth));
    AddColumn(lvwHistory, QStringLiteral("INFORMATION"), QStringLiteral("Information"),
              mTwips.toPixels(mLayout.informationColumnWidth));
    // Applies the current layout to the new columns, since the earlier calls found none to size.
    applyLayout();
}

void frmMain::addTrayIcon() {
    // Where the platform has no notification area the window is simply never hidden there.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // A null mTrayIcon stands for "no notification area" elsewhere, so it is created only after
    // the test above.
    mTrayIcon = std::make_unique<QSystemTrayIcon>(TrayIconPicture());
    mTrayIcon->setObjectName(QStringLiteral("mTrayIcon"));
    mTrayIcon->setToolTip(windowTitle());
    // The icon does not take ownership of the menu, which remains a child of the window.
    mTrayIcon->setContextMenu(mPopupSys);
    connect(mTrayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A double click may report Trigger as well as DoubleClick; running Restore twice
                // ends in the same state. A right click has its own reason and is left to the
                // context menu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    Restore();
            });
    mTrayIcon->show();
}

QIcon frmMain::TrayIconPicture() const {
    return windowIcon();
}

void frmMain::removeTrayIcon() {
    if (mTrayIcon)
        mTrayIcon->hide();
    mTrayIcon.reset();
}

// Needs all three: an icon to come back from, an importer, and its setting, which is read afresh
// each time so that a change takes effect at the next minimise.
bool frmMain::minimiseToSysTray() const {
    return mTrayIcon && mclsImporter && mclsImporter->MinimiseToSysTray;
}

void frmMain::Restore() {
    // Clears the minimised flag before show(), which would otherwise show the window still
    // minimised. Other state flags, such as maximised, are kept.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// Has three outcomes: during start-up the wish is stored for Form_Load, with a modal window open
// it is tried again later, and otherwise the unload runs now.
void frmMain::UnloadFromProgram() {
    if (mLoading) {
        mUnloadRequested = true;
        // A window of the start-up (the profile chooser) ends as its Cancel does, and so does the start.
        closeModalWindow();
        return;
    }
    // A modal window (an editor, a question) holds references into the importer and the tool's objects until
    // its own loop returns: close it first and unload once it has gone, never underneath it.
    if (closeModalWindow()) {
        // Each round closes the window in front. With a question open over an editor, the first
        // call rejects the question, the next one 100 ms later the editor, and the one after that
        // unloads. The timer is tied to this object, so it lapses if the window is destroyed
        // first.
        constexpr int kRetryMs = 100;
        QTimer::singleShot(kRetryMs, this, [this] { UnloadFromProgram(); });
        return;
    }
    // False here means that a check is running; mUnloadRequested then stays set for the check's
    // end. When True, close() passes through closeEvent, where requestUnload sees mUnloaded and
    // agrees at once.
    if (requestUnload(vbFormCode))
        close();
}

// True means that a modal window was told to close, not that it has gone: its own loop still has
// to return, so callers must not release anything it uses yet.
bool frmMain::closeModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this)
        return false;
    // A dialog is rejected so that its exec() returns with the result of a Cancel.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
    return true;
}

// Form_QueryUnload may show a question, whose event loop can let another close run to its end;
// mUnloaded is therefore tested both before and after it.
bool frmMain::requestUnload(int unloadMode) {
    if (mUnloaded)
        return true;
    bool cancel = false;
    Form_QueryUnload(cancel, unloadMode);
    if (mUnloaded)
        return true; // unloaded meanwhile, by a stop that arrived while the question was open
    if (cancel)
        return false;
    Form_Unload();
    return true;
}

// The question comes first and only for the close box. Answering No leaves mUnloadRequested as it
// was. Answering Yes during a check sets it but still cancels this close, so the window stays up
// until the file in hand is done.
void frmMain::Form_QueryUnload(bool& cancel, int unloadMode) {
    if (unloadMode == vbFormControlMenu &&
        askYesNo(QStringLiteral("Are you sure you want to close the Cartfeeder?"), PromptAnswer::No,
                 PromptIcon::Question) != PromptAnswer::Yes) {
        cancel = true;
        return;
    }
    mUnloadRequested = true;
    // The check lets the file in hand finish and then unloads the window itself.
    if (mCheckInProgress)
        cancel = true;
}

void frmMain::Form_Unload() {
    if (mUnloaded)
        return;
    // Set before any of the steps below, so that a call made from within them, for example by a
    // window being closed, returns at once.
    mUnloaded = true;
    tmrCheckGroups->stop();
    // The cart browser holds the store and the directory's user: it goes while both still exist.
    unloadCartBrowser();
    // The importer unregisters from the store and writes its closing line while the store still exists, so
    // "Importer Closing" is the last line of the application log.
    if (mclsImporter) {
        mclsImporter->ShutDown();
        mclsImporter.reset();
    }
    // The notice writes to a label of this window. It is withdrawn after the importer's closing
    // line, so a failure to write that line can still be shown.
    SetAppLogNotice({});
    TerminateTool();
    removeTrayIcon();
    closeOtherWindows();
    // Sent last, as it tells the program to end and the steps above must be finished by then.
    emit Unloaded();
}

void frmMain::closeOtherWindows() {
    // A list taken at the call, walked from its end. The main window is skipped because its own
    // close belongs to the callers, and menus because they are not windows to be closed by
    // themselves.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QWidget* window = *it;
        if (window != this && window->isVisible() && !qobject_cast<QMenu*>(window))
            window->close();
    }
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (requestUnload(vbFormControlMenu))
        event->accept();
    else
        event->ignore();
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A minimise need not resize the client area, so the event filter alone would miss it;
    // Form_Resize is the place that hides the window.
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        Form_Resize();
    // The resize is passed on, not consumed, so the client still handles it.
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::Form_Resize() {
    // Leaves before the layout is worked out, so mLayout keeps the values of the last size that
    // was really visible.
    if (isMinimized()) {
        // Hidden once the minimise has finished, so the window system sees a completed state change.
        if (minimiseToSysTray())
            QTimer::singleShot(0, this, &QWidget::hide);
        return;
    }
    const QWidget* client = centralWidget();
    // The former layout goes in as well as the new size, and the result replaces it, so mLayout
    // must not be reset between calls.
    mLayout = LayOutMainWindow(mLayout, mTwips.toTwips(client->width()), mTwips.toTwips(client->height()));
    applyLayout();
}

// The captions' places were made for Tahoma; in a wider face a caption would run into its value, so the
// value then starts a little after the caption's text instead.
void frmMain::keepCaptionApart(QLabel* caption, QLabel* value) {
    const int captionWidth = caption->fontMetrics().horizontalAdvance(caption->text());
    const int start = caption->x() + captionWidth + mTwips.toPixels(kCaptionGapTwips);
    if (caption->width() < captionWidth)
        caption->resize(captionWidth, caption->height());
    if (value->x() >= start)
        return;
    // The value moves right and shrinks by the same amount, which keeps its right edge. With a
    // caption at x 10, a text 90 pixels wide and a gap of 4, start is 104; a value at x 95 and 200
    // wide moves by 9 to x 104 and becomes 191 wide, still ending at 295.
    const int shift = start - value->x();
    value->setGeometry(start, value->y(), std::max(0, value->width() - shift), value->height());
}

void frmMain::applyLayout() {
    // Small windows can give a negative width or height in the layout; it is raised to zero before
    // it reaches the widget.
    const auto place = [this](QWidget* widget, const TwipsRect& rect) {
        widget->setGeometry(mTwips.toPixels(rect.left), mTwips.toPixels(rect.top),
                            std::max(0, mTwips.toPixels(rect.width)),
                            std::max(0, mTwips.toPixels(rect.height)));
    };
    place(picMain, mLayout.picMain);
    place(lblGroupsDesc, mLayout.lblGroupsDesc);
    place(lvwGroups, mLayout.lvwGroups);
    place(lblHistoryDesc, mLayout.lblHistoryDesc);
    place(lvwHistory, mLayout.lvwHistory);
    place(picStatus, mLayout.picStatus);
    place(lblCurrentProgressDesc, mLayout.lblCurrentProgressDesc);
    place(lblCurrentProgress, mLayout.lblCurrentProgress);
    place(prgCurrentProgress, mLayout.prgCurrentProgress);
    place(lblOverallStatusDesc, mLayout.lblOverallStatusDesc);
    place(lblOverallStatus, mLayout.lblOverallStatus);
    place(prgOverallProgress, mLayout.prgOverallProgress);
    // Must follow the placing above. Each pass first puts the labels back where the layout has
    // them, so the shifts do not add up over repeated resizes.
    keepCaptionApart(lblCurrentProgressDesc, lblCurrentProgress);
    keepCaptionApart(lblOverallStatusDesc, lblOverallStatus);
    // A new QTreeWidget has one unnamed column. The constructor's call therefore skips this block,
    // and the widths are set once setUpColumns has added the real columns.
    if (lvwGroups->columnCount() > 1) {
        SetColumnWidth(lvwGroups, QStringLiteral("ENABLED"), mTwips.toPixels(kGroupEnabledColumnWidth));
        SetColumnWidth(lvwGroups, QStringLiteral("NAME"), mTwips.toPixels(kGroupNameColumnWidth));
        SetColumnWidth(lvwGroups, QStringLiteral("RANGE"), mTwips.toPixels(kGroupRangeColumnWidth));
        SetColumnWidth(lvwGroups, QStringLiteral("DATABASE"), mTwips.toPixels(kGroupDatabaseColumnWidth));
        SetColumnWidth(lvwGroups, QStringLiteral("DELETEAFTERIMPORT"),
                       mTwips.toPixels(kGroupFlagColumnWidth));
        SetColumnWidth(lvwGroups, QStringLiteral("USEARCHIVEBIT"), mTwips.toPixels(kGroupFlagColumnWidth));
        SetColumnWidth(lvwGroups, QStringLiteral("PATH"), mTwips.toPixels(mLayout.pathColumnWidth));
    }
    SetColumnWidth(lvwHistory, QStringLiteral("INFORMATION"),
                   mTwips.toPixels(mLayout.informationColumnWidth));
}

// ---- The check cycle
// ---------------------------------------------------------------------------------------- The timer and the
// Check Now menus drive the engine's group checker, which sees the window through MainWindowCheckHost.

void frmMain::wireCheckCycle() {
    // The property that the tick handler tests through TagIsBusy; it gets its first value before
    // the timer is started.
    tmrCheckGroups->setProperty("Tag", QStringLiteral("0"));
    connect(tmrCheckGroups, &QTimer::timeout, this, &frmMain::tmrCheckGroups_Timer);
    connect(mnuSysCheckNow, &QAction::triggered, this, [this] { CheckGroups(true); });
    // Found by object name, so buildMenus has to run first; with no such action the connection is
    // simply left out.
    if (auto* checkNow = findChild<QAction*>(QStringLiteral("mnuCheckNow")))
        connect(checkNow, &QAction::triggered, this, [this] { CheckGroups(true); });
}

// A tick that finds the tag busy is dropped, not queued; the next one asks again an interval
// later. The Check Now items do not pass through this test.
void frmMain::tmrCheckGroups_Timer() {
    if (!MainWindowCheckHost::TagIsBusy(tmrCheckGroups))
        CheckGroups(false);
}

// A tick or menu click can still arrive around the unload. It is turned away here, because the
// checker works on references to the importer and the playout object.
void frmMain::CheckGroups(bool ForceCheck) {
    if (mUnloaded || !mclsImporter || !gPlayoutAudio)
        return;
    // Made once and kept for later checks, so whatever the checker and its host remember lasts
    // from one check to the next.
    if (!mChecker) {
        mCheckHost = std::make_unique<MainWindowCheckHost>(*this);
        mChecker = std::make_unique<GroupChecker>(*mclsImporter, *gPlayoutAudio, *mCheckHost);
    }
    mChecker->CheckGroups(ForceCheck);
}

} // namespace cf
