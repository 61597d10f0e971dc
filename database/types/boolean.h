// Oracle BOOLEAN: true is sent as the bytes 01 01, false as 00; the last byte decides.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace dw {

// True when the last byte is 1. Zero bytes are a protocol error (a null value never
// reaches a decoder).
Result<bool> decodeBoolean(std::string_view bytes);
std::string encodeBoolean(bool value);

}  // namespace dw
