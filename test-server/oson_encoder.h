// Oracle's binary JSON image (OSON) of a JSON text, as a database sends the
// values of JSON columns: objects, arrays, strings, numbers (as Oracle
// NUMBERs), true, false and null.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace dw::testserver {

// Fails on text that is not JSON, field names longer than 255 bytes, or numbers
// that Oracle's NUMBER cannot hold.
Result<std::string> encodeOson(std::string_view jsonText);

}  // namespace dw::testserver
