// The clock seam: local wall-clock time, a monotonic clock and sleeping.
// Tests replace it to drive the polling loop through a day in milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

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

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime localNow() = 0;
    virtual std::chrono::nanoseconds monotonicNow() = 0;
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

// The real clock of the machine.
Clock& systemClock();

// The four fixed local time texts, zero-padded on a 24-hour clock.
std::string hoursMinutes(const LocalDateTime& t);          // 05:07
std::string hoursMinutesSeconds(const LocalDateTime& t);   // 05:07:09
std::string compactDate(const LocalDateTime& t);           // 20240315
std::string compactDateTime(const LocalDateTime& t);       // 20240315_050709

}  // namespace dw
