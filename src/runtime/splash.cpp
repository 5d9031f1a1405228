/*
 * Holds one replaceable factory, created on first use, and calls it afresh for each splash window
 * asked for.
 */
#include "runtime/splash.h"

namespace cf {

namespace {

SplashWindowFactory& factory() {
    static SplashWindowFactory installed;
    return installed;
}

} // namespace

void setSplashWindowFactory(SplashWindowFactory replacement) {
    factory() = std::move(replacement);
}

std::unique_ptr<ISplashWindow> LoadSplashWindow() {
    return factory() ? factory()() : nullptr;
}

} // namespace cf
