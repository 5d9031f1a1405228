/*
 * Checks the index or number behind HDItem's accessors, throwing std::out_of_range when it does
 * not exist, and derives the play length from the markers.
 */
#include "platform/store/hditem.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace cf {

namespace {

void requireFirstSegment(int index) {
    if (index != 1) {
        throw std::out_of_range("cart items have one segment; index " + std::to_string(index) +
                                " does not exist");
    }
}

} // namespace

HDItem::Segment& HDItem::segment(int index) {
    requireFirstSegment(index);
    return mSegment;
}

const HDItem::Segment& HDItem::segment(int index) const {
    requireFirstSegment(index);
    return mSegment;
}

float HDItem::PlayLength(int index) const {
    const Segment& s = segment(index);
    // A negative start counts as 0: markers -2 and 5 give 5, while 6 and 4 give 0.
    return std::max(0.0f, s.endMarker - std::max(0.0f, s.startMarker));
}

QString& HDItem::infoText(int number) {
    // as_const picks the const overload; without it this would call itself endlessly.
    return const_cast<QString&>(std::as_const(*this).infoText(number));
}

const QString& HDItem::infoText(int number) const {
    const std::array<const QString*, 13> texts{&InfoText1,  &InfoText2,  &InfoText3, &InfoText4, &InfoText5,
                                               &InfoText6,  &InfoText7,  &InfoText8, &InfoText9, &InfoText10,
                                               &InfoText11, &InfoText12, &InfoText13};
    // Must come before the cast below, which would turn number 0 into a huge index.
    if (number < 1 || number > 13) {
        throw std::out_of_range("info texts are numbered 1 to 13");
    }
    return *texts[static_cast<size_t>(number - 1)];
}

} // namespace cf
