#include "platform/ui/basefont.h"

#include <QApplication>

namespace cf {

QFont BaseFont() {
    // The layouts' widths were made for Tahoma; where it is missing, the nearest narrow faces keep the
    // captions inside their places.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPointSizeF(8.25);
    return font;
}

void InstallBaseFont() {
    // Without a class name this also drops the fonts the platform's theme gives single classes (menus,
    // message boxes), which would otherwise keep their own sizes.
    QApplication::setFont(BaseFont());
}

} // namespace cf
