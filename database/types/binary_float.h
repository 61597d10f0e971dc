// BINARY_FLOAT and BINARY_DOUBLE: IEEE values in Oracle's sortable byte order.
//
// The big-endian IEEE bytes, with the sign bit set for values whose sign bit is clear
// and all bits inverted for values whose sign bit is set, so bytes sort like numbers.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace dw {

// 4 bytes to a float; any other length is a protocol error.
Result<float> decodeBinaryFloat(std::string_view bytes);
// 8 bytes to a double; any other length is a protocol error.
Result<double> decodeBinaryDouble(std::string_view bytes);

std::string encodeBinaryFloat(float value);    // 4 bytes
std::string encodeBinaryDouble(double value);  // 8 bytes

}  // namespace dw
