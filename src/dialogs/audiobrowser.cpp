/*
 * Hosts the cart browser control in a window that normally hides instead of closing. The control
 * reports a change of mode, which becomes new size limits and a resize, and a chosen cart, which
 * hides the window. Each way of leaving sets Cancelled before hiding, and each activation clears
 * it again, so the outcome has to be read in between. Unload marks the window first, and only then
 * does the close event release the store and really close.
 */
#include "dialogs/audiobrowser.h"

#include "dialogs/cartbrowser.h"
#include "dialogs/sizelimiter.h"
#include "platform/directory/idirectory.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/ui/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <optional>

namespace cf {

namespace {

const QString kCaption = QStringLiteral("Audio Browser");

// Bounds in twips, converted to pixels only when the window is resized. Equal minimum and maximum
// fix that side.
struct SizeLimits {
    int minWidth;
    int maxWidth;
    int minHeight;
    int maxHeight;
};

// Per mode of the browser: the details view at one fixed size, the compact list free only across, the
// full list free both ways.
std::optional<SizeLimits> limitsOfMode(short mode) {
    switch (mode) {
    case 1:
        return SizeLimits{10950, 10950, 9000, 9000};
    case 2:
        return SizeLimits{5610, 90000, 7060, 7060};
    case 3:
        return SizeLimits{5610, 90000, 2000, 90000};
    // An unknown mode has no limits of its own; the ones in force stay.
    default:
        return std::nullopt;
    }
}

} // namespace

frmAudioBrowser::frmAudioBrowser(IPlayoutAudio* store, IDirectory* directory, QWidget* owner)
    : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmAudioBrowser"));
    setWindowTitle(kCaption);

    HWndGrab1 = new uHWndGrab(this);
    HWndGrab1->setMinHeight(2000);
    HWndGrab1->setMinWidth(5610);
    HWndGrab1->setMaxHeight(90000);
    HWndGrab1->setMaxWidth(90000);
    HWndGrab1->setLimitSize(true);

    ctlBrowser = new uAudioBrowser(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ctlBrowser);
    connect(ctlBrowser, &uAudioBrowser::ModeChanged, this,
            [this](short mode) { ctlBrowser_ModeChanged(mode); });
    connect(ctlBrowser, &uAudioBrowser::ItemChosen, this, [this] { ctlBrowser_ItemChosen(); });

    // Starts at the narrowest allowed width; the mode set below then corrects whatever lies
    // outside its limits.
    resize(twipsToPixels(HWndGrab1->MinWidth()), height());
    ctlBrowser->setBrowserOption1(true);
    ctlBrowser->setBrowserOption2(true);
    ctlBrowser->setMode(2);
    // setMode signals only when the mode differs from the one it holds, so the limits are applied
    // directly as well.
    ctlBrowser_ModeChanged(2);

    ctlBrowser->setPlayoutAudio(store);
    if (directory)
        ctlBrowser->setCurrentUser(directory->CurrentUser());
    // Comes last because it hands the store set above to the list and selects the first cart to
    // show.
    ctlBrowser->Start();
}

// A window deleted without Unload still lets go of the store before the store may go.
frmAudioBrowser::~frmAudioBrowser() {
    // The control is a child widget, deleted only by the base class destructor, so it can still be
    // used here. After an Unload this repeats a release already done, which finds nothing left to
    // let go.
    if (ctlBrowser->Busy())
        ctlBrowser->Stop();
    release();
}

void frmAudioBrowser::setDescription(const QString& description) {
    mDescription = description;
    setWindowTitle(description.isEmpty() ? kCaption : description);
}

QString frmAudioBrowser::HDReference() const {
    return ctlBrowser->HDReference();
}

void frmAudioBrowser::setHDReference(const QString& cart) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ctlBrowser->setHDReference(cart);
    QApplication::restoreOverrideCursor();
}

void frmAudioBrowser::ctlBrowser_ModeChanged(short mode) {
    if (const std::optional<SizeLimits> limits = limitsOfMode(mode)) {
        HWndGrab1->setMinWidth(limits->minWidth);
        HWndGrab1->setMinHeight(limits->minHeight);
        HWndGrab1->setMaxWidth(limits->maxWidth);
        HWndGrab1->setMaxHeight(limits->maxHeight);
    }
    const GeneralFunctions& general = GeneralFunctions::Instance();
    // Brings the present size inside the new limits and changes it no further. From mode 1 to mode
    // 2 the width of 10950 twips lies between 5610 and 90000 and stays, while the height drops
    // from 9000 to 7060.
    const int width = general.ClampLong(this->width(), twipsToPixels(HWndGrab1->MinWidth()),
                                        twipsToPixels(HWndGrab1->MaxWidth()));
    const int height = general.ClampLong(this->height(), twipsToPixels(HWndGrab1->MinHeight()),
                                         twipsToPixels(HWndGrab1->MaxHeight()));
    resize(width, height);
}

void frmAudioBrowser::ctlBrowser_ItemChosen() {
    Cancelled = false;
    hide();
}

// Mode 3 is not read again here; the other modes are.
void frmAudioBrowser::Form_Activate() {
    if (ctlBrowser->Mode() != 3)
        ctlBrowser->Activate();
    Cancelled = false;
}

void frmAudioBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Form_Activate();
}

// Becoming the active window again, after the user worked in the main window, reads the carts again:
// imports may have filled some meanwhile.
void frmAudioBrowser::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event comes on losing the activation as well as on gaining it; only the gain counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmAudioBrowser::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Cancelled = true;
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmAudioBrowser::closeEvent(QCloseEvent* event) {
    if (ctlBrowser->Busy())
        ctlBrowser->Stop();
    if (!mUnloading) {
        // The user's close box: the window waits, hidden, for the next opening.
        Cancelled = true;
        // Ignoring the event keeps the window from being closed; hiding it is then this method's
        // own work.
        event->ignore();
        hide();
        return;
    }
    release();
    event->accept();
}

// The control shuts down first, while it still has its store, and only then loses the store and
// the user.
void frmAudioBrowser::release() {
    ctlBrowser->Shutdown();
    ctlBrowser->setPlayoutAudio(nullptr);
    ctlBrowser->setCurrentUser(nullptr);
    Cancelled = false;
}

void frmAudioBrowser::Unload() {
    // Must be set before close(), whose event handler reads it. It is never cleared, so any later
    // close is final too. A close event is sent even to a hidden window.
    mUnloading = true;
    close();
}

} // namespace cf
