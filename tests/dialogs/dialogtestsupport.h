#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace cf::test {

// The visible top-level window of the type, or null.
template <typename Window>
Window* visibleWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Runs the step on the window of the type once it shows, from inside the event loop of the call that
// shows it (a modal exec or a waiting loop). The step sees null when no such window showed in time.
template <typename Window>
void whenShown(std::function<void(Window*)> step, int triesLeft = 200) {
    QTimer::singleShot(5, [step = std::move(step), triesLeft] {
        Window* window = visibleWindow<Window>();
        if (window || triesLeft == 0)
            step(window);
        else
            whenShown<Window>(step, triesLeft - 1);
    });
}

} // namespace cf::test
