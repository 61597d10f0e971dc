// The wall clock and the local zone of the computer (TZ when set on POSIX).
#pragma once

#include <cstdint>

#include "common/local_date_time.h"

namespace dw::platform {

struct RealTime {
    int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
    long nanoseconds = 0;
};

RealTime realTimeNow();
// The local date and time at the UTC instant (whole seconds), with the
// offset then in force.
LocalDateTime localTimeAt(int64_t unixSeconds);

}  // namespace dw::platform
