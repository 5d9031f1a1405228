#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Dates and times as the user's locale writes them, in the few shapes that the log, the history lists and the
// override tags show.

namespace cf {

// The locale's short date.
QString FormatShortDate(const QDate& date);
// The locale's short date, a blank, and the time as 24-hour "hh:mm:ss": the history lists' shape.
QString FormatShortDateTime(const QDateTime& when);
// The locale's short date and its time of day with seconds; the time is left out at midnight.
QString FormatGeneralDate(const QDateTime& when);

} // namespace cf
