// SERVER LOCATION names and zone offsets: the zone lookup by IANA name and
// the offset texts that a server's time zone arrives as.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "database/types/time_zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)dw::TimeZone::resolve(text);
    (void)dw::parseUtcOffset(text);
    return 0;
}
