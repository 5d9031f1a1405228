#pragma once

#include "platform/directory/idirectory.h"
#include "platform/playout/audiosettings.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/store/playoutaudio.h"

#include <QString>
#include <functional>
#include <memory>

// The start-up and shut-down shared by the family's tools (module Tools4_Common): the command line, the
// single instance, the profile and its folders, the directory, the audio settings and the playout objects.
// The objects it makes are owned here, in the globals below, from InitialiseTool until TerminateTool; the
// rest of the program borrows them.

namespace cf {

// The splash window of the start-up. The start-up drives it through this interface so that the window can
// live with the other windows; until one is installed (setSplashFactory) no splash is shown and the steps
// that would update it are passed over.
class ISplashWindow {
public:
    virtual ~ISplashWindow() = default;
    virtual void NumberIcons(qint16 count) = 0;
    virtual void SetIconInfo(qint16 index, const QString& imageKey, const QString& caption) = 0;
    virtual void SetCurrentAction(const QString& action) = 0;
    // Shows the window without waiting for it.
    virtual void Show() = 0;
};

using SplashFactory = std::function<std::unique_ptr<ISplashWindow>()>;
// Installs the maker of the splash window; an empty factory removes it.
void setSplashFactory(SplashFactory factory);
// The splash window while it is loaded, else null.
ISplashWindow* Splash();
// Unloads the splash window; nothing when none is loaded.
void UnloadSplash();

// Option bits of InitialiseTool.
enum ToolOption : quint8 {
    ToolOptionDirectory = 1, // open the directory and show the "User Security" splash icon
    ToolOptionProfile = 4,   // choose a profile; without it the profile is "Profile1"
};

// The objects made by InitialiseTool and released by TerminateTool; null before and after.
extern std::unique_ptr<IDirectory> gDirectory;
extern std::unique_ptr<IAudioSettings> gAudioSettings;
extern std::unique_ptr<IPlayoutGeneral> gPlayoutGeneral;
// The cart store: IPlayoutGeneral::Audio of gPlayoutGeneral.
extern std::shared_ptr<IPlayoutAudio> gPlayoutAudio;

// The names and folders of the run; they keep their values after TerminateTool.
extern QString gProfileName;
extern QString gProfileDisplayName;
extern bool gMultipleProfiles;
extern bool gSilent;
extern QString gProfileDataFolder;
extern QString gToolProfileFolder;

// The family folder under the common data folder, and the registry keys the start-up uses.
QString FamilyFolder();
inline const QString kToolsKey = QStringLiteral("Software\\Halvane\\Orvell v3\\Tools");
// The tool's settings folder of a profile. The profile name must be a plain name (isPlainProfileName).
QString ToolProfileFolder(const QString& toolName, const QString& profileName);

// Starts the tool: True when it may run. On False whatever was made stays until TerminateTool, which the
// caller runs on every path.
bool InitialiseTool(const QString& toolName, quint8 options, bool splashWanted, const QString& forcedProfile,
                    bool playoutWanted);
// The same for the command line given (the arguments as typed, in the form ProgramCommandLine gives).
bool InitialiseTool(const QString& toolName, quint8 options, bool splashWanted, const QString& forcedProfile,
                    bool playoutWanted, const QString& commandLine);
// Releases the playout and audio-settings objects, logs out of and closes the directory and unloads the
// splash. Runs once per run; later calls do nothing.
void TerminateTool();

// True when the directory's current user may edit the cart; False without a directory, a user or a cart.
bool CanEditCart(const QString& cartReference);
bool CanDirectoryEditCart(const IDirectory* directory, const QString& cartReference);
bool CanUserEditCart(const IDirectoryUser* user, const QString& cartReference);

// Puts every global back to its state before InitialiseTool, for tests that start the tool more than once.
void ResetToolForTests();

} // namespace cf
