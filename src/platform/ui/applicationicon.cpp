/*
 * Renders the built-in SVG into pixmaps of eight sizes and hands out that one icon from then on.
 */
#include "platform/ui/applicationicon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace cf {

namespace {

const QString kIconResource = QStringLiteral(":/icons/cartfeeder.svg");

QIcon drawIcon() {
    QSvgRenderer renderer(kIconResource);
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

} // namespace

QIcon ApplicationIcon() {
    // Drawn on the first call, which needs the application object because pixmaps do. An SVG that
    // cannot be read leaves an empty icon.
    static const QIcon icon = drawIcon();
    return icon;
}

} // namespace cf
