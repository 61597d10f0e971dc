/*
 * Reads the system's real-time clock and leaves the zone rules to the C library's localtime_r.
 */
#include "common/platform/local_time.h"

#include <ctime>

namespace dw::platform {

RealTime realTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return RealTime{now.tv_sec, now.tv_nsec};
}

LocalDateTime localTimeAt(int64_t unixSeconds) {
    const std::time_t instant = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    LocalDateTime t;
    // For an instant it cannot represent, the result is the default, 1970-01-01 00:00:00 with
    // offset 0.
    if (localtime_r(&instant, &local) == nullptr) return t;
    // tm counts years from 1900 and months from 0.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.offsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
    return t;
}

}  // namespace dw::platform
