#pragma once

#include <QString>

namespace cf {

// Message boxes. Every box the tool shows goes through the one installed prompt, so that the engine and the
// runtime (which have no widgets) can ask, headless runs never block, and tests script the answers.
enum class PromptIcon { None, Information, Exclamation, Question, Critical };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct PromptRequest {
    QString text;
    QString caption; // empty: the application's title
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    PromptAnswer defaultAnswer = PromptAnswer::Ok;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    virtual PromptAnswer ask(const PromptRequest& request) = 0;
};

// The prompt in use. Until a window prompt is installed, boxes are written to standard error and answered
// with their default button.
IPrompt& prompt();
// Installs a prompt (not owned); nullptr restores the headless one.
void setPrompt(IPrompt* replacement);

// The application's title, the caption of boxes that name no other.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// Shorthand for the common shapes.
PromptAnswer showMessage(const QString& text, PromptIcon icon = PromptIcon::None,
                         const QString& caption = {});
PromptAnswer askYesNo(const QString& text, PromptAnswer defaultAnswer = PromptAnswer::No,
                      PromptIcon icon = PromptIcon::Question, const QString& caption = {});

} // namespace cf
