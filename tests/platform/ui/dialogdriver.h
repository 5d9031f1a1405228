#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace cf::test {

// Runs `act` on the modal dialog of type D once its event loop has started, so that tests can drive a
// dialog shown with exec(). Fails the test (and rejects whatever is open) when no such dialog appears.
template <typename D>
void whenDialogShown(std::function<void(D&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "the expected dialog is not showing";
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
            return;
        }
        act(*dialog);
    });
}

} // namespace cf::test
