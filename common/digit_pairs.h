// The two decimal digits of each number below 100, for writing numbers two
// digits at a time, and zero-padded decimal fields made with them.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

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

// `value` in decimal at `out`, zero-padded on the left to at least `width`
// digits; gives the end. Any width, any value.
inline char* putZeroPaddedAnyWidth(uint64_t value, int width, char* out) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;  // 24 hold any
    const int length = static_cast<int>(end - digits);
    for (int pad = length; pad < width; ++pad) *out++ = '0';
    std::memcpy(out, digits, static_cast<size_t>(length));
    return out + length;
}

// The same, inline for the two- and four-digit fields of dates, times and
// intervals.
[[gnu::always_inline]] inline char* putZeroPadded(uint64_t value, int width, char* out) {
    if (width == 2 && value < 100) {
        std::memcpy(out, kDigitPairs.data() + 2 * value, 2);
        return out + 2;
    }
    if (width == 4 && value < 10000) {
        std::memcpy(out, kDigitPairs.data() + 2 * (value / 100), 2);
        std::memcpy(out + 2, kDigitPairs.data() + 2 * (value % 100), 2);
        return out + 4;
    }
    return putZeroPaddedAnyWidth(value, width, out);
}

}  // namespace dw
