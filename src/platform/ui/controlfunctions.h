#pragma once

#include <QColor>
#include <QtGlobal>

class QComboBox;
class QWidget;

namespace cf {

// The family's control helpers: one shared instance, created on first use, used on the user-interface thread.
class ControlFunctions {
public:
    static ControlFunctions& Instance();

    // Selects the whole text of a line edit, text edit, plain text edit or spin box; other widgets and null
    // are left alone.
    void SelectAllText(QWidget* textBox) const;
    // Enables a text box with the window background colour, or disables it with the button-face colour, so
    // that a disabled box reads as such in every style.
    void EnableTextControl(QWidget* textBox, bool enabled) const;
    // The position of the first entry whose item data equals the value; -1 when none does (or no list).
    int FindComboItemData(const QComboBox* list, qint64 itemData) const;

    // An OLE colour as a Qt colour. The system colours of a window, its text, button face and text and the
    // highlight follow the application's palette, so the tool matches the desktop; other system colours take
    // the general library's fixed palette; a plain colour is unpacked from its red-in-the-low-byte form.
    QColor ToQColor(quint32 oleColour) const;

    ControlFunctions(const ControlFunctions&) = delete;
    ControlFunctions& operator=(const ControlFunctions&) = delete;

private:
    ControlFunctions() = default;
};

} // namespace cf
