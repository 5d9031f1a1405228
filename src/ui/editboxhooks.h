#pragma once

#include <QString>
#include <functional>

class QLineEdit;
class QWidget;

namespace cf {

// The focus and typing reactions of the editors' text boxes, installed on a box and living as its child.

// Selects the box's whole text whenever it receives the focus.
void SelectAllOnFocus(QWidget* box);
// Every typed character goes through the filter as its key code; the filter answers the code to keep, 0 to
// swallow the key. Keys that type nothing (arrows, function keys) are not filtered.
void FilterTypedKeys(QWidget* box, std::function<int(int keyCode)> filter);
// Runs the action whenever the box loses the focus.
void OnFocusLost(QWidget* box, std::function<void()> action);

// Holds what the user types or pastes into the box to limit characters, but never cuts a text the box
// already holds: a value loaded into it stays whole until the user shortens or replaces it.
void LimitTyping(QLineEdit* box, int limit);
// Puts the text into the box whole, whatever its typing limit.
void SetWholeText(QLineEdit* box, const QString& text);

// Puts the text into a box typed through an input mask. A text the mask cannot hold (a time of 100 hours or
// more written into the settings file) is shown whole without the mask, and stays so until the box is given a
// text again; what the user types into it then is held to the mask's length.
void SetMaskedText(QLineEdit* box, const QString& text);
// True when the masked box holds all that its mask asks for, or, without its mask, the whole text it was
// given or a text the mask would take complete.
bool MaskedTextComplete(const QLineEdit* box);

} // namespace cf

#include <QString>

namespace cf {

// A single-precision number as text in its shortest form that reads back unchanged; a whole number has no
// decimal point.
QString SingleText(float value);

} // namespace cf
