#include "runtime/localdates.h"

#include <QLocale>

namespace cf {

QString FormatShortDate(const QDate& date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString FormatShortDateTime(const QDateTime& when) {
    return FormatShortDate(when.date()) + QLatin1Char(' ') + when.time().toString(QStringLiteral("hh:mm:ss"));
}

QString FormatGeneralDate(const QDateTime& when) {
    const QTime time = when.time();
    if (time == QTime(0, 0))
        return FormatShortDate(when.date());
    // The locale's time format without a time-zone name, which a general date never shows.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return FormatShortDate(when.date()) + QLatin1Char(' ') +
           QLocale::system().toString(time, format.trimmed());
}

} // namespace cf
