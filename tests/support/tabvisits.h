#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace cf::test {

// How a test names a control the keyboard reaches: its object name; a button without one (the standard
// buttons of a button box) by its text; a part of a compound control (a tab widget's tab bar, a date edit's
// line) by the control it belongs to.
inline QString controlName(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            return name;
        if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && name.isEmpty())
            return button->text().remove(QLatin1Char('&'));
    }
    return QStringLiteral("<unnamed>");
}

// The controls the Tab key visits in the shown window, starting with the one given, count of them. A control
// that Tab goes through part by part (the day, month and year of a date) counts once.
inline QStringList tabVisits(QWidget* window, QWidget* first, int count) {
    first->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int presses = 0; visited.size() < count && presses < 8 * count; ++presses) {
        QWidget* focus = window->focusWidget();
        const QString name = focus ? controlName(focus) : QStringLiteral("<none>");
        if (visited.isEmpty() || visited.last() != name)
            visited << name;
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
    }
    return visited;
}

} // namespace cf::test
