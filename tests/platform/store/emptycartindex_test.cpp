#include "platform/store/emptycartindex.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <set>

namespace cf::test {
namespace {

// The index against the obvious model (a set of filled carts walked one by one), through random fills and
// clears that split and merge runs at the ends, in the middle and at the edges of the range.
TEST(EmptyCartIndexTest, AgreesWithAWalkOverRandomFillsAndClears) {
    constexpr int kMax = 60;
    QRandomGenerator random(1234);
    std::set<int> filled{1, 2, 30, 60};
    EmptyCartIndex index(kMax, {60, 2, 30, 1, 0, 61});
    auto walk = [&](int from) -> std::optional<int> {
        for (int c = std::max(from, 1); c <= kMax; ++c) {
            if (!filled.count(c)) {
                return c;
            }
        }
        return std::nullopt;
    };
    for (int step = 0; step < 5000; ++step) {
        const int cart = random.bounded(1, kMax + 1);
        if (random.bounded(2) == 0) {
            filled.insert(cart);
            index.markOccupied(cart);
        } else {
            filled.erase(cart);
            index.markEmpty(cart);
        }
        for (int from = 0; from <= kMax + 1; ++from) {
            ASSERT_EQ(index.firstEmptyFrom(from), walk(from)) << "step " << step << " from " << from;
        }
    }
}

TEST(EmptyCartIndexTest, FullAndEmptyStores) {
    EmptyCartIndex empty(5, {});
    EXPECT_EQ(empty.firstEmptyFrom(1), 1);
    EXPECT_EQ(empty.firstEmptyFrom(5), 5);
    EXPECT_EQ(empty.firstEmptyFrom(6), std::nullopt);
    EmptyCartIndex full(3, {1, 2, 3});
    EXPECT_EQ(full.firstEmptyFrom(1), std::nullopt);
}

} // namespace
} // namespace cf::test
