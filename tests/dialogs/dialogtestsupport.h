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

namespace detail {

template <typename Window>
void lookForWindow(const QObject* context, std::function<void(Window*)> step, int triesLeft) {
    QTimer::singleShot(5, context, [context, step = std::move(step), triesLeft] {
        Window* window = visibleWindow<Window>();
        if (window || triesLeft == 0)
            step(window);
        else
            lookForWindow<Window>(context, step, triesLeft - 1);
    });
}

} // namespace detail

// Runs the step on the window of the type once it shows, from inside the event loop of the call that
// shows it (a modal exec or a waiting loop). The step sees null when no such window showed in time. A step
// that works on an object of its own (a dialog in which it waits for a question) is given it as context:
// the step is dropped, unrun, once that object is gone.
template <typename Window>
void whenShown(std::function<void(Window*)> step, const QObject* context = nullptr) {
    detail::lookForWindow<Window>(context, std::move(step), 200);
}

} // namespace cf::test
