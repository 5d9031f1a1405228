#pragma once

#include <map>
#include <optional>
#include <vector>

namespace cf {

// Which carts of 1..max hold nothing, kept as the runs of consecutive empty carts, so that the first empty
// cart from any point, and filling or clearing one cart, cost O(log runs) however large the store is.
class EmptyCartIndex {
public:
    EmptyCartIndex() = default;
    // occupied: the carts that hold something, in any order.
    EmptyCartIndex(int maxCart, const std::vector<int>& occupied);

    std::optional<int> firstEmptyFrom(int cart) const;
    bool isEmpty(int cart) const;
    void markOccupied(int cart);
    void markEmpty(int cart);

private:
    int mMax = 0;
    std::map<int, int> mRuns; // first cart of an empty run -> last cart of it
};

} // namespace cf
