/*
 * Holds the general helper to the number, text, time, colour and log rules its callers expect,
 * several of them modelled on Visual Basic. Most tests run a table of inputs through one method,
 * with the odd inputs beside the plain ones, and name the failing input in the message. The helper
 * is one shared instance, so what a test stores in it stays there for later tests of the same
 * process. Only the log tests touch the disk, and the one with a time stamp swaps in a fake clock
 * around its call.
 */
#include "platform/clock.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "support/temphome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <gtest/gtest.h>

using cf::GeneralFunctions;

namespace {

GeneralFunctions& general() {
    return GeneralFunctions::Instance();
}

} // namespace

// Blanks, tabs and line ends are skipped even between digits, so "\t9\n9" is 99. Reading stops at
// the first character that cannot continue the number: "1.2.3" gives 1.2, and an exponent without
// digits is left off, so "12e" is 12. Only a point is a decimal sign, which makes "1,5" a 1. Text
// without a number gives 0, and so does one too large for a double.
TEST(GeneralFunctions, ValReadsTheNumberAtTheStartAsVisualBasicDoes) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"123", 123}, {" 1 2 3 ", 123}, {"12.5abc", 12.5}, {"-3.25", -3.25},  {"+7", 7},   {"abc", 0},
        {"", 0},      {".5", 0.5},      {"1e3", 1000},     {"2.5E-1x", 0.25}, {"12e", 12}, {"0012-Title", 12},
        {"1,5", 1},   {"- 4", -4},      {"1.2.3", 1.2},    {"\t9\n9", 99},    {"-", 0},    {".", 0},
        {"5.", 5},    {"1e999", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(general().Val(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Ties go to the even digit: 2.5 to 2, but 3.5 to 4. The double nearest 2.675 lies slightly below
// the tie, yet the result must be 2.68: scaled to 267.5 it counts as a half and goes to the even
// 268.
TEST(GeneralFunctions, RoundHalfEvenSendsHalvesToTheEvenNeighbour) {
    const struct {
        double value;
        int places;
        double rounded;
    } cases[] = {
        {2.5, 0, 2},         {3.5, 0, 4},      {-2.5, 0, -2},       {-3.5, 0, -4},   {2.4999, 0, 2},
        {2.5001, 0, 3},      {0.125, 2, 0.12}, {0.135, 2, 0.14},    {1.005, 2, 1.0}, {2.675, 2, 2.68},
        {12.3456, 2, 12.35}, {0.0, 2, 0.0},    {184.995, 2, 185.0}, {50.5, 0, 50},   {51.5, 0, 52},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(general().RoundHalfEven(c.value, c.places), c.rounded) << c.value << " " << c.places;
}

// Positions count from 1, and 0 means that no delimiter was found. In "/PROFILE=Studio /X" the
// sign is at 9, so a caller goes on from 10 and gets Studio, with the blank at 16. A start of 0
// works like 1, and one beyond the end gives an empty field. Two delimiters in a row give an empty
// field between them.
TEST(GeneralFunctions, ExtractFieldGivesTheTextUpToTheNextDelimiterAndItsPosition) {
    const struct {
        const char* text;
        int start;
        const char* delimiter;
        const char* field;
        int position;
    } cases[] = {
        {"/PROFILE=Studio /X", 1, "=", "/PROFILE", 9},
        {"/PROFILE=Studio /X", 10, " ", "Studio", 16},
        {"/PROFILE=Studio", 10, " ", "Studio", 0}, // no delimiter: to the end
        {"lang-44", 6, "-", "44", 0},
        {"lang-44-x", 6, "-", "44", 8},
        {"0123 Jingle", 1, " ", "0123", 5},
        {"aXb", 1, "x", "a", 2}, // regardless of case
        {"a(b)", 2, "", "", 2},  // an empty delimiter is found at the start
        {"abc", 5, "-", "", 0},  // start beyond the end
        {"abc", 0, "-", "abc", 0},
        {"a--b", 2, "-", "", 2},
        {"", 1, "-", "", 0},
    };
    for (const auto& c : cases) {
        // No case expects -7, so a call that leaves the position unset fails.
        int position = -7;
        EXPECT_EQ(general().ExtractField(QString::fromUtf8(c.text), c.start, QString::fromUtf8(c.delimiter),
                                         position, true, true),
                  QString::fromUtf8(c.field))
            << c.text << " from " << c.start;
        EXPECT_EQ(position, c.position) << c.text << " from " << c.start;
    }
}

TEST(GeneralFunctions, ExtractFieldCanRefuseAFieldWithoutDelimiterAndCompareCase) {
    int position = 0;
    // With the last argument false, a text without the delimiter gives an empty field instead of
    // the whole rest.
    EXPECT_EQ(general().ExtractField("abc", 1, "-", position, true, false), "");
    // With the fifth argument false, case matters: the capital X at 2 is passed over and the x at
    // 4 ends the field.
    EXPECT_EQ(general().ExtractField("aXbx", 1, "x", position, false, true), "aXb");
    EXPECT_EQ(position, 4);
}

TEST(GeneralFunctions, SetParameterBuildsAndReplacesBlankSeparatedPairs) {
    QString parameters;
    general().SetParameter(parameters, "ItemCategory", "3", "=", false, " ");
    general().SetParameter(parameters, "ItemNumber", "0", "=", false, " ");
    general().SetParameter(parameters, "HDReference", "1234", "=", true, " ");
    EXPECT_EQ(parameters, "ItemCategory=3 ItemNumber=0 HDReference=1234");

    // Keys match regardless of case. The pair keeps its place in the list but takes the spelling
    // of the new key.
    general().SetParameter(parameters, "itemnumber", "9", "=", false, " ");
    EXPECT_EQ(parameters, "ItemCategory=3 itemnumber=9 HDReference=1234");

    // Quotes are added only where they are needed: the flag is also true for HDReference=1234
    // above, which stays bare because it has no blank.
    general().SetParameter(parameters, "Title", "two words", "=", true, " ");
    EXPECT_EQ(parameters, "ItemCategory=3 itemnumber=9 HDReference=1234 Title=\"two words\"");
    // A blank inside a quoted value does not split the pair when another key is replaced after it.
    general().SetParameter(parameters, "HDReference", "77", "=", true, " ");
    general().SetParameter(parameters, "Last", "1", "=", false, " ");
    EXPECT_EQ(parameters, "ItemCategory=3 itemnumber=9 HDReference=77 Title=\"two words\" Last=1");

    // A key that is only the end of another key is a different key.
    QString other = "XItem=1";
    // A plain search for "Item=" would hit inside XItem=1 and overwrite it, so the match has to
    // begin at the start of a pair.
    general().SetParameter(other, "Item", "2", "=", false, " ");
    EXPECT_EQ(other, "XItem=1 Item=2");
}

// There is no separate way back: the same call with the same second argument restores the text.
// The length does not change, and blanks, quotes and characters outside printable ASCII stay where
// and what they are.
TEST(GeneralFunctions, ScrambleTextIsItsOwnInverseAndStaysFitForASettingsFile) {
    const QString texts[] = {"",
                             "password",
                             "aaaaaaaa",
                             "P@ss w0rd!",
                             "x",
                             QString::fromUtf8("wörd\"'=;#"),
                             QString(200, QLatin1Char('~'))};
    for (const QString& text : texts) {
        const QString scrambled = general().ScrambleText(text, -1);
        EXPECT_EQ(general().ScrambleText(scrambled, -1), text) << text.toStdString();
        EXPECT_EQ(scrambled.size(), text.size());
        // Only printable characters other than blanks and quotes are moved, and only onto such characters.
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The codes 33 to 126 without the two quote characters. For such a character the check
            // only asks that the result is of the same kind, since a character may come out as
            // itself.
            const bool moved = text[i].unicode() > 32 && text[i].unicode() < 127 &&
                               text[i] != QLatin1Char('"') && text[i] != QLatin1Char('\'');
            if (moved)
                EXPECT_TRUE(scrambled[i].unicode() > 32 && scrambled[i].unicode() < 127 &&
                            scrambled[i] != QLatin1Char('"') && scrambled[i] != QLatin1Char('\''));
            else
                EXPECT_EQ(scrambled[i], text[i]);
        }
    }
    const QString hidden = general().ScrambleText("aaaaaaaa", -1);
    EXPECT_NE(hidden, "aaaaaaaa");
    // Equal letters must not all give the same result, so the change has to depend on the place in
    // the text.
    EXPECT_GT(QSet<QChar>(hidden.begin(), hidden.end()).size(), 1) << "repeated letters must not show";
}

TEST(GeneralFunctions, ClampBoundsAndTheLeastBoundWinsWhenTheyCross) {
    EXPECT_DOUBLE_EQ(general().Clamp(5, 0, 3), 3);
    EXPECT_DOUBLE_EQ(general().Clamp(-1, 0, 3), 0);
    EXPECT_DOUBLE_EQ(general().Clamp(2.5, 0, 3), 2.5);
    // The bounds cross here, 2 below and 0.5 above, and the lower one decides. The same holds for
    // a value that is not a number, which would slip through plain comparisons; it becomes the
    // lower bound.
    EXPECT_DOUBLE_EQ(general().Clamp(1, 2, 0.5), 2);
    EXPECT_DOUBLE_EQ(general().Clamp(std::nan(""), 0.1, 4), 0.1);
    EXPECT_EQ(general().ClampLong(101, 0, 100), 100);
    EXPECT_EQ(general().ClampLong(-5, 0, 100), 0);
    EXPECT_EQ(general().ClampLong(3, -1, -1), -1); // the selection after the last entry was removed
    EXPECT_EQ(general().Max(-3, 0), 0);
}

// Parts are weighed from the right, so "1:2" is one minute and two seconds, 62, and "12.5" is
// seconds alone. A mask that nobody filled in, and an empty text, count as 0.
TEST(GeneralFunctions, TimeTextToSecondsReadsMaskedTimeTexts) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"00:01:02.50", 62.5}, {"01:00:00.00", 3600}, {"1:2", 62},    {"", 0},
        {"__:__:__.__", 0},    {"00:00:07.25", 7.25}, {"12.5", 12.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(general().TimeTextToSeconds(c.text, 11), c.seconds, 1e-9) << c.text;
}

TEST(GeneralFunctions, OverrideTimesRoundTripThroughTheMaskedText) {
    auto& times = cf::DateTimeFunctions::Instance();
    // The values have at most two decimals, so the rounding to hundredths in style 1 loses
    // nothing. For example, 7322.42 becomes 02:02:02.42 and reads back as 7322.42.
    for (double s : {0.0, 0.01, 7.25, 59.99, 61.5, 3599.99, 7322.42}) {
        const QString text = times.FormatTime(general().BuildTime(0, 0, s), 1);
        // Two digits each for hours, minutes, seconds and hundredths plus three separators make 11
        // characters, the width of the masked text.
        EXPECT_EQ(text.size(), 11) << text.toStdString();
        EXPECT_NEAR(general().TimeTextToSeconds(text, 11), s, 1e-6) << text.toStdString();
    }
}

TEST(GeneralFunctions, DigitClassAndKeyFilter) {
    EXPECT_TRUE(general().IsCharInClass('0', 1));
    EXPECT_TRUE(general().IsCharInClass('9', 1));
    EXPECT_FALSE(general().IsCharInClass('a', 1));
    EXPECT_FALSE(general().IsCharInClass(QChar(0x0663), 1)); // an Arabic-Indic digit is no cart digit
    EXPECT_EQ(general().FilterKey('5', 1), '5');
    // A result of 0 means that the key is dropped; an accepted key comes back unchanged.
    EXPECT_EQ(general().FilterKey('a', 1), 0);
    EXPECT_EQ(general().FilterKey('-', 1), 0);
    EXPECT_EQ(general().FilterKey(8, 1), 8);   // backspace
    EXPECT_EQ(general().FilterKey(22, 1), 22); // paste
}

TEST(GeneralFunctions, PadTextPadsOnTheLeft) {
    EXPECT_EQ(general().PadText("42", 10, ' '), "        42");
    // A text longer than the width is returned whole, not cut: 11 characters stay 11.
    EXPECT_EQ(general().PadText("12345678901", 10, ' '), "12345678901");
}

TEST(GeneralFunctions, ColoursResolveSystemColoursAndSplitOleValues) {
    // A value with 80 in its top byte names a system colour by its low byte and is looked up. An
    // unknown number gives black, 0, the same as button text, so the result alone does not tell
    // them apart.
    EXPECT_EQ(general().OleColourToRGB(0x8000000F), general().RGB(0xF0, 0xF0, 0xF0)); // button face
    EXPECT_EQ(general().OleColourToRGB(0x80000012), 0u);                              // button text
    EXPECT_EQ(general().OleColourToRGB(0x80000005), 0xFFFFFFu);                       // window
    EXPECT_EQ(general().OleColourToRGB(0x80000018), general().RGB(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(general().OleColourToRGB(0x800000FF), 0u); // no such system colour
    EXPECT_EQ(general().OleColourToRGB(0x00332211), 0x00332211u);
    // Any other top byte is dropped, and the lower three are taken as the colour.
    EXPECT_EQ(general().OleColourToRGB(0x01332211), 0x00332211u);

    int red = 0, green = 0, blue = 0;
    // Red is in the lowest byte and blue in the highest of the three, the reverse of the usual web
    // notation: 0x332211 has red 0x11 and blue 0x33.
    general().SplitRGB(0x00332211, red, green, blue);
    EXPECT_EQ(red, 0x11);
    EXPECT_EQ(green, 0x22);
    EXPECT_EQ(blue, 0x33);
    EXPECT_EQ(general().RedOf(0x2B2B2B), 43);
    EXPECT_EQ(general().GreenOf(0x2B2B2B), 43);
    EXPECT_EQ(general().BlueOf(0x2B2B2B), 43);
    EXPECT_EQ(general().RGB(1, 2, 3), 0x030201u);
    // Parts outside 0 to 255 are limited, not cut to their low byte: 300 becomes 255 and -4
    // becomes 0.
    EXPECT_EQ(general().RGB(300, -4, 255), 0xFF00FFu);
}

TEST(GeneralFunctions, AppendLineToFileAddsOneUtf8LinePerCall) {
    cf::test::TempHome home;
    const QString file = home.file("log.txt");
    ASSERT_TRUE(general().AppendLineToFile(file, false, QString::fromUtf8("first Ä")));
    ASSERT_TRUE(general().AppendLineToFile(file, false, "second\r\nstill second"));
    // A line end inside the text would split the entry, so CR and LF each become a question mark,
    // and one call stays one line.
    EXPECT_EQ(cf::test::readFile(file), QByteArray("first \xC3\x84\nsecond??still second\n"));
    // The folder of the log is not created; the call reports false.
    EXPECT_FALSE(general().AppendLineToFile(home.file("missing/log.txt"), false, "x"));
}

TEST(GeneralFunctions, AppendLineToFileStampsWithTheLocalTime) {
    cf::test::TempHome home;
    cf::FakeClock fake(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    cf::setClock(&fake);
    // The result is stored, not asserted on the spot: a failing ASSERT would leave the test before
    // the clock is cleared, and the registered pointer would outlive the local fake.
    const bool written = general().AppendLineToFile(home.file("log.txt"), true, "GRP:1:Imported");
    cf::setClock(nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(cf::test::readFile(home.file("log.txt")), QByteArray("2026-03-05 14:07:09 GRP:1:Imported\n"));
}

TEST(GeneralFunctions, KnowsTheProgramAndKeepsWhatWasSet) {
    // The name is known even before this test calls SetApp.
    EXPECT_FALSE(general().App().EXEName.isEmpty());
    // Needs a running application object, since the pointer is followed without a check.
    general().SetApp(*QCoreApplication::instance());
    EXPECT_EQ(general().App().Path, QCoreApplication::applicationDirPath());
    EXPECT_EQ(general().App().EXEName, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());

    general().SetCommandLine("/SILENT /PROFILE=STUDIO ");
    // The text is kept as given, including the blank at the end.
    EXPECT_EQ(general().CommandLine(), "/SILENT /PROFILE=STUDIO ");
    general().TraceStep("Unloading splash");
    EXPECT_EQ(general().LastStep(), "Unloading splash");
}
