#pragma once

#include "platform/directory/idirectory.h"

#include <QList>
#include <QString>
#include <optional>

namespace cf {

// An inclusive range of cart numbers; cart numbers start at 1.
struct CartRange {
    int first = 1;
    int last = 1;

    bool contains(int cartNumber) const { return cartNumber >= first && cartNumber <= last; }
    bool isValid() const { return first >= 1 && last >= first; }
    friend bool operator==(const CartRange&, const CartRange&) = default;
};

// Reads ranges written as "1-999, 2000, 3000-3999" (blanks and empty items ignored). Answers nothing when
// any item is not a number or a valid range; an empty text is an empty list (no carts).
std::optional<QList<CartRange>> parseCartRanges(const QString& text);
// The same form parseCartRanges reads.
QString formatCartRanges(const QList<CartRange>& ranges);

// Rights answered from a user's cart ranges.
class UserRights : public IUserRights {
public:
    explicit UserRights(QList<CartRange> ranges) : mRanges(std::move(ranges)) {}
    bool CanEditCart(int cartNumber) const override;
    const QList<CartRange>& ranges() const { return mRanges; }

private:
    QList<CartRange> mRanges;
};

} // namespace cf
