#include "common/whitespace.h"

#include <cstdint>

namespace dw {
namespace {

bool isWhitespace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes one valid UTF-8 character at the start of `text`; 0 when invalid.
size_t decodeFirst(std::string_view text, uint32_t& code) {
    if (text.empty()) return 0;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t first = byte(0);
    if (first < 0x80) {
        code = first;
        return 1;
    }
    size_t length;
    uint32_t minimum;
    if ((first & 0xE0) == 0xC0) {
        length = 2, code = first & 0x1F, minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

size_t leadingWhitespaceLength(std::string_view text) {
    uint32_t code = 0;
    size_t length = decodeFirst(text, code);
    return length != 0 && isWhitespace(code) ? length : 0;
}

size_t trailingWhitespaceLength(std::string_view text) {
    // White-space characters are at most three bytes long.
    for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        std::string_view tail = text.substr(text.size() - length);
        uint32_t code = 0;
        if (decodeFirst(tail, code) == length) return isWhitespace(code) ? length : 0;
    }
    return 0;
}

std::string_view trimWhitespace(std::string_view text) {
    while (size_t n = leadingWhitespaceLength(text)) text.remove_prefix(n);
    while (size_t n = trailingWhitespaceLength(text)) text.remove_suffix(n);
    return text;
}

}  // namespace dw
