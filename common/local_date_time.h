// A local date and time with the zone's offset at that instant.
#pragma once

#include <cstdint>

namespace dw {

struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int64_t nanosecond = 0;
    int32_t offsetSeconds = 0;  // the local zone's offset from UTC at that instant
};

}  // namespace dw
