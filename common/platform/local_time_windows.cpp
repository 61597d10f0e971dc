/*
 * Works in FILETIME ticks of 100 ns, shifted between the 1601 and 1970 epochs, and lets Windows
 * apply the zone rules.
 */
#include "common/platform/local_time.h"

#include <windows.h>

namespace dw::platform {

namespace {

// 100-nanosecond units between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

int64_t ticksOf(const FILETIME& time) {
    // Widened before the shift, which would overflow 32 bits; the low half is unsigned, so it adds
    // no sign bits.
    return (int64_t{static_cast<int64_t>(time.dwHighDateTime)} << 32) | time.dwLowDateTime;
}

}  // namespace

RealTime realTimeNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const int64_t ticks = ticksOf(now) - kEpochDifference;
    // For example, 15000000 ticks give 1 second and 5000000 * 100 = 500000000 nanoseconds.
    return RealTime{ticks / 10000000, static_cast<long>(ticks % 10000000) * 100};
}

LocalDateTime localTimeAt(int64_t unixSeconds) {
    // The zone Windows calls local, with its daylight-saving rules for that year.
    const int64_t ticks = unixSeconds * 10000000 + kEpochDifference;
    FILETIME utcFile{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    LocalDateTime t;
    // Instants before 1601 and failed conversions return the default date with offset 0.
    if (ticks < 0 || !FileTimeToSystemTime(&utcFile, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return t;
    }
    FILETIME localFile{};
    SystemTimeToFileTime(&local, &localFile);
    t.year = local.wYear;
    t.month = local.wMonth;
    t.day = local.wDay;
    t.hour = local.wHour;
    t.minute = local.wMinute;
    t.second = local.wSecond;
    // The local fields are turned back into ticks as if they were UTC, so the difference is the
    // offset: 14:00 local at 12:00 UTC gives 7200.
    t.offsetSeconds = static_cast<int32_t>((ticksOf(localFile) - ticksOf(utcFile)) / 10000000);
    return t;
}

}  // namespace dw::platform
