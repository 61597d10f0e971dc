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
