#include "platform/ui/dialogplacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace cf {

namespace {

// The start of a span of the length inside [low, low + room): as it is where it fits, else moved in; a span
// longer than the room starts at low.
int keepInside(int start, int length, int low, int room) {
    return std::max(low, std::min(start, low + room - length));
}

QMargins framesOf(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// The dialog whose native window this is, or null.
QDialog* dialogOf(const QObject* object) {
    const auto* window = qobject_cast<const QWindow*>(object);
    if (!window)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return qobject_cast<QDialog*>(widget);
    }
    return nullptr;
}

// Places a dialog when its native window is about to appear: after the dialog's own show handling (a message
// box takes its size there, and the toolkit centres the dialog on its owner), before anything is on the
// screen.
class DialogPlacement : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWindowType())
            return false;
        QDialog* dialog = dialogOf(watched);
        if (!dialog)
            return false;
        // A dialog that the program placed itself keeps its place; one that was only centred for this showing
        // is centred again, counting the frame the window will have, and shown centred again next time.
        const bool placedByProgram = dialog->testAttribute(Qt::WA_Moved);
        if (placedByProgram) {
            PlaceDialog(dialog, dialog->geometry());
            return false;
        }
        const QWidget* owner = DialogOwner(dialog);
        const QRect on = owner ? owner->frameGeometry() : DialogScreenArea(dialog);
        PlaceDialog(dialog, CentreWindowOn(dialog->size(), DialogFrameMargins(dialog), on));
        dialog->setAttribute(Qt::WA_Moved, false);
        return false;
    }
};

} // namespace

QRect KeepWindowWithin(const QRect& client, const QMargins& frame, const QRect& area, const QSize& minimum) {
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize size(std::max(std::min(client.width(), area.width() - frameWidth), minimum.width()),
                     std::max(std::min(client.height(), area.height() - frameHeight), minimum.height()));
    const int left =
        keepInside(client.left() - frame.left(), size.width() + frameWidth, area.left(), area.width());
    const int top =
        keepInside(client.top() - frame.top(), size.height() + frameHeight, area.top(), area.height());
    return {QPoint(left + frame.left(), top + frame.top()), size};
}

QRect CentreWindowOn(const QSize& clientSize, const QMargins& frame, const QRect& on) {
    const QSize framed = clientSize.grownBy(frame);
    const QPoint frameTopLeft(on.left() + (on.width() - framed.width()) / 2,
                              on.top() + (on.height() - framed.height()) / 2);
    return {frameTopLeft + QPoint(frame.left(), frame.top()), clientSize};
}

QWidget* DialogOwner(const QWidget* dialog) {
    if (QWidget* parent = dialog->parentWidget())
        return parent->window();
    QWidget* active = QApplication::activeWindow();
    return active && active != dialog && active->isVisible() ? active : nullptr;
}

QRect DialogScreenArea(const QWidget* dialog) {
    const QWidget* owner = DialogOwner(dialog);
    QScreen* screen = owner ? owner->screen() : dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins DialogFrameMargins(const QWidget* dialog) {
    const QMargins own = framesOf(dialog);
    if (!own.isNull())
        return own;
    const QWidget* owner = DialogOwner(dialog);
    return owner ? framesOf(owner) : QMargins();
}

void PlaceDialog(QWidget* dialog, const QRect& client) {
    const QRect area = DialogScreenArea(dialog);
    if (area.isEmpty()) {
        dialog->setGeometry(client);
        return;
    }
    // The client rectangle, not the frame's position: before the window manager has framed the window, a
    // position given for the frame is taken as the client's, which put the title bar above the screen.
    dialog->setGeometry(KeepWindowWithin(client, DialogFrameMargins(dialog), area, dialog->minimumSize()));
}

void InstallDialogPlacement() {
    static QObject* installed = nullptr;
    if (installed)
        return;
    installed = new DialogPlacement(qApp); // lives as long as the application, which owns it
    qApp->installEventFilter(installed);
}

} // namespace cf
