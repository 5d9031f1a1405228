/*
 * Checks the conversion between rich text and plain text in both directions: what RtfToPlainText
 * refuses, which words it keeps, and that PlainTextToRtf output reads back unchanged. A refusal is
 * an empty optional, so tests of accepted input call value().
 */
#include "dialogs/richtext.h"

#include <gtest/gtest.h>

namespace cf::test {
namespace {

TEST(RtfToPlainText, RefusesWhatIsNotRichText) {
    EXPECT_FALSE(RtfToPlainText("Plain log line\n").has_value());
    EXPECT_FALSE(RtfToPlainText("").has_value());
    EXPECT_FALSE(RtfToPlainText(" {\\rtf1 leading blank}").has_value());
}

TEST(RtfToPlainText, KeepsTheWordsAndDropsTablesAndFormatting) {
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Courier;}}"
                           "{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator Writer 1.0;}"
                           "{\\info{\\title Secret title}}\\viewkind4\\uc1\\pard\\f0\\fs20 "
                           "{\\b Version 1.2}\\par\n"
                           "\\tab Caf\\'e9 \\u8364? costs \\{braces\\} and a \\\\ back\\-slash\\line "
                           "next line\\emdash end{\\pict\\wmetafile8 0a0b0c}\\par\n"
                           "}";
    EXPECT_EQ(RtfToPlainText(rtf).value(),
              QString::fromUtf8("Version 1.2\n\tCaf\u00e9 \u20ac costs {braces} and a \\ backslash\nnext line"
                                "\u2014end\n"));
}

TEST(RtfToPlainText, SkipsTheStandInsAfterUnicodeCharactersAsUcSays) {
    EXPECT_EQ(RtfToPlainText("{\\rtf1\\uc2 a\\u20320\\'c4\\'e3b}").value(), QString::fromUtf8("a\u4f60b"));
    // Code units are signed 16-bit numbers: -3913 + 65536 = 61623, which is 0xF0B7.
    EXPECT_EQ(RtfToPlainText("{\\rtf1\\uc0 a\\u-3913 b}").value(),
              QString(QLatin1String("a")) + QChar(0xF0B7) + "b");
}

TEST(RtfToPlainText, ReadsDamagedInputUpToWhereItBreaks) {
    // Damage after a valid header must still give a text, even with a number too long for an
    // integer.
    for (const QByteArray& damaged :
         {QByteArray("{\\rtf1 text {\\b unclosed"), QByteArray("{\\rtf1 cut \\'e"),
          QByteArray("{\\rtf1 cut \\"), QByteArray("{\\rtf1 a}} after"),
          QByteArray("{\\rtf1 \\u99999999999999999999 x}")}) {
        const std::optional<QString> text = RtfToPlainText(damaged);
        ASSERT_TRUE(text.has_value()) << damaged.constData();
    }
    EXPECT_EQ(RtfToPlainText("{\\rtf1 text {\\b unclosed").value(), "text unclosed");
    EXPECT_EQ(RtfToPlainText("{\\rtf1 a}} after").value(), "a");
}

TEST(PlainTextToRtf, ComesBackWordForWord) {
    const QString text = QString::fromUtf8("First line {x} \\ y\n\tCaf\u00e9 \u20ac \u4f60\n\nlast");
    const QByteArray rtf = PlainTextToRtf(text);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // The cast matters where char is signed: a byte such as 0xE9 would be negative and pass.
    for (const char byte : rtf)
        EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
    EXPECT_EQ(RtfToPlainText(rtf).value(), text);
}

} // namespace
} // namespace cf::test
