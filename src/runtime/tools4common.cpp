#include "runtime/tools4common.h"

#include "platform/directory/hvdirectory.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/registryfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/profilelibrary.h"
#include "platform/playout/profilename.h"
#include "platform/prompt.h"
#include "platform/store/trackvaultstore.h"
#include "runtime/applog.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"
#include "runtime/localisation.h"
#include "runtime/shutdownsignals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace cf {

std::unique_ptr<IDirectory> gDirectory;
std::unique_ptr<IAudioSettings> gAudioSettings;
std::unique_ptr<IPlayoutGeneral> gPlayoutGeneral;
std::shared_ptr<IPlayoutAudio> gPlayoutAudio;
QString gProfileName;
QString gProfileDisplayName;
bool gMultipleProfiles = false;
bool gSilent = false;
QString gProfileDataFolder;
QString gToolProfileFolder;

namespace {

// The application type the family gives its tools in the directory and the usage log.
constexpr int kToolApplicationType = 2;
// What the directory is asked to do at start-up: every start-up service of the family.
constexpr int kDirectoryStartupOption = 7;
const QString kDefaultProfile = QStringLiteral("Profile1");
const QString kLastProfileValue = QStringLiteral("LastProfile");
// Pause after the directory closes, and after the finished splash, so that each can be seen to finish.
constexpr double kSettlePause = 0.3;
// Between tries to open a store database that another program holds (each try waits for it a while itself).
constexpr double kStoreBusyRetrySeconds = 1.0;

struct ToolState {
    SplashFactory splashFactory;
    std::unique_ptr<ISplashWindow> splash;
    bool terminated = false;
};

ToolState& tool() {
    static ToolState state;
    return state;
}

void trace(const QString& text, qint32 indentAction = hvNone) {
    WriteDebug(text, dbmNormal, indentAction);
}

// Every refused start ends with a line that closes the indentation "Started InitialiseTool" opened.
bool refuse(const QString& text) {
    trace(text, hvOutdent);
    return false;
}

// Why the playout could not start (a cart store that cannot be opened) must reach a station that runs the
// tool without a trace: in a box where there is a display (on the error output where there is none), and in
// the application log beside the store's database when that is there to hold it.
void tellWhyPlayoutFailed() {
    const QString why = gPlayoutGeneral->LastError();
    if (why.isEmpty())
        return;
    trace(why);
    const QString storeFolder = SpinworkGeneral::profileLocations(gProfileName).trackvaultFolder;
    // Not where the store's database is missing: that may be a share's empty mount point, which must stay so.
    if (QFileInfo::exists(storeFolder + QLatin1Char('/') + TrackvaultStore::kDatabaseFile) &&
        OpenAppLog(storeFolder + QStringLiteral("/Logs/Cartfeeder"), kCartfeederAppLogOptions))
        WriteAppLog({}, why);
    showMessage(why, PromptIcon::Exclamation);
}

void setSplashAction(const QString& action) {
    if (ISplashWindow* splash = Splash())
        splash->SetCurrentAction(action);
}

QString debugLevelText() {
    return QString::number(GeneralFunctions::Instance().DebugMode());
}

void showSplash(quint8 options) {
    if (!tool().splashFactory)
        return;
    tool().splash = tool().splashFactory();
    ISplashWindow* splash = Splash();
    if (!splash)
        return;
    const bool security = (options & ToolOptionDirectory) != 0;
    splash->NumberIcons(security ? 3 : 2);
    splash->SetIconInfo(1, QStringLiteral("local"), QStringLiteral("Local Settings"));
    splash->SetIconInfo(2, QStringLiteral("playout"), QStringLiteral("Audio Systems"));
    if (security)
        splash->SetIconInfo(3, QStringLiteral("security"), QStringLiteral("User Security"));
    splash->SetCurrentAction(QStringLiteral("Initialising Tool"));
    splash->Show();
    QCoreApplication::processEvents();
}

// The name becomes a folder and a registry key: one that could reach elsewhere ends the start.
bool isSafeProfile(const QString& name, const QString& source) {
    if (isPlainProfileName(name))
        return true;
    trace("Exit as the Profile name '" + name + "' " + source + " is not a plain name", hvOutdent);
    return false;
}

QString suggestedProfile() {
    const QString stored = RegistryFunctions::Instance().ReadString(
        RegistryFunctions::HKeyCurrentUser, kToolsKey, kLastProfileValue, kDefaultProfile);
    if (stored.isEmpty() || isPlainProfileName(stored))
        return stored;
    trace("Ignoring LastProfile '" + stored + "' as it is not a plain name");
    return kDefaultProfile;
}

// The profile chooser, suggesting the profile used last. Empty when none was chosen.
QString chooseProfile(IProfileLibrary& library) {
    setSplashAction(QStringLiteral("Creating Profile Library"));
    trace(QStringLiteral("Creating Profile Library"));
    const QString suggestion = suggestedProfile();
    library.SuggestedProfile(suggestion);
    QString line = QStringLiteral("Getting Profile Name");
    if (!suggestion.isEmpty())
        line += " (Suggesting '" + suggestion + "')";
    trace(line);
    // A stop asked for before the chooser opens is its Cancel: the chooser would otherwise wait for an answer
    // that nobody is there to give.
    if (gMultipleProfiles && ShutdownSignals::StopRequested()) {
        trace(QStringLiteral("A stop was asked for before the Profile was chosen"));
        return {};
    }
    const QString chosen = library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr);
    if (!chosen.isEmpty() && isPlainProfileName(chosen)) {
        RegistryFunctions::Instance().WriteString(RegistryFunctions::HKeyCurrentUser, kToolsKey,
                                                  kLastProfileValue, chosen, kDefaultProfile);
    }
    return chosen;
}

