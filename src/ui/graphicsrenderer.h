#pragma once

#include <QColor>

namespace cf {

// What the family's graphics renderer gives the windows that borrow the main window's look: here only the
// background colour that the support-file dialog paints itself with.
class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;
    virtual QColor BackColour() const = 0;
};

// The renderer of the desktop's own palette: the button face, as the family's windows are drawn.
class PaletteRenderer : public IGraphicsRenderer {
public:
    QColor BackColour() const override;
};

} // namespace cf
