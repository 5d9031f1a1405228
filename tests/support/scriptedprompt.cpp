/*
 * Installs itself as the prompt while it lives, logs each request, and answers from a queue,
 * oldest first, or with the default.
 */
#include "support/scriptedprompt.h"

namespace cf::test {

ScriptedPrompt::ScriptedPrompt() {
    setPrompt(this);
}

ScriptedPrompt::~ScriptedPrompt() {
    setPrompt(nullptr);
}

PromptAnswer ScriptedPrompt::ask(const PromptRequest& request) {
    mShown.append(request);
    if (mScript.empty())
        return request.defaultAnswer;
    const PromptAnswer answer = mScript.front();
    mScript.pop_front();
    return answer;
}

} // namespace cf::test
