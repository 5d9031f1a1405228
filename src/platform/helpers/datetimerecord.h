#pragma once

#include <QtGlobal>

namespace cf {

// A date-time as the family's date and time members pass it around: a whole-day number counted as OLE dates
// count them (day 0 is 30 December 1899, day 2 is 1 January 1900, no 29 February 1900) and the time of day in
// seconds since midnight. Seconds rather than a fraction of a day, because every caller adds, compares and
// formats seconds; single precision still resolves a few milliseconds at the end of a day.
struct DateTimeRecord {
    qint32 Day = 0;      // 0 or below: not set
    float Seconds = 0.f; // 0 <= Seconds < 86400 once normalised

    bool IsSet() const { return Day > 0; }
    friend bool operator==(const DateTimeRecord&, const DateTimeRecord&) = default;
};

} // namespace cf
