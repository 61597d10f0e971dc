/*
 * Any leading bytes are ignored when decoding, so both 01 01 and a single 01 give true.
 */
#include "database/types/boolean.h"

namespace dw {

Result<bool> decodeBoolean(std::string_view bytes) {
    if (bytes.empty()) return Error::protocol("invalid BOOLEAN");
    return bytes.back() == 1;
}

std::string encodeBoolean(bool value) {
    return value ? std::string("\x01\x01", 2) : std::string(1, '\0');
}

}  // namespace dw