bool chooseProfileStep(const QString& forcedProfile, const QString& commandLine) {
    ProfileLibrary library;
    gMultipleProfiles = library.ProfileCount() >= 2;
    const QString fromSwitch = GetParameterValue(commandLine, QStringLiteral("/Profile"), QStringLiteral("="),
                                                 false, QStringLiteral(" "));
    if (!fromSwitch.isEmpty()) {
        if (!isSafeProfile(fromSwitch, QStringLiteral("from the Command Line")))
            return false;
        gProfileName = fromSwitch;
        trace("Command line forcing Profile '" + gProfileName + "'");
    } else if (!forcedProfile.isEmpty()) {
        if (!isSafeProfile(forcedProfile, QStringLiteral("forced by the tool")))
            return false;
        gProfileName = forcedProfile;
        trace("Forcing Profile (not via Command Line) '" + gProfileName + "'");
    } else {
        gProfileName = chooseProfile(library);
        if (gProfileName.isEmpty())
            return refuse(QStringLiteral("No Profile chosen so finished"));
        if (!isSafeProfile(gProfileName, QStringLiteral("chosen")))
            return false;
        trace("Profile Chosen: '" + gProfileName + "'");
    }
    gProfileDisplayName = library.ProfileDisplayName(gProfileName);
    return true;
}

bool createFoldersStep(const QString& toolName) {
    const FileFunctions& files = FileFunctions::Instance();
    gProfileDataFolder = profileDataFolder(gProfileName);
    files.CreateFolder(gProfileDataFolder);
    gToolProfileFolder = ToolProfileFolder(toolName, gProfileName);
    // The tool's settings live here: without the folder every change of settings would be lost unseen.
    if (!files.CreateFolder(gToolProfileFolder))
        return refuse("Exit as the Tool Profile folder '" + gToolProfileFolder + "' could not be created");
    return true;
}

