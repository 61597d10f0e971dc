// Decoding of single UTF-8 characters, shared by white-space trimming and the
// zip writer's name-encoding flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dw {

// Decodes the valid UTF-8 character at the start of `text` into `code` and
// returns its length in bytes; 0 when `text` does not start with one
// (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t decodeUtf8Char(std::string_view text, uint32_t& code);

}  // namespace dw
