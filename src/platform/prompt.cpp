/*
 * Sends message boxes through one replaceable handler. showMessage and askYesNo pack their
 * arguments into a PromptRequest and give it to whatever prompt() returns: the installed pointer
 * if there is one, otherwise a fallback that prints the text and returns the default answer at
 * once. Pointer, title and fallback are function-local statics, so each exists from its first use
 * on.
 */
#include "platform/prompt.h"

#include <QTextStream>

namespace cf {

namespace {

class HeadlessPrompt : public IPrompt {
public:
    PromptAnswer ask(const PromptRequest& request) override {
        QTextStream err(stderr);
        // The title is looked up when the box is shown, so a later setApplicationTitle applies to
        // requests without a caption.
        err << (request.caption.isEmpty() ? applicationTitle() : request.caption) << ": " << request.text
            << Qt::endl;
        return request.defaultAnswer;
    }
};

IPrompt*& installed() {
    static IPrompt* current = nullptr;
    return current;
}

QString& title() {
    static QString value = QStringLiteral("Cartfeeder");
    return value;
}

} // namespace

IPrompt& prompt() {
    static HeadlessPrompt headless;
    return installed() ? *installed() : headless;
}

void setPrompt(IPrompt* replacement) {
    installed() = replacement;
}

QString applicationTitle() {
    return title();
}

void setApplicationTitle(const QString& value) {
    title() = value;
}

PromptAnswer showMessage(const QString& text, PromptIcon icon, const QString& caption) {
    return prompt().ask({text, caption, icon, PromptButtons::Ok, PromptAnswer::Ok});
}

PromptAnswer askYesNo(const QString& text, PromptAnswer defaultAnswer, PromptIcon icon,
                      const QString& caption) {
    return prompt().ask({text, caption, icon, PromptButtons::YesNo, defaultAnswer});
}

} // namespace cf
