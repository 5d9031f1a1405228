#include "platform/ui/keepawake.h"

#include <gtest/gtest.h>

namespace cf::test {
namespace {

TEST(KeepAwake, WithoutASystemBusTheToolGoesOnWithoutTheLock) {
    // The bus connection is made once per process, on first use: this test's process never reaches one.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/cartfeeder-test-bus");
    KeepAwake keepAwake;
    EXPECT_FALSE(keepAwake.Acquire("Cartfeeder", "testing"));
    EXPECT_FALSE(keepAwake.IsHeld());
    EXPECT_EQ(keepAwake.LastError(), "no system bus");
}

} // namespace
} // namespace cf::test
