#pragma once

#include "platform/prompt.h"

#include <QList>
#include <deque>

namespace cf::test {

// Records every box and answers from a script; with the script empty, a box gets its default button.
// Installed for the life of the object.
class ScriptedPrompt : public IPrompt {
public:
    ScriptedPrompt();
    ~ScriptedPrompt() override;

    PromptAnswer ask(const PromptRequest& request) override;

    void answerNext(PromptAnswer answer) { mScript.push_back(answer); }
    const QList<PromptRequest>& shown() const { return mShown; }
    void clear() { mShown.clear(); }

private:
    std::deque<PromptAnswer> mScript;
    QList<PromptRequest> mShown;
};

} // namespace cf::test
