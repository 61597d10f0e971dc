// Feeds arbitrary bytes to the connection string reader: it must answer with
// settings or an error, never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "database/connstr/connection_string_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dw::ProcessEnvironment environment;
    environment.userVariable = "fuzz";
    environment.accountName = "fuzz";
    environment.computerName = "host";
    environment.executablePath = "/usr/bin/dumpwell";
    environment.processId = 42;
    std::string_view dsn(reinterpret_cast<const char*>(data), size);
    (void)dw::readConnectionString(dsn, environment);
    return 0;
}
