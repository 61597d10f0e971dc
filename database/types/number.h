// Oracle NUMBER: the variable-length base-100 wire form and its exact decimal text.
//
// Wire form: one exponent byte, then up to 20 base-100 digits. A positive value has
// the top bit of the exponent byte set and stores each digit plus 1; a negative value
// stores the exponent byte inverted, each digit as 101 minus the digit, and ends with
// the byte 102 when it has fewer than 20 digits. The single byte 0x80 is zero; the
// single byte 0x00 is negative infinity and the pair 0xFF 0x65 positive infinity.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace dw {

inline constexpr char kInvalidNumberText[] = "invalid NUMBER";

// The exact decimal text of a NUMBER: all digits, no exponent, "-" for negative values,
// "0" before the point of a value below 1, no trailing zeros after the point, "0" for
// zero, "Infinity" / "-Infinity" for the infinities. Malformed bytes (empty, too long,
// a digit out of range) give a protocol error with the text "invalid NUMBER".
Result<std::string> decodeNumber(std::string_view bytes);
// The same text into `text` (replacing what it held, keeping its storage).
Status decodeNumberInto(std::string_view bytes, std::string& text);

// Room enough for the text of any NUMBER (a sign, "0.", 128 zeros and 40
// digits, or 40 digits and 126 zeros), and 16 bytes for it to be made in
// blocks of 16.
inline constexpr size_t kNumberTextRoom = 200;
// The same text made in `room` (kNumberTextRoom bytes), which the view
// returned refers to.
Result<std::string_view> decodeNumberText(std::string_view bytes, char* room);

// The wire bytes (without a length prefix) of a decimal text such as "123.45", "-0.001",
// "1e20", "-2.5E-3", "Infinity" or "-Infinity". At most 40 significant digits and a
// decimal exponent in Oracle's range (-130..125); anything else is an error.
Result<std::string> encodeNumber(std::string_view decimalText);

}  // namespace dw
