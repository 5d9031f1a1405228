/*
 * Pins down date records, which hold a day number and the seconds since midnight, and the sums,
 * conversions and texts made from them. Most checks feed fixed records to the shared instance and
 * compare the result. Where the answer depends on the present time or the local zone, a guard
 * object replaces the clock or the TZ variable for one test and puts things back when it goes out
 * of scope, so it must be created before the first call that relies on it.
 */
#include "platform/clock.h"
#include "platform/helpers/datetimefunctions.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <time.h>

using cf::DateTimeFunctions;
using cf::DateTimeRecord;

namespace {

DateTimeFunctions& times() {
    return DateTimeFunctions::Instance();
}

// Sets "now" for the life of the object.
class FakeNow {
public:
    explicit FakeNow(const QDateTime& now) : mClock(now) { cf::setClock(&mClock); }
    // Clears the clock instead of restoring an earlier one, so a second FakeNow inside the life of
    // a first would end both. It runs before mClock is destroyed, so the registered pointer does
    // not outlive its clock.
    ~FakeNow() { cf::setClock(nullptr); }
    // A copy would clear the clock on its own destruction while the first object is still in use.
    FakeNow(const FakeNow&) = delete;
    FakeNow& operator=(const FakeNow&) = delete;
    cf::FakeClock& clock() { return mClock; }

private:
    cf::FakeClock mClock;
};

// Runs with the local time zone given as a POSIX rule, so conversions do not depend on the machine.
class LocalZone {
public:
    // Both members are read before the body overwrites TZ. The C library takes up the new rule
    // through tzset.
    explicit LocalZone(const char* rule) : mPrevious(qgetenv("TZ")), mHad(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", rule);
        ::tzset();
    }
    ~LocalZone() {
        if (mHad)
            qputenv("TZ", mPrevious);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray mPrevious;
    // Tells an unset TZ from an empty one, since qgetenv gives an empty array for both.
    bool mHad;
};

} // namespace

// Day 0 is 30 December 1899. February 1900 has 28 days here, so day 60 is the 28th and day 61 is
// already 1 March.
TEST(DateTimeFunctions, DayNumbersCountAsOleDatesDo) {
    const struct {
        QDate date;
        qint32 day;
    } cases[] = {
        {QDate(1899, 12, 30), 0},   {QDate(1899, 12, 31), 1}, {QDate(1900, 1, 1), 2},
        {QDate(1900, 2, 28), 60},   {QDate(1900, 3, 1), 61},  {QDate(2000, 1, 1), 36526},
        {QDate(2026, 3, 5), 46086},
    };
    for (const auto& c : cases) {
        const DateTimeRecord record = times().FromDate(QDateTime(c.date, QTime(12, 0)));
        EXPECT_EQ(record.Day, c.day) << c.date.toString().toStdString();
        EXPECT_FLOAT_EQ(record.Seconds, 43200.f);
        if (c.day > 0) {
            EXPECT_EQ(times().ToDate(record), QDateTime(c.date, QTime(12, 0)));
        }
    }
    // Midnight of day 0 gives a record of zeros, the same as an empty one, so it counts as not
    // set; midnight of day 1 is a real date.
    EXPECT_FALSE(times().FromDate(QDateTime(QDate(1899, 12, 30), QTime(0, 0))).IsSet());
    EXPECT_TRUE(times().FromDate(QDateTime(QDate(1899, 12, 31), QTime(0, 0))).IsSet());
    EXPECT_FALSE(times().FromDate(QDateTime()).IsSet()) << "an unreadable time counts as the zero date";
    EXPECT_FALSE(times().ToDate(DateTimeRecord{}).isValid());
}

TEST(DateTimeFunctions, AddingSecondsRollsDaysOverBothWays) {
    const struct {
        DateTimeRecord from;
        double add;
        DateTimeRecord to;
    } cases[] = {
        {{45000, 86399.f}, 2, {45001, 1.f}},         {{45000, 1.f}, -2, {44999, 86399.f}},
        {{45000, 0.f}, 86400, {45001, 0.f}},         {{45000, 43200.f}, 3 * 86400.0 + 60, {45003, 43260.f}},
        {{45000, 86399.999f}, 0.0005, {45001, 0.f}},
    };
    // A float near 86400 moves in steps of 1/128 s, so the 86399.999f of the last case is already
    // stored as 86400; the result must still roll over to second 0 of the next day.
    for (const auto& c : cases) {
        const DateTimeRecord got = times().AddSeconds(c.add, c.from);
        EXPECT_EQ(got.Day, c.to.Day) << c.from.Day << " " << c.from.Seconds << " + " << c.add;
        // The tolerance is just above one float step of about 0.0078 s at the end of a day.
        EXPECT_NEAR(got.Seconds, c.to.Seconds, 0.01) << c.from.Day << " " << c.from.Seconds << " + " << c.add;
        EXPECT_GE(got.Seconds, 0.f);
        EXPECT_LT(got.Seconds, 86400.f);
    }
}

TEST(DateTimeFunctions, DifferencesAndAdjustmentAcrossMidnight) {
    // The second record is taken from the first: one day of 86400 s, plus 1, minus 86399, gives 2.
    EXPECT_DOUBLE_EQ(times().DifferenceSeconds({45001, 1.f}, {45000, 86399.f}), 2.0);
    EXPECT_DOUBLE_EQ(times().DifferenceSeconds({45000, 86399.f}, {45001, 1.f}), -2.0);
    EXPECT_EQ(times().AdjustRecord({100, 90000.f}, 0), (DateTimeRecord{101, 3600.f}));
    EXPECT_EQ(times().AdjustRecord({100, -10.f}, 0), (DateTimeRecord{99, 86390.f}));
    EXPECT_EQ(times().MakeRecord(45000, 86400.0 + 5), (DateTimeRecord{45001, 5.f}));
    EXPECT_EQ(times().MakeRecordFromParts(45000, 12.5), (DateTimeRecord{45000, 12.5f}));
}

TEST(DateTimeFunctions, NowAndIntervalsComeFromTheClock) {
    FakeNow now(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 50)));
    EXPECT_EQ(times().NowDate(), QDateTime(QDate(2026, 3, 5), QTime(23, 59, 50)));
    const DateTimeRecord lastCheck = times().NowRecord();
    EXPECT_EQ(lastCheck, (DateTimeRecord{46086, 86390.f}));

    now.clock().advanceMs(25'000); // past midnight
    EXPECT_NEAR(times().SecondsSince(lastCheck), 25.0, 0.01);
    // The clock now stands at 00:00:15 and the next check is due at 00:00:50, which leaves 35 s.
    // Style 22 rounds up, so any excess would show as 00:36.
    const DateTimeRecord next = times().AddSeconds(60, lastCheck);
    EXPECT_NEAR(times().SecondsUntil(next), 35.0, 0.01);
    EXPECT_EQ(times().FormatTime(times().SecondsUntil(next), 22), "00:35");
}

