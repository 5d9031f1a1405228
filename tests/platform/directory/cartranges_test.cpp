/*
 * Checks the text form of cart ranges in both directions. A table of typed strings runs through
 * parseCartRanges, whose optional result keeps two outcomes apart: an empty list is a valid
 * reading, a missing value means the text was refused. A last test formats a list and parses it
 * back, so writer and reader have to agree.
 */
#include "platform/directory/cartranges.h"

#include <gtest/gtest.h>

using cf::CartRange;

namespace {

struct ParseCase {
    const char* text;
    bool valid;
    QList<CartRange> ranges;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class ParseCartRanges : public ::testing::TestWithParam<ParseCase> {};

} // namespace

TEST_P(ParseCartRanges, ReadsTheTypedForm) {
    const ParseCase& c = GetParam();
    const auto parsed = cf::parseCartRanges(QString::fromUtf8(c.text));
    // Stops the case on a mismatch, so the dereference below never meets an empty optional.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(*parsed, c.ranges) << c.text;
    }
}

// A lone number becomes a range with equal ends, and blank entries between commas are skipped; one
// bad entry refuses the text.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCartRanges,
                         ::testing::Values(ParseCase{"", true, {}}, ParseCase{" , ", true, {}},
                                           ParseCase{"1-999, 2000", true, {{1, 999}, {2000, 2000}}},
                                           ParseCase{" 7 ", true, {{7, 7}}},
                                           ParseCase{"1-99,,200-300", true, {{1, 99}, {200, 300}}},
                                           ParseCase{"5-3", false, {}}, ParseCase{"0-5", false, {}},
                                           ParseCase{"-5", false, {}}, ParseCase{"1-2-3", false, {}},
                                           ParseCase{"12a", false, {}}, ParseCase{"1-", false, {}},
                                           ParseCase{"99999999999", false, {}}),
                         [](const auto& info) {
                             return "Case" + std::to_string(info.index) +
                                    (info.param.valid ? "Read" : "Refused");
                         });

TEST(FormatCartRanges, IsReadBackAsWritten) {
    const QList<CartRange> ranges{{1, 999}, {2000, 2000}, {3000, 3999}};
    EXPECT_EQ(cf::formatCartRanges(ranges), "1-999, 2000, 3000-3999");
    EXPECT_EQ(cf::parseCartRanges(cf::formatCartRanges(ranges)), ranges);
}
