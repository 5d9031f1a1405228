/*
 * Gathers country and code-page details for the system's default locale from two sources. The
 * dialling code comes from the C library, while the names and the language and script that choose
 * the code page come from Qt. A missing dialling code leaves the other fields unaffected.
 */
#include "platform/localeinfo.h"

#include <clocale>
#include <langinfo.h>

namespace cf {

namespace {

// The dialling code comes from the C library's LC_TELEPHONE data of the environment's locale, the one
// source on this system that knows it; a locale that is not installed has none.
qint32 diallingCodeOfEnvironmentLocale() {
    // The empty name selects the locale from the environment. A separate locale object is used, so
    // the program's global locale stays untouched.
    locale_t telephone = newlocale(LC_TELEPHONE_MASK, "", locale_t{});
    if (telephone == locale_t{})
        return 0;
    // The text belongs to the locale object, so it is copied into a QString before freelocale
    // releases it.
    const QString prefix = QString::fromLocal8Bit(nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, telephone));
    freelocale(telephone);
    bool ok = false;
    const qint32 code = prefix.trimmed().toInt(&ok);
    // Empty or non-numeric text fails the conversion and gives 0, the same answer as a locale that
    // cannot be loaded.
    return ok && code > 0 ? code : 0;
}

bool isSimplifiedChinese(const QLocale& locale) {
    // An explicit Han script decides before the territory does: simplified script with Hong Kong
    // still gives 936. The territory matters only when the script is neither of the two.
    if (locale.script() == QLocale::SimplifiedHanScript)
        return true;
    if (locale.script() == QLocale::TraditionalHanScript)
        return false;
    const QLocale::Territory territory = locale.territory();
    return territory != QLocale::Taiwan && territory != QLocale::HongKong && territory != QLocale::Macao;
}

} // namespace

QString windowsAnsiCodePage(const QLocale& locale) {
    const bool cyrillic = locale.script() == QLocale::CyrillicScript;
    switch (locale.language()) {
    case QLocale::Japanese:
        return QStringLiteral("932");
    case QLocale::Chinese:
        return isSimplifiedChinese(locale) ? QStringLiteral("936") : QStringLiteral("950");
    case QLocale::Korean:
        return QStringLiteral("949");
    case QLocale::Thai:
        return QStringLiteral("874");
    case QLocale::Vietnamese:
        return QStringLiteral("1258");
    case QLocale::Czech:
    case QLocale::Polish:
    case QLocale::Slovak:
    case QLocale::Hungarian:
    case QLocale::Slovenian:
    case QLocale::Croatian:
    case QLocale::Romanian:
    case QLocale::Albanian:
        return QStringLiteral("1250");
    case QLocale::Bosnian:
    case QLocale::Serbian:
        // The language alone is not enough here: Serbian in Cyrillic gives 1251, in Latin script
        // 1250.
        return cyrillic ? QStringLiteral("1251") : QStringLiteral("1250");
    case QLocale::Russian:
    case QLocale::Ukrainian:
    case QLocale::Belarusian:
    case QLocale::Bulgarian:
    case QLocale::Macedonian:
    case QLocale::Kazakh:
    case QLocale::Kyrgyz:
    case QLocale::Tatar:
    case QLocale::Mongolian:
        return QStringLiteral("1251");
    case QLocale::Greek:
        return QStringLiteral("1253");
    case QLocale::Turkish:
        return QStringLiteral("1254");
    case QLocale::Azerbaijani:
    case QLocale::Uzbek:
        return cyrillic ? QStringLiteral("1251") : QStringLiteral("1254");
    case QLocale::Hebrew:
        return QStringLiteral("1255");
    case QLocale::Arabic:
    case QLocale::Persian:
    case QLocale::Urdu:
        return QStringLiteral("1256");
    case QLocale::Estonian:
    case QLocale::Latvian:
    case QLocale::Lithuanian:
        return QStringLiteral("1257");
    default:
        return QStringLiteral("1252");
    }
}

SystemLocaleInfo systemDefaultLocaleInfo() {
    const QLocale locale = QLocale::system();
    SystemLocaleInfo info;
    // This follows LC_TELEPHONE, so it can belong to another country than the names below when
    // that category is set separately.
    info.CountryCode = diallingCodeOfEnvironmentLocale();
    // The C locale names no country; Qt answers "World" for it, which is no country either.
    if (locale.territory() != QLocale::AnyTerritory && locale.territory() != QLocale::World) {
        info.CountryName = QLocale::territoryToString(locale.territory());
        info.NativeCountryName = locale.nativeTerritoryName();
    }
    info.DefaultAnsiCodePage = windowsAnsiCodePage(locale);
    return info;
}

} // namespace cf
