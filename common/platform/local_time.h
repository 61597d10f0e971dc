// The wall clock and the local zone of the computer (TZ when set on POSIX).
#pragma once

#include <cstdint>

namespace dw::platform {

struct RealTime {
    int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
    long nanoseconds = 0;
};

struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int32_t offsetSeconds = 0;  // east of UTC
};

RealTime realTimeNow();
// The local date and time at the UTC instant, with the offset then in force.
CivilTime localTimeAt(int64_t unixSeconds);

}  // namespace dw::platform
