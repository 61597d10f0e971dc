// The test server's scenario reader: arbitrary text as a scenario file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "test-server/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)dw::testserver::parseScenario(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
