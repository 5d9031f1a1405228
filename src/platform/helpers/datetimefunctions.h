#pragma once

#include "platform/helpers/datetimerecord.h"

#include <QDateTime>
#include <QString>

namespace cf {

// The family's date and time members. Local time always comes from cf::clock(), so tests can move "now".
// Records are normalised on the way out: the time of day lies in 0 .. 86400 and whole days move into Day.
class DateTimeFunctions {
public:
    // Time texts of FormatTime.
    enum TimeStyle {
        StyleHundredths = 1, // "hh:mm:ss.hh", two digits each: eleven characters below 100 hours
        StyleClock = 2,      // "hh:mm:ss", whole seconds cut: lengths in log lines and the time of day
        StyleCountdown = 22, // "mm:ss", or "h:mm:ss" from an hour on, whole seconds rounded up
    };

    static DateTimeFunctions& Instance();

    DateTimeRecord NowRecord() const;
    QDateTime NowDate() const;

    // The wall-clock fields of the date as given, without any time-zone conversion; an invalid date (a time
    // that could not be read) gives the not-set record, which compares as the zero date.
    DateTimeRecord FromDate(const QDateTime& date) const;
    // The record as a local date-time; invalid when the record is not set.
    QDateTime ToDate(const DateTimeRecord& record) const;

    DateTimeRecord MakeRecord(qint32 day, double seconds) const;
    DateTimeRecord MakeRecordFromParts(qint32 day, double seconds) const;

    // The record moved on by the seconds (backwards when negative), days rolled over.
    DateTimeRecord AddSeconds(double seconds, const DateTimeRecord& record) const;
    // From the record to now, and from now to the record, in seconds.
    double SecondsSince(const DateTimeRecord& record) const;
    double SecondsUntil(const DateTimeRecord& record) const;
    // first minus second, in seconds.
    double DifferenceSeconds(const DateTimeRecord& first, const DateTimeRecord& second) const;

    // A local record in universal time; a record that is not set stays as it is.
    DateTimeRecord ToUTC(const DateTimeRecord& local) const;
    // Makes a record fit to compare: mode 0 (the only one) carries a time of day outside 0 .. 86400 into the
    // day number, as the cart store may hand back such a pair.
    DateTimeRecord AdjustRecord(const DateTimeRecord& record, int mode = 0) const;

    // Seconds as a time text of one of the styles above; negative seconds show as zero. Any other style
    // number gives the clock style.
    QString FormatTime(double seconds, int style) const;

    // Pauses for the seconds. With a Qt event loop on this thread, events keep being handled meanwhile (the
    // check timer, window repaints); without one the thread just sleeps.
    void Wait(double seconds) const;

    DateTimeFunctions(const DateTimeFunctions&) = delete;
    DateTimeFunctions& operator=(const DateTimeFunctions&) = delete;

private:
    DateTimeFunctions() = default;
};

} // namespace cf