bool openDirectoryStep() {
    setSplashAction(QStringLiteral("Creating Directory Interface"));
    trace(QStringLiteral("Creating Halvane Directory Interface"));
    gDirectory = std::make_unique<HVDirectory>();
    trace("Setting HVDirectory DebugMode=" + debugLevelText());
    gDirectory->DebugMode(GeneralFunctions::Instance().DebugMode());
    gDirectory->StartupFlag(true);
    gDirectory->ProfileName(gProfileName);
    gDirectory->ApplicationType(kToolApplicationType);
    gDirectory->ApplicationName(GeneralFunctions::Instance().App().Title);
    gDirectory->StartupOption(kDirectoryStartupOption);

    setSplashAction(QStringLiteral("Opening Halvane Directory"));
    trace(QStringLiteral("Opening Default Directory"));
    if (gDirectory->OpenDefaultDirectory(true))
        return refuse(QStringLiteral("Failed so finished"));
    gDirectory->UsageLog().ApplicationOpened(kToolApplicationType, QCoreApplication::instance());
    return true;
}

// The number of players asked for with "/PLAYERS", or 0 for none (absent, not a number, below 1, or too
// large for the setting).
int playersFromCommandLine() {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    const QString value = GetParameterValue(general.CommandLine(), QStringLiteral("/PLAYERS"),
                                            QStringLiteral("="), false, QStringLiteral(" "));
    const double players = general.RoundHalfEven(general.Val(value));
    if (!(players >= 1 && players <= std::numeric_limits<qint16>::max()))
        return 0;
    return static_cast<int>(players);
}

void createAudioSettingsStep() {
    const QString creating = QStringLiteral("Creating Audio Settings Interface");
    setSplashAction(creating);
    trace(creating);
    gAudioSettings = std::make_unique<AudioSettings>();
    trace("Setting AudioSettings DebugMode=" + debugLevelText());
    gAudioSettings->DebugMode(GeneralFunctions::Instance().DebugMode());

    setSplashAction(QStringLiteral("Loading Audio Settings Profile"));
    trace("Loading Profile '" + gProfileName + "' into Audio Settings Interface");
    gAudioSettings->LoadProfile(gProfileName, 0, 12);

    const int players = playersFromCommandLine();
    if (players >= 1 && players != gAudioSettings->NumberPlayers()) {
        trace("Overriding NumberPlayers to " + QString::number(players));
        gAudioSettings->NumberPlayers(players);
    }
}

// A machine with nothing set up gets the profile "Default" with its store, database and directory user, so
// that the tool works at its first start.
void ensureEmbeddedDefault() {
    trace(QStringLiteral("Checking for a Profile to start with"));
    const EmbeddedDefaultResult result = EnsureEmbeddedDefault();
    if (result.outcome == EmbeddedDefaultResult::Created)
        trace("Created the Profile '" + QString::fromLatin1(kEmbeddedDefaultName) + "' to start with");
    else if (result.outcome == EmbeddedDefaultResult::Failed)
        trace("The Profile to start with could not be created: " + result.error);
}

// A store database that another program holds (a backup, a second tool) is waited for, however long: an
// unattended station must not be left without its importer because the start came at the wrong moment. A
// stop asked for meanwhile ends the wait.
bool initialisePlayoutWaitingForTheStore() {
    bool toldWaiting = false;
    while (!gPlayoutGeneral->Initialise(gProfileName, true, true, true)) {
        if (!gPlayoutGeneral->LastErrorIsBusy() || ShutdownSignals::StopRequested())
            return false;
        if (!toldWaiting) {
            toldWaiting = true;
            trace("The Trackvault's database is in use by another program, waiting for it: " +
                  gPlayoutGeneral->LastError());
            setSplashAction(
                QStringLiteral("Waiting for the Trackvault's database (in use by another program)"));
        }
        DateTimeFunctions::Instance().Wait(kStoreBusyRetrySeconds);
        if (ShutdownSignals::StopRequested())
            return false;
    }
    if (toldWaiting)
        trace(QStringLiteral("The Trackvault's database is free again"));
    return true;
}

