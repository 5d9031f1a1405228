/*
 * Checks how the store turns typed text into a cart number and works with the result: normalising
 * it, judging its validity, stepping to the next cart, testing a range and measuring progress
 * through one. The tests use the store their fixture holds, with the default maximum of 99999,
 * until the last one reopens it with a smaller maximum. An empty answer stands for "no such cart".
 */
#include "storetestsupport.h"

namespace cf::test {
namespace {

using CartReferenceTest = StoreTest;

TEST_F(CartReferenceTest, NormalisesAcceptedFormsAndRefusesTheRest) {
    const struct {
        const char* text;
        const char* normalised; // "" = invalid
    } cases[] = {
        {" 007", "7"}, {"", "1"},   {"   ", "1"}, {"1", "1"},  {"99999", "99999"},     {"0099999", "99999"},
        {"42 ", "42"}, {"abc", ""}, {"0", ""},    {"000", ""}, {"100000", ""},         {"-5", ""},
        {"+5", ""},    {"1 2", ""}, {"5a", ""},   {"1.0", ""}, {"99999999999999", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(store->NormaliseCartReference(c.text), QString(c.normalised));
        // Validity follows the same rules, except that an empty text is no cart at all.
        const bool valid = QString(c.normalised).size() > 0 && !QString(c.text).trimmed().isEmpty();
        EXPECT_EQ(store->IsValidCart(c.text), valid);
    }
}

TEST_F(CartReferenceTest, NextCartAfterTheLastIsEmpty) {
    EXPECT_EQ(store->NextCartReference("1"), "2");
    // The leading zeros go before one is added: 0099998 is read as 99998, so the answer is a plain
    // 99999.
    EXPECT_EQ(store->NextCartReference("0099998"), "99999");
    EXPECT_EQ(store->NextCartReference("99999"), "");
    EXPECT_EQ(store->NextCartReference("abc"), "");
    EXPECT_EQ(store->MaxCartReference(0), "99999");
}

TEST_F(CartReferenceTest, RangeMembershipAndProgress) {
    EXPECT_TRUE(store->IsCartInRange("10", "10", "19"));
    // Both ends belong to the range, and texts are compared as numbers: 019 is 19, the last cart
    // in it.
    EXPECT_TRUE(store->IsCartInRange("019", "10", "19"));
    EXPECT_FALSE(store->IsCartInRange("20", "10", "19"));
    EXPECT_FALSE(store->IsCartInRange("9", "10", "19"));
    EXPECT_FALSE(store->IsCartInRange("", "10", "19"));
    EXPECT_FALSE(store->IsCartInRange("15", "x", "19"));
    // A start above the end makes an empty range, which is how the group editor tells the order.
    EXPECT_FALSE(store->IsCartInRange("20", store->NormaliseCartReference(""), "10"));

    EXPECT_FLOAT_EQ(store->RangeProgress("10", "10", "19"), 0.0f);
    // Progress counts the carts before this one: 10 to 19 is ten carts, five come before 15, hence
    // 50. The last cart therefore gives 90, not 100.
    EXPECT_FLOAT_EQ(store->RangeProgress("15", "10", "19"), 50.0f);
    EXPECT_FLOAT_EQ(store->RangeProgress("19", "10", "19"), 90.0f);
    EXPECT_FLOAT_EQ(store->RangeProgress("x", "10", "19"), 0.0f);
}

TEST_F(CartReferenceTest, MaximumIsConfigurable) {
    TrackvaultStore::Options options;
    options.maxCart = 500;
    open(options);
    EXPECT_EQ(store->MaxCartReference(), "500");
    EXPECT_TRUE(store->IsValidCart("500"));
    EXPECT_FALSE(store->IsValidCart("501"));
    EXPECT_EQ(store->NextCartReference("500"), "");
}

} // namespace
} // namespace cf::test
