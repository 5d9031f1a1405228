/*
 * Checks how raw bytes become text: a byte order mark decides first, then valid UTF-8 is taken as
 * such, and anything else is read as Windows-1252. Paths get the last two choices for each part
 * separately.
 */
#include "platform/textcodec.h"

#include <gtest/gtest.h>

TEST(DecodeText, ChoosesTheEncodingFromTheBytes) {
    // Literals are split after a mark because a hex escape would swallow the following C, a and f
    // as digits. The UTF-16 case gives its length, 2 + 4 * 2 = 10, since it contains zero bytes.
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", "plain"},
        {"Caf\xC3\xA9", QString::fromUtf8("Café")},
        {"\xEF\xBB\xBF"
         "Caf\xC3\xA9",
         QString::fromUtf8("Café")},
        {"Caf\xE9", QString::fromUtf8("Café")},                // Windows-1252
        {"\x80 \x93q\x94 \x9F", QString::fromUtf8("€ “q” Ÿ")}, // the 0x80-0x9F range differs from Latin-1
        {"Caf\xC3", QString::fromUtf8("CafÃ")},                // UTF-8 cut short is not UTF-8
        {QByteArray("\xFF\xFE"
                    "C\0a\0f\0\xE9\0",
                    10),
         QString::fromUtf8("Café")}, // UTF-16 with its mark
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cf::decodeText(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST(DecodeText, UndefinedWindows1252BytesBecomeTheirControlCharacters) {
    EXPECT_EQ(cf::decodeWindows1252("\x81\x8D\x8F\x90\x9D"),
              QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"));
}

TEST(ShownPath, ReadsEachPartAsUtf8WhereItIsAndAsWindows1252WhereItIsNot) {
    // The second path mixes both encodings, so decoding it as a whole would garble its folder
    // name.
    const struct {
        QByteArray path;
        QString shown;
    } cases[] = {
        {"/in/13 Bad\xFF.wav", QString::fromUtf8("/in/13 Badÿ.wav")},
        {"/in/Caf\xC3\xA9/Caf\xE9 \x93live\x94.mp3", QString::fromUtf8("/in/Café/Café “live”.mp3")},
        {"/Old\xE9/inside.wav", QString::fromUtf8("/Oldé/inside.wav")},
        {"relative/plain.wav", "relative/plain.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cf::shownPath(c.path), c.shown) << c.path.toHex().toStdString();
}
