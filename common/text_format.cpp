/*
 * Formats printf-style arguments into a string by measuring first and writing second; a failed or
 * empty result gives an empty string.
 */
#include "common/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace dw {

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The measuring pass consumes its list, so it gets a copy.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.resize(static_cast<size_t>(length));
    }
    va_end(arguments);
    return text;
}

}  // namespace dw
