/*
 * Checks the mapping from a locale to its Windows ANSI code page, a decimal string, and that the
 * system locale yields a code page that is not empty and a country code that is not negative.
 */
#include "platform/localeinfo.h"

#include <gtest/gtest.h>

namespace cf {
namespace {

TEST(WindowsAnsiCodePage, FollowsTheLanguageAndScript) {
    // Language alone does not decide: zh_CN gives 936 but zh_Hant_CN 950, and sr_Cyrl_RS gives
    // 1251 but sr_Latn_RS 1250.
    const QList<std::pair<const char*, const char*>> table{
        {"en_GB", "1252"},      {"fr_FR", "1252"}, {"C", "1252"},     {"ja_JP", "932"},
        {"zh_CN", "936"},       {"zh_TW", "950"},  {"zh_HK", "950"},  {"zh_Hant_CN", "950"},
        {"ko_KR", "949"},       {"pl_PL", "1250"}, {"ru_RU", "1251"}, {"sr_Cyrl_RS", "1251"},
        {"sr_Latn_RS", "1250"}, {"el_GR", "1253"}, {"tr_TR", "1254"}, {"he_IL", "1255"},
        {"ar_EG", "1256"},      {"lt_LT", "1257"}, {"th_TH", "874"},  {"vi_VN", "1258"},
    };
    for (const auto& [name, codePage] : table)
        EXPECT_EQ(windowsAnsiCodePage(QLocale(QString::fromLatin1(name))), codePage) << name;
}

TEST(SystemDefaultLocaleInfo, GivesACodePageAlways) {
    const SystemLocaleInfo info = systemDefaultLocaleInfo();
    EXPECT_FALSE(info.DefaultAnsiCodePage.isEmpty());
    EXPECT_GE(info.CountryCode, 0);
}

} // namespace
} // namespace cf
