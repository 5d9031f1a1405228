#include "dialogs/sizelimiter.h"

#include "platform/ui/twips.h"

namespace cf {

uHWndGrab::uHWndGrab(QWidget* window) : QObject(window), mWindow(window) {}

void uHWndGrab::setMinWidth(int twips) {
    mMinWidth = twips;
    apply();
}

void uHWndGrab::setMinHeight(int twips) {
    mMinHeight = twips;
    apply();
}

void uHWndGrab::setMaxWidth(int twips) {
    mMaxWidth = twips;
    apply();
}

void uHWndGrab::setMaxHeight(int twips) {
    mMaxHeight = twips;
    apply();
}

void uHWndGrab::setLimitSize(bool on) {
    mLimitSize = on;
    apply();
}

// The limits are set one at a time, so a minimum may briefly exceed its maximum; the window is given the
// larger of the two until the other side follows.
void uHWndGrab::apply() {
    if (!mWindow)
        return;
    if (!mLimitSize) {
        mWindow->setMinimumSize(0, 0);
        mWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    const int minWidth = twipsToPixels(mMinWidth);
    const int minHeight = twipsToPixels(mMinHeight);
    mWindow->setMinimumSize(minWidth, minHeight);
    mWindow->setMaximumSize(qMax(minWidth, twipsToPixels(mMaxWidth)),
                            qMax(minHeight, twipsToPixels(mMaxHeight)));
}

} // namespace cf
