// The one white-space set shared by task-file trimming and CSV quoting:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000, decoded as UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace dw {

// Length in bytes of the white-space character that starts `text`, or 0 when
// `text` does not start with one (invalid UTF-8 never counts as white space).
size_t leadingWhitespaceLength(std::string_view text);

// Length in bytes of the white-space character that ends `text`, or 0.
size_t trailingWhitespaceLength(std::string_view text);

// `text` without white space at both ends.
std::string_view trimWhitespace(std::string_view text);

}  // namespace dw
