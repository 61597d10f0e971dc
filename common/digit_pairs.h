// The two decimal digits of each number below 100, for writing numbers two
// digits at a time.
#pragma once

#include <array>

namespace dw {

// "00" to "99", two characters each: the pair of n starts at 2 * n.
inline constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

}  // namespace dw
