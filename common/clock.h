// The clock seam: local wall-clock time, a monotonic clock and sleeping.
// Tests replace it to drive the polling loop through a day in milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/local_date_time.h"

namespace dw {

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime localNow() = 0;
    // The local date and time at a UTC instant (whole seconds since 1970),
    // with the offset then in force: the zone's rules, daylight saving included.
    virtual LocalDateTime localAt(int64_t unixSeconds) = 0;
    virtual std::chrono::nanoseconds monotonicNow() = 0;
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

// The real clock of the machine.
Clock& systemClock();

// The UTC instant (whole seconds since 1970) a local reading stands for.
int64_t unixSeconds(const LocalDateTime& t);
// Days since 1970-01-01 of the reading's local date.
int64_t localDayNumber(const LocalDateTime& t);

// The four fixed local time texts, zero-padded on a 24-hour clock.
std::string hoursMinutes(const LocalDateTime& t);          // 05:07
std::string hoursMinutesSeconds(const LocalDateTime& t);   // 05:07:09
std::string compactDate(const LocalDateTime& t);           // 20240315
std::string compactDateTime(const LocalDateTime& t);       // 20240315_050709

}  // namespace dw