bool createPlayoutStep() {
    const QString general = QStringLiteral("Creating Playout Interface (General)");
    setSplashAction(general);
    trace(general);
    gPlayoutGeneral = std::make_unique<SpinworkGeneral>();
    trace("Setting SpinworkGeneral DebugMode=" + debugLevelText());
    gPlayoutGeneral->DebugMode(GeneralFunctions::Instance().DebugMode());
    if (const std::shared_ptr<IPlayoutAudio> store = gPlayoutGeneral->Audio())
        store->setAudioSettings(gAudioSettings.get());
    // These two failures are told in the trace like every other refused start, and close its indentation.
    if (!initialisePlayoutWaitingForTheStore()) {
        tellWhyPlayoutFailed();
        return refuse("Exit as Playout Interface could not be Initialised for Profile '" + gProfileName +
                      "'");
    }
    if (!gPlayoutGeneral->ApplySettings(QCoreApplication::instance(), true)) {
        tellWhyPlayoutFailed();
        return refuse(QStringLiteral("Exit as Playout Settings could not be Applied"));
    }

    const QString audio = QStringLiteral("Creating Playout Interface (Audio)");
    setSplashAction(audio);
    trace(audio);
    gPlayoutAudio = gPlayoutGeneral->Audio();
    if (gPlayoutAudio) {
        const ITrackvaultSettings* storeSettings = gPlayoutAudio->Settings();
        IAudioSettings* audioSettings = gPlayoutAudio->AudioSettings();
        if (storeSettings && audioSettings && audioSettings->UseStoreFormat())
            audioSettings->Format().FormatText = storeSettings->StoreFormat(0).FormatText;
    }
    return true;
}

void finishSplash() {
    ISplashWindow* splash = Splash();
    if (!splash)
        return;
    // Each stage that has finished is lit; the audio systems are ready once the playout objects are.
    if (gPlayoutAudio)
        splash->SetIconInfo(2, QStringLiteral("playouton"), QStringLiteral("Audio Systems"));
    if (gDirectory)
        splash->SetIconInfo(3, QStringLiteral("securityon"), QStringLiteral("User Security"));
    splash->SetCurrentAction(QStringLiteral("Finished Initialising Tool"));
    DateTimeFunctions::Instance().Wait(kSettlePause);
}

void closeDirectory() {
    GeneralFunctions& general = GeneralFunctions::Instance();
    general.TraceStep(QStringLiteral("Logging out of Directory"));
    gDirectory->Logout();
    general.TraceStep(QStringLiteral("Logging App Closed"));
    gDirectory->UsageLog().ApplicationClosed(kToolApplicationType, QCoreApplication::instance());
    general.TraceStep(QStringLiteral("Closing Directory Database"));
    gDirectory->CloseDirectory();
    general.TraceStep(QStringLiteral("Wait for close complete"));
    DateTimeFunctions::Instance().Wait(kSettlePause);
    gDirectory.reset();
}

} // namespace

void setSplashFactory(SplashFactory factory) {
    tool().splashFactory = std::move(factory);
}

ISplashWindow* Splash() {
    return tool().splash.get();
}

void UnloadSplash() {
    tool().splash.reset();
}

QString FamilyFolder() {
    return FileFunctions::Instance().SpecialFolder(FileFunctions::CommonAppData) +
           QStringLiteral("/Halvane/Orvell v3");
}

QString ToolProfileFolder(const QString& toolName, const QString& profileName) {
    return FileFunctions::Instance().SpecialFolder(FileFunctions::CommonAppData) +
           QStringLiteral("/Halvane/Trackvault v3/Tools/") + toolName + QStringLiteral("/Profiles/") +
           profileName;
}

bool InitialiseTool(const QString& toolName, quint8 options, bool splashWanted, const QString& forcedProfile,
                    bool playoutWanted) {
    return InitialiseTool(toolName, options, splashWanted, forcedProfile, playoutWanted,
                          ProgramCommandLine());
}

