// Helpers for writing wire bytes in tests.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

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

}  // namespace dw::test
