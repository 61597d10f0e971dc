// Single UTF-8 characters: decoding, shared by white-space trimming and the
// zip writer's name-encoding flag, and encoding, for the character set
// converters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dw {

// Decodes the valid UTF-8 character at the start of `text` into `code` and
// returns its length in bytes; 0 when `text` does not start with one
// (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t decodeUtf8Char(std::string_view text, uint32_t& code);

// Appends `code` (a value up to U+10FFFF; a lone surrogate is written as its
// three bytes, as CESU-8 wants) to `out` in UTF-8.
void appendUtf8Char(std::string& out, char32_t code);

}  // namespace dw