bool InitialiseTool(const QString& toolName, quint8 options, bool splashWanted, const QString& forcedProfile,
                    bool playoutWanted, const QString& commandLine) {
    GeneralFunctions& general = GeneralFunctions::Instance();
    InitialiseDebugMode(commandLine);
    trace(QStringLiteral("Started InitialiseTool"), hvIndent);
    general.SetCommandLine(commandLine.toUpper() + QLatin1Char(' '));

    if (!general.CommandLine().contains(QLatin1String("/NOPREVCHECK"))) {
        trace(QStringLiteral("Check if already running"));
        if (general.IsAlreadyRunning())
            return refuse(QStringLiteral("Exit as App already running"));
    }
    if (!SystemInfo::Instance().CheckMDAC(true, QString()))
        return refuse(QStringLiteral("Exit as No MDAC Installed"));
    if (!SystemInfo::Instance().CheckInternetExplorer(true))
        return refuse(QStringLiteral("Exit as IE4+ not Installed"));

    gSilent = general.CommandLine().contains(QLatin1String("/SILENT"));
    trace("Read StartupOptions " + general.CommandLine());
    trace(QStringLiteral("Checking/Creating All Users\\App Data\\Orvell v3 folder"));
    FileFunctions::Instance().CreateFolder(FamilyFolder());
    trace(QStringLiteral("Initalising Localisation"));
    InitialiseLocalisation(true);
    if (splashWanted && !gSilent)
        showSplash(options);

    ensureEmbeddedDefault();
    if (options & ToolOptionProfile) {
        if (!chooseProfileStep(forcedProfile, commandLine))
            return false;
    } else {
        gProfileName = kDefaultProfile;
    }
    if (!createFoldersStep(toolName))
        return false;
    if (ISplashWindow* splash = Splash())
        splash->SetIconInfo(1, QStringLiteral("localon"), QStringLiteral("Local Settings"));

    if ((options & ToolOptionDirectory) && !openDirectoryStep())
        return false;
    createAudioSettingsStep();
    if (playoutWanted && !createPlayoutStep())
        return false;

    finishSplash();
    trace(QStringLiteral("Finished OK"), hvOutdent);
    return true;
}

void TerminateTool() {
    if (tool().terminated)
        return;
    tool().terminated = true;
    trace(QStringLiteral("Start TerminateTool "), hvIndent);
    // The store keeps a pointer to the audio settings; whoever still holds the store must not reach them.
    if (gPlayoutGeneral) {
        if (const std::shared_ptr<IPlayoutAudio> store = gPlayoutGeneral->Audio())
            store->setAudioSettings(nullptr);
    }
    gPlayoutAudio.reset();
    gPlayoutGeneral.reset();
    gAudioSettings.reset();
    if (gDirectory)
        closeDirectory();
    GeneralFunctions::Instance().TraceStep(QStringLiteral("Unloading splash"));
    UnloadSplash();
    trace(QStringLiteral("Finished OK"), hvOutdent);
}

bool CanEditCart(const QString& cartReference) {
    return gDirectory && CanDirectoryEditCart(gDirectory.get(), cartReference);
}

bool CanDirectoryEditCart(const IDirectory* directory, const QString& cartReference) {
    if (cartReference.isEmpty() || !directory)
        return false;
    const std::shared_ptr<const IDirectoryUser> user = directory->CurrentUser();
    return CanUserEditCart(user.get(), cartReference);
}

bool CanUserEditCart(const IDirectoryUser* user, const QString& cartReference) {
    if (cartReference.isEmpty() || !user)
        return false;
    // A plain cart number (what a check passes for every file and cart) is read directly; anything else as
    // Val reads it.
    if (cartReference.size() <= 9 &&
        std::all_of(cartReference.begin(), cartReference.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return user->Rights().CanEditCart(QStringView(cartReference).toInt());
    const GeneralFunctions& general = GeneralFunctions::Instance();
    const double number = general.RoundHalfEven(general.Val(cartReference));
    // A number no 32-bit cart number can hold names no cart anyone may edit.
    if (!(number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max()))
        return false;
    return user->Rights().CanEditCart(static_cast<qint32>(number));
}

void ResetToolForTests() {
    gPlayoutAudio.reset();
    gPlayoutGeneral.reset();
    gAudioSettings.reset();
    gDirectory.reset();
    gProfileName.clear();
    gProfileDisplayName.clear();
    gMultipleProfiles = false;
    gSilent = false;
    gProfileDataFolder.clear();
    gToolProfileFolder.clear();
    tool().splash.reset();
    tool().terminated = false;
}

} // namespace cf
