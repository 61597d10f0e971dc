// Reads arbitrary bytes as the server's network services answer: every input
// ends in an answer or a protocol error, never a read past the end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "database/net/network_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto answer = dw::net::parseNetworkServicesAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
    if (answer && answer->chosenAuthService.size() > size) __builtin_trap();
    return 0;
}
