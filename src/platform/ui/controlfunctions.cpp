/*
 * Helpers for text boxes, combo lists and colours, reached through one instance that holds no
 * data. Colours arrive as OLE numbers: ToQColor takes the system colours that paletteRole knows
 * from the application's palette and leaves the others to GeneralFunctions. EnableTextControl gets
 * its backgrounds through the same conversion, so they follow the palette too.
 */
#include "platform/ui/controlfunctions.h"

#include "platform/helpers/generalfunctions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace cf {

namespace {

constexpr quint32 kSystemColour = 0x80000000u;
constexpr quint32 kWindowColour = kSystemColour | 5;
constexpr quint32 kButtonFaceColour = kSystemColour | 15;

// The system colours that the application's palette knows, by index.
bool paletteRole(quint32 index, QPalette::ColorRole& role) {
    switch (index) {
    case 5: // window background
        role = QPalette::Base;
        return true;
    case 8: // window text
        role = QPalette::Text;
        return true;
    case 13: // highlight
        role = QPalette::Highlight;
        return true;
    case 14: // highlighted text
        role = QPalette::HighlightedText;
        return true;
    case 15: // button face
        role = QPalette::Button;
        return true;
    case 18: // button text
        role = QPalette::ButtonText;
        return true;
    default:
        return false;
    }
}

} // namespace

ControlFunctions& ControlFunctions::Instance() {
    static ControlFunctions instance;
    return instance;
}

void ControlFunctions::SelectAllText(QWidget* textBox) const {
    if (auto* line = qobject_cast<QLineEdit*>(textBox))
        line->selectAll();
    else if (auto* text = qobject_cast<QTextEdit*>(textBox))
        text->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(textBox))
        plain->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(textBox))
        spin->selectAll();
}

void ControlFunctions::EnableTextControl(QWidget* textBox, bool enabled) const {
    if (!textBox)
        return;
    textBox->setEnabled(enabled);
    // The changed copy is set on this widget alone. Its background is fixed from then on, so a
    // later change of the application's palette shows only after another call.
    QPalette palette = textBox->palette();
    const QColor background = ToQColor(enabled ? kWindowColour : kButtonFaceColour);
    // Every group, because a disabled widget paints with the Disabled group and a focused one with Active.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, background);
    textBox->setPalette(palette);
}

int ControlFunctions::FindComboItemData(const QComboBox* list, qint64 itemData) const {
    if (!list)
        return -1;
    for (int i = 0; i < list->count(); ++i) {
        // Data that is no number converts to 0, so without this flag an entry with no data would
        // match a search for 0.
        bool isNumber = false;
        const qint64 data = list->itemData(i).toLongLong(&isNumber);
        if (isNumber && data == itemData)
            return i;
    }
    return -1;
}

QColor ControlFunctions::ToQColor(quint32 oleColour) const {
    QPalette::ColorRole role{};
    // The top byte must be exactly 0x80: 0x8000000F has index 15 and gives the palette's button
    // colour. An index without a role, or a plain colour such as 0x000000FF, goes on to the
    // general conversion.
    if ((oleColour & 0xFF000000u) == kSystemColour && paletteRole(oleColour & 0x00FFFFFFu, role))
        return QApplication::palette().color(QPalette::Active, role);
    const GeneralFunctions& general = GeneralFunctions::Instance();
    const quint32 rgb = general.OleColourToRGB(oleColour);
    return QColor(general.RedOf(rgb), general.GreenOf(rgb), general.BlueOf(rgb));
}

} // namespace cf
