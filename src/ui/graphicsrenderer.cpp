/*
 * Resolves the desktop's button-face system colour into the background colour for borrowing
 * windows.
 */
#include "ui/graphicsrenderer.h"

#include "platform/ui/controlfunctions.h"

namespace cf {

QColor PaletteRenderer::BackColour() const {
    constexpr quint32 kButtonFace = 0x8000000F;
    return ControlFunctions::Instance().ToQColor(kButtonFace);
}

} // namespace cf
