/*
 * Converts between Qt date-times and day-and-seconds records, shifts and compares records, formats
 * lengths of time and pauses the calling thread. Records worked out from numbers go through
 * normalised(), which moves whole days out of the seconds. The current time enters through
 * NowDate() alone, so NowRecord(), SecondsSince() and SecondsUntil() follow the same clock.
 * ToUTC() goes to a date-time and back to use Qt's time-zone rules. The shared object holds no
 * state, so its methods need no order of calls.
 */
#include "platform/helpers/datetimefunctions.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <thread>

namespace cf {

namespace {

constexpr double kSecondsPerDay = 86400.0;

QDate dayZero() {
    return QDate(1899, 12, 30);
}

// Floor rather than truncation makes negative seconds borrow from the day: day 10 with -30 seconds
// gives carry -1 and so day 9 with 86370 seconds. The sum is kept in double until the end, so that
// single precision rounds only once.
DateTimeRecord normalised(double day, double seconds) {
    const double carry = std::floor(seconds / kSecondsPerDay);
    double rest = seconds - carry * kSecondsPerDay;
    double wholeDay = day + carry;
    // A rest just below a whole day may round up to 86400 in single precision; that is the next midnight.
    if (static_cast<float>(rest) >= static_cast<float>(kSecondsPerDay)) {
        rest = 0.0;
        wholeDay += 1.0;
    }
    return {static_cast<qint32>(wholeDay), static_cast<float>(rest)};
}

QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

DateTimeFunctions& DateTimeFunctions::Instance() {
    static DateTimeFunctions instance;
    return instance;
}

DateTimeRecord DateTimeFunctions::NowRecord() const {
    return FromDate(NowDate());
}

QDateTime DateTimeFunctions::NowDate() const {
    return cf::clock().now();
}

DateTimeRecord DateTimeFunctions::FromDate(const QDateTime& date) const {
    if (!date.isValid())
        return {};
    return normalised(static_cast<double>(dayZero().daysTo(date.date())),
                      date.time().msecsSinceStartOfDay() / 1000.0);
}

QDateTime DateTimeFunctions::ToDate(const DateTimeRecord& record) const {
    if (!record.IsSet())
        return {};
    const DateTimeRecord r = AdjustRecord(record);
    // Rounded to whole milliseconds, because a single-precision second rarely holds a decimal
    // fraction exactly.
    const qint64 ms = std::llround(static_cast<double>(r.Seconds) * 1000.0);
    return QDateTime(dayZero().addDays(r.Day), QTime(0, 0)).addMSecs(ms);
}

DateTimeRecord DateTimeFunctions::MakeRecord(qint32 day, double seconds) const {
    return normalised(day, seconds);
}

DateTimeRecord DateTimeFunctions::MakeRecordFromParts(qint32 day, double seconds) const {
    return normalised(day, seconds);
}

DateTimeRecord DateTimeFunctions::AddSeconds(double seconds, const DateTimeRecord& record) const {
    return normalised(record.Day, static_cast<double>(record.Seconds) + seconds);
}

double DateTimeFunctions::SecondsSince(const DateTimeRecord& record) const {
    return DifferenceSeconds(NowRecord(), record);
}

double DateTimeFunctions::SecondsUntil(const DateTimeRecord& record) const {
    return DifferenceSeconds(record, NowRecord());
}

double DateTimeFunctions::DifferenceSeconds(const DateTimeRecord& first, const DateTimeRecord& second) const {
    // The day numbers are subtracted as doubles, so that two far-apart days cannot overflow 32
    // bits.
    return (static_cast<double>(first.Day) - second.Day) * kSecondsPerDay +
           (static_cast<double>(first.Seconds) - second.Seconds);
}

DateTimeRecord DateTimeFunctions::ToUTC(const DateTimeRecord& local) const {
    if (!local.IsSet())
        return local;
    const QDateTime universal = ToDate(local).toUTC();
    return FromDate(QDateTime(universal.date(), universal.time()));
}

DateTimeRecord DateTimeFunctions::AdjustRecord(const DateTimeRecord& record, int /*mode*/) const {
    return normalised(record.Day, record.Seconds);
}

QString DateTimeFunctions::FormatTime(double seconds, int style) const {
    if (!(seconds > 0.0)) // also NaN
        seconds = 0.0;
    if (style == StyleHundredths) {
        // Rounding comes before the split, so that a carry reaches every field: 59.996 gives 6000
        // hundredths and shows as 00:01:00.00, not as 60 seconds.
        const qint64 hundredths = std::llround(seconds * 100.0);
        const qint64 whole = hundredths / 100;
        return twoDigits(whole / 3600) + ':' + twoDigits(whole / 60 % 60) + ':' + twoDigits(whole % 60) +
               '.' + twoDigits(hundredths % 100);
    }
    if (style == StyleCountdown) {
        // Rounded up, so the countdown shows 00:00 only once the moment has come.
        const qint64 whole = static_cast<qint64>(std::ceil(seconds));
        // 59.2 seconds become 60 and show as 01:00; 3600 seconds show as 1:00:00.
        const QString minutesSeconds = twoDigits(whole / 60 % 60) + ':' + twoDigits(whole % 60);
        return whole >= 3600 ? QString::number(whole / 3600) + ':' + minutesSeconds : minutesSeconds;
    }
    const qint64 whole = static_cast<qint64>(std::floor(seconds));
    return twoDigits(whole / 3600) + ':' + twoDigits(whole / 60 % 60) + ':' + twoDigits(whole % 60);
}

void DateTimeFunctions::Wait(double seconds) const {
    // Zero, negative and NaN lengths all give 0 ms.
    const int ms = seconds > 0.0 ? static_cast<int>(std::lround(seconds * 1000.0)) : 0;
    QCoreApplication* app = QCoreApplication::instance();
    // The local loop runs only on the application object's thread. Handlers can run there before
    // Wait() returns, so a caller must expect its own state to change meanwhile.
    if (app && app->thread() == QThread::currentThread()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace cf
