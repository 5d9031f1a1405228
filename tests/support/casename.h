#pragma once

#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace cf::test {

// A parameterised case's test name from readable text: its number, then the text's letters and digits with
// every other run of characters as one underscore. The number keeps two cases apart; the name stays the same
// from build to build, unlike the bytes gtest prints for a structure it cannot print.
inline std::string CaseName(std::size_t index, const QString& text) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            if (gap)
                name += '_';
            name += static_cast<char>(c.unicode());
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// The name generator of a suite whose cases are named by text(case).
template <typename Case, typename Text>
auto NamedBy(Text text) {
    return [text](const ::testing::TestParamInfo<Case>& info) {
        return CaseName(info.index, QString(text(info.param)));
    };
}

// The name generator of a suite whose cases print readably through a PrintTo of their own.
struct PrintedName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.index, QString::fromStdString(::testing::PrintToString(info.param)));
    }
};

} // namespace cf::test
