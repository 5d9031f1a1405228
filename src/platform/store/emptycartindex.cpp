/*
 * Tracks empty carts as sorted runs that neither overlap nor touch. The constructor builds them
 * from the gaps between occupied carts, lookups use upper_bound to find the run starting at or
 * before a cart, and the two mark calls split or join runs to keep that shape.
 */
#include "platform/store/emptycartindex.h"

#include <algorithm>

namespace cf {

EmptyCartIndex::EmptyCartIndex(int maxCart, const std::vector<int>& occupied) : mMax(maxCart) {
    std::vector<int> sorted = occupied;
    std::sort(sorted.begin(), sorted.end());
    // With mMax 10 and 3, 3, 7 occupied, the runs become 1-2, 4-6 and 8-10; the second 3 is below
    // next and skipped.
    int next = 1;
    for (int cart : sorted) {
        if (cart < next || cart > mMax) {
            continue;
        }
        if (cart > next) {
            mRuns.emplace(next, cart - 1);
        }
        next = cart + 1;
    }
    if (next <= mMax) {
        mRuns.emplace(next, mMax);
    }
}

std::optional<int> EmptyCartIndex::firstEmptyFrom(int cart) const {
    cart = std::max(cart, 1);
    auto after = mRuns.upper_bound(cart);
    if (after != mRuns.begin()) {
        auto run = std::prev(after);
        if (run->second >= cart) {
            return cart;
        }
    }
    if (after == mRuns.end()) {
        return std::nullopt;
    }
    return after->first;
}

bool EmptyCartIndex::isEmpty(int cart) const {
    // False for a cart below 1, as the search starts no lower than 1.
    return firstEmptyFrom(cart) == cart;
}

void EmptyCartIndex::markOccupied(int cart) {
    auto after = mRuns.upper_bound(cart);
    if (after == mRuns.begin()) {
        return;
    }
    auto run = std::prev(after);
    const int first = run->first;
    const int last = run->second;
    if (last < cart) {
        return;
    }
    // Occupying 5 in run 4-6 leaves 4-4 and 6-6.
    mRuns.erase(run);
    if (first < cart) {
        mRuns.emplace(first, cart - 1);
    }
    if (cart < last) {
        mRuns.emplace(cart + 1, last);
    }
}

void EmptyCartIndex::markEmpty(int cart) {
    if (cart < 1 || cart > mMax || isEmpty(cart)) {
        return;
    }
    int first = cart;
    int last = cart;
    auto after = mRuns.upper_bound(cart);
    if (after != mRuns.end() && after->first == cart + 1) {
        last = after->second;
        // erase returns the following run, so std::prev(after) below still finds the run before
        // cart.
        after = mRuns.erase(after);
    }
    if (after != mRuns.begin()) {
        auto before = std::prev(after);
        if (before->second == cart - 1) {
            first = before->first;
            mRuns.erase(before);
        }
    }
    mRuns.emplace(first, last);
}

} // namespace cf
