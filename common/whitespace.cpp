/*
 * Recognises and strips white space at the ends of UTF-8 text, decoding one character at a time;
 * the result is a view into the caller's bytes.
 */
#include "common/whitespace.h"

#include <cstdint>

#include "common/utf8.h"

namespace dw {
namespace {

bool isWhitespace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

size_t leadingWhitespaceLength(std::string_view text) {
    uint32_t code = 0;
    size_t length = decodeUtf8Char(text, code);
    return length != 0 && isWhitespace(code) ? length : 0;
}

size_t trailingWhitespaceLength(std::string_view text) {
    // White-space characters are at most three bytes long.
    for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        std::string_view tail = text.substr(text.size() - length);
        uint32_t code = 0;
        // The decoded length must span the whole tail: for U+3000 (E3 80 80) the tails of one and
        // two bytes start with a continuation byte and fail, and the third matches.
        if (decodeUtf8Char(tail, code) == length) return isWhitespace(code) ? length : 0;
    }
    return 0;
}

std::string_view trimWhitespace(std::string_view text) {
    while (size_t n = leadingWhitespaceLength(text)) text.remove_prefix(n);
    while (size_t n = trailingWhitespaceLength(text)) text.remove_suffix(n);
    return text;
}

}  // namespace dw
