#pragma once

#include <QWidget>
#include <memory>

namespace cf {

class IDirectory;
class IPlayoutAudio;
class uAudioBrowser;
class uHWndGrab;

// The cart browser window of the File menu: hosts the cart browser control over the cart store, sizes itself
// to the control's mode and only hides when closed, so that the next opening finds the browser as it was
// left. It goes for good only at shut-down (or any close that is not the user's).
class frmAudioBrowser : public QWidget {
    Q_OBJECT

public:
    // The store and the directory are the program's (not owned); directory may be null, and the browser then
    // runs without a current user. owner is the main window, above which the browser stays.
    frmAudioBrowser(IPlayoutAudio* store, IDirectory* directory, QWidget* owner = nullptr);
    ~frmAudioBrowser() override;

    // False when the window was left by choosing a cart, True when by Escape or the close box.
    bool Cancelled = false;

    QString Description() const { return mDescription; }
    // Stores the text and makes it the caption; empty gives "Audio Browser".
    void setDescription(const QString& description);

    QString HDReference() const;
    void setHDReference(const QString& cart);

    uAudioBrowser* ctlBrowser = nullptr;
    uHWndGrab* HWndGrab1 = nullptr;

    // The program's own unload at shut-down: stops and releases the browser, then closes the window. Any
    // other close is the user's and only hides it.
    void Unload();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ctlBrowser_ModeChanged(short mode);
    void ctlBrowser_ItemChosen();
    void Form_Activate();
    void release();

    QString mDescription;
    bool mUnloading = false;
};

} // namespace cf
