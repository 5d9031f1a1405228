#pragma once

class QWidget;

namespace cf {

// Fixed layouts of dialogs are given in twips as drawn at 96 dots per inch, where a pixel is 15 twips; they
// all convert through this one function (rounded to the nearest pixel) so that their sizes agree.
constexpr int kDesignTwipsPerPixel = 15;
constexpr int twipsToPixels(int twips) {
    return (twips * 2 + kDesignTwipsPerPixel) / (2 * kDesignTwipsPerPixel);
}

// Window geometry is kept in twips (1/1440 inch), as the layout rules are given; widgets take pixels. The
// conversion uses the logical dots per inch of the screen the widget is on (of the primary screen without a
// widget), so the window keeps its size in inches on any screen.
class Twips {
public:
    static constexpr int kPerInch = 1440;

    explicit Twips(double dotsPerInch) : mDotsPerInch(dotsPerInch) {}
    static Twips of(const QWidget* widget);

    double dotsPerInch() const { return mDotsPerInch; }
    int toPixels(int twips) const;
    int toTwips(int pixels) const;
    // Twips per pixel, as the notification area's coordinates are scaled.
    double perPixel() const { return kPerInch / mDotsPerInch; }

private:
    double mDotsPerInch;
};

} // namespace cf
