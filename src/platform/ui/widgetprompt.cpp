/*
 * Answers the program's prompts with a message box, or without one where nobody could see it.
 * ask() translates the request's icon, buttons and default answer into Qt's terms, runs the box
 * and translates the clicked button back. Without windows it writes the text to standard error and
 * returns the default answer at once.
 */
#include "platform/ui/widgetprompt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>

namespace cf {

namespace {

QMessageBox::Icon toIcon(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Exclamation:
        return QMessageBox::Warning;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::Critical:
        return QMessageBox::Critical;
    case PromptIcon::None:
        break;
    }
    // Reached for None and for a value outside the enum.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toButtons(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::Ok:
        return QMessageBox::Ok;
    case PromptButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case PromptButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case PromptButtons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

// The default answer should be among the request's buttons: Qt ignores a default button that the
// box does not hold.
QMessageBox::StandardButton toButton(PromptAnswer answer) {
    switch (answer) {
    case PromptAnswer::Ok:
        return QMessageBox::Ok;
    case PromptAnswer::Cancel:
        return QMessageBox::Cancel;
    case PromptAnswer::Yes:
        return QMessageBox::Yes;
    case PromptAnswer::No:
        return QMessageBox::No;
    case PromptAnswer::Retry:
        return QMessageBox::Retry;
    case PromptAnswer::Abort:
        return QMessageBox::Abort;
    case PromptAnswer::Ignore:
        return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

// Takes an int because that is what exec() returns. A result that matches no known button becomes
// the fallback, for which ask() passes the request's default answer.
PromptAnswer fromButton(int button, PromptAnswer fallback) {
    switch (button) {
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    case QMessageBox::Cancel:
        return PromptAnswer::Cancel;
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Retry:
        return PromptAnswer::Retry;
    case QMessageBox::Abort:
        return PromptAnswer::Abort;
    case QMessageBox::Ignore:
        return PromptAnswer::Ignore;
    default:
        return fallback;
    }
}

// Widgets need a QApplication, so a process with only a core or GUI application fails the cast.
// The offscreen and minimal platforms can create windows but show them to no one, and a modal box
// there would wait for a click that never comes.
bool canShowWindows() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

} // namespace

PromptAnswer WidgetPrompt::ask(const PromptRequest& request) {
    const QString caption = request.caption.isEmpty() ? applicationTitle() : request.caption;
    if (!canShowWindows()) {
        // The caption and text still leave a trace for whoever runs the program unattended.
        QTextStream(stderr) << caption << ": " << request.text << Qt::endl;
        return request.defaultAnswer;
    }
    // Without an active window the parent is null and the box stands on its own.
    QMessageBox box(toIcon(request.icon), caption, request.text, toButtons(request.buttons),
                    QApplication::activeWindow());
    // Names from outside (files, groups) reach these texts; never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(toButton(request.defaultAnswer));
    return fromButton(box.exec(), request.defaultAnswer);
}

} // namespace cf
