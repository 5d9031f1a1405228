#pragma once

#include "platform/prompt.h"

namespace cf {

// Message boxes as Qt message boxes. On the offscreen platform nothing can answer a box, so it is written to
// standard error and answered with its default button instead.
class WidgetPrompt : public IPrompt {
public:
    PromptAnswer ask(const PromptRequest& request) override;
};

} // namespace cf
