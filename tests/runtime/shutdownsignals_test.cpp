/*
 * Raises real stop signals in the test process and checks that an installed ShutdownSignals object
 * reports each by its number.
 */
#include "runtime/shutdownsignals.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

TEST(ShutdownSignals, EachStopSignalArrivesOnTheEventLoop) {
    ShutdownSignals stops;
    ASSERT_TRUE(stops.IsInstalled());
    QSignalSpy spy(&stops, &ShutdownSignals::ShutdownRequested);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(number), 0);
        // wait() runs the event loop for up to two seconds; without it the signal would not be
        // delivered.
        ASSERT_TRUE(spy.wait(2000)) << ShutdownSignals::SignalName(number).toStdString();
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), number);
    }
}

TEST(ShutdownSignals, OnlyOneInstanceHandlesTheSignals) {
    ShutdownSignals first;
    ShutdownSignals second;
    EXPECT_TRUE(first.IsInstalled());
    // The first object is still alive here and keeps the handling.
    EXPECT_FALSE(second.IsInstalled());
}

TEST(ShutdownSignals, NamesTheSignals) {
    EXPECT_EQ(ShutdownSignals::SignalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(ShutdownSignals::SignalName(SIGINT), "SIGINT");
    EXPECT_EQ(ShutdownSignals::SignalName(SIGHUP), "SIGHUP");
}

} // namespace
} // namespace cf::test
