/*
 * Converts between twips and pixels at a screen's logical resolution, falling back to 96 dots per
 * inch without a usable one.
 */
#include "platform/ui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace cf {

namespace {

constexpr double kFallbackDotsPerInch = 96.0;

} // namespace

Twips Twips::of(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : kFallbackDotsPerInch;
    return Twips(dpi > 0 ? dpi : kFallbackDotsPerInch);
}

// At 96 dots per inch, 100 twips are 6.67 pixels, rounded to 7; toTwips() turns those into 105.
int Twips::toPixels(int twips) const {
    return static_cast<int>(std::lround(twips * mDotsPerInch / kPerInch));
}

int Twips::toTwips(int pixels) const {
    return static_cast<int>(std::lround(pixels * kPerInch / mDotsPerInch));
}

} // namespace cf
