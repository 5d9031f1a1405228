#pragma once

#include <QtGlobal>

namespace cf {

// Window sizes of the family's forms are given in twips; at the 96 dots per inch that they were drawn for, a
// pixel is 15 twips. Every dialog converts through this one function so that sizes agree with each other.
constexpr int twipsToPixels(int twips) {
    return (twips + 7) / 15;
}

} // namespace cf
