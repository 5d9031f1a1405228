/*
 * Turns the text form of cart ranges into a list and back, and answers whether a cart falls in a
 * user's ranges. Parsing splits at commas, then at the hyphen, and one bad item rejects the whole
 * text. Ranges keep the order and overlaps they came with; nothing here sorts or merges them.
 */
#include "platform/directory/cartranges.h"

#include <QStringList>
#include <algorithm>

namespace cf {

namespace {

std::optional<int> parseCartNumber(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

std::optional<CartRange> parseItem(const QString& item) {
    const QStringList ends = item.split('-');
    if (ends.size() > 2)
        return std::nullopt;
    // A single number is both front and back of the split, so "2000" becomes 2000 to 2000. "5-"
    // leaves an empty end, which is not a number.
    const auto first = parseCartNumber(ends.front());
    const auto last = parseCartNumber(ends.back());
    if (!first || !last)
        return std::nullopt;
    const CartRange range{*first, *last};
    if (!range.isValid())
        return std::nullopt;
    return range;
}

} // namespace

std::optional<QList<CartRange>> parseCartRanges(const QString& text) {
    QList<CartRange> ranges;
    for (const QString& item : text.split(',')) {
        if (item.trimmed().isEmpty())
            continue;
        const auto range = parseItem(item);
        if (!range)
            return std::nullopt;
        ranges.append(*range);
    }
    return ranges;
}

QString formatCartRanges(const QList<CartRange>& ranges) {
    QStringList items;
    for (const CartRange& range : ranges) {
        items.append(range.first == range.last ? QString::number(range.first)
                                               : QStringLiteral("%1-%2").arg(range.first).arg(range.last));
    }
    return items.join(QStringLiteral(", "));
}

bool UserRights::CanEditCart(int cartNumber) const {
    return std::any_of(mRanges.begin(), mRanges.end(),
                       [cartNumber](const CartRange& range) { return range.contains(cartNumber); });
}

} // namespace cf