TEST(DateTimeFunctions, ToUTCFollowsTheLocalZoneAndItsSummerTime) {
    // In a POSIX rule the sign is reversed: CET-1 is one hour ahead of UTC, and CEST two. So 00:30
    // in January falls on the day before, and 12:00 in July becomes 10:00.
    LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const DateTimeRecord winter = times().FromDate(QDateTime(QDate(2026, 1, 15), QTime(0, 30)));
    EXPECT_EQ(times().ToUTC(winter), times().FromDate(QDateTime(QDate(2026, 1, 14), QTime(23, 30))));
    const DateTimeRecord summer = times().FromDate(QDateTime(QDate(2026, 7, 1), QTime(12, 0)));
    EXPECT_EQ(times().ToUTC(summer), times().FromDate(QDateTime(QDate(2026, 7, 1), QTime(10, 0))));
    EXPECT_FALSE(times().ToUTC(DateTimeRecord{}).IsSet());
}

// Style 1 rounds to hundredths and carries, so 59.999 becomes 00:01:00.00. Style 2 drops the
// fraction and lets hours pass 24: 90061 s is 25:01:01. Style 22 rounds up to whole seconds and
// shows hours only from 3600 s on. The unknown style 99 gives the same text as style 2.
TEST(DateTimeFunctions, FormatTimeStyles) {
    const struct {
        double seconds;
        int style;
        const char* text;
    } cases[] = {
        {0, 1, "00:00:00.00"},      {62.5, 1, "00:01:02.50"}, {3661.257, 1, "01:01:01.26"},
        {59.999, 1, "00:01:00.00"}, {-1, 1, "00:00:00.00"},   {86399.99, 1, "23:59:59.99"},
        {185.9, 2, "00:03:05"},     {86399, 2, "23:59:59"},   {90061, 2, "25:01:01"},
        {41.3, 22, "00:42"},        {0, 22, "00:00"},         {-5, 22, "00:00"},
        {59.5, 22, "01:00"},        {3600, 22, "1:00:00"},    {185.9, 99, "00:03:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(times().FormatTime(c.seconds, c.style), c.text) << c.seconds << " style " << c.style;
}

TEST(DateTimeFunctions, WaitKeepsTheEventLoopRunning) {
    bool fired = false;
    QTimer::singleShot(5, [&fired] { fired = true; });
    // Nothing else in the test handles events, so the 5 ms timer can fire only if the 50 ms wait
    // runs the event loop; a plain sleep would leave fired false.
    times().Wait(0.05);
    EXPECT_TRUE(fired);
}
