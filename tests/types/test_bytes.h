// Helpers for writing wire bytes and expected values in tests.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/column_value.h"

namespace dw::test {

// "C1 02" -> the two bytes 0xC1 0x02 (spaces ignored).
inline std::string hexBytes(std::string_view hex) {
    std::string bytes;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int nibble = std::isdigit(static_cast<unsigned char>(c))
                               ? c - '0'
                               : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + nibble));
            high = -1;
        }
    }
    return bytes;
}

inline std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) hex.push_back(' ');
        hex.push_back(digits[static_cast<unsigned char>(bytes[i]) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(bytes[i]) & 15]);
    }
    return hex;
}

// A timestamp value from its fields; the offset is in seconds east of UTC.
inline TimestampValue ts(int32_t y, int mo, int d, int h, int mi, int s, uint32_t ns = 0,
                         int32_t offset = 0) {
    TimestampValue v;
    v.year = y;
    v.month = uint8_t(mo);
    v.day = uint8_t(d);
    v.hour = uint8_t(h);
    v.minute = uint8_t(mi);
    v.second = uint8_t(s);
    v.nanosecond = ns;
    v.offsetSeconds = offset;
    return v;
}

}  // namespace dw::test
