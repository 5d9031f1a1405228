#pragma once

#include <QString>
#include <functional>
#include <memory>

// The splash window as the start-up sees it. The window itself has widgets and lives in the GUI library;
// the start-up reaches it through this interface and the factory the GUI installs, so the runtime stays
// free of widgets.

namespace cf {

class ISplashWindow {
public:
    virtual ~ISplashWindow() = default;

    // The number of component icons; setting it lays that many out in a row.
    virtual qint16 NumberIcons() const = 0;
    virtual void SetNumberIcons(qint16 count) = 0;
    // Gives icon iconIndex (from 1) the picture of the image key and the caption. An unknown key keeps the
    // picture; an index outside the icons does nothing.
    virtual void SetIconInfo(qint16 iconIndex, const QString& iconReference,
                             const QString& iconDescription) = 0;
    // The status line; it is repainted at once.
    virtual void SetCurrentAction(const QString& action) = 0;
    // Shows the window, not modal. The caller lets waiting window messages run afterwards.
    virtual void Show() = 0;
    // Hides the window and resets its icons; harmless when done twice.
    virtual void Unload() = 0;
};

using SplashWindowFactory = std::function<std::unique_ptr<ISplashWindow>()>;

// Installed by the GUI at program start; an empty factory removes it.
void setSplashWindowFactory(SplashWindowFactory factory);
// A newly loaded splash window, not shown yet; nullptr when no window kind is installed.
std::unique_ptr<ISplashWindow> LoadSplashWindow();

} // namespace cf
