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
// swallow the key. Keys that type nothing (arrows, function keys) are not filtered. Text pasted or dropped
// into the box goes through the same filter, character by character.
void FilterTypedKeys(QLineEdit* box, std::function<int(int keyCode)> filter);
// Runs the action whenever the box loses the focus.
void OnFocusLost(QWidget* box, std::function<void()> action);

// Holds what the user types or pastes into the box to limit characters, but never cuts a text the box
// already holds: a value loaded into it stays whole until the user shortens or replaces it.
void LimitTyping(QLineEdit* box, int limit);
// Puts the text into the box whole, whatever its typing limit.
void SetWholeText(QLineEdit* box, const QString& text);

} // namespace cf

#include <QString>

namespace cf {

// A single-precision number as text in its shortest form that reads back unchanged; a whole number has no
// decimal point.
QString SingleText(float value);

} // namespace cf
