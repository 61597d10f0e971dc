// The statement classifier: the SQL file's text, comments and all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "database/ttc/messages/execute_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)dw::ttc::classifyStatement(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
