#pragma once

#include <QLocale>
#include <QString>

namespace cf {

// The values of the system's default locale that the localisation module keeps. On this platform the
// default locale is the one the environment names (LC_ALL, LC_MESSAGES, LANG), as Qt reads it.
struct SystemLocaleInfo {
    // The international dialling code of the locale's country (44 for the United Kingdom); 0 when the
    // system's locale data does not know it.
    qint32 CountryCode = 0;
    QString CountryName;       // in English
    QString NativeCountryName; // in the locale's own language
    // The Windows ANSI code page that serves the locale's language, as decimal text: files written on a
    // station's Windows machine in that language use it.
    QString DefaultAnsiCodePage;
};

SystemLocaleInfo systemDefaultLocaleInfo();

// The Windows ANSI code page of a locale's language and script: "1252" for the western languages and
// for any language without a code page of its own.
QString windowsAnsiCodePage(const QLocale& locale);

} // namespace cf
