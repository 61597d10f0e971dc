// A clock that stands still until someone sleeps or a fake run takes time, so a
// test drives the polling loop through days in milliseconds.
#pragma once

#include <chrono>
#include <vector>

#include "common/clock.h"

namespace dw::testing {

class FakeClock final : public Clock {
public:
    using Instant = std::chrono::sys_seconds;  // the local wall-clock time, as if in UTC

    explicit FakeClock(Instant start) : now_(start) {}

    LocalDateTime localNow() override {
        using namespace std::chrono;
        const auto day = floor<days>(now_);
        const year_month_day date(day);
        const hh_mm_ss time(now_ - day);
        LocalDateTime t;
        t.year = static_cast<int>(date.year());
        t.month = static_cast<int>(static_cast<unsigned>(date.month()));
        t.day = static_cast<int>(static_cast<unsigned>(date.day()));
        t.hour = static_cast<int>(time.hours().count());
        t.minute = static_cast<int>(time.minutes().count());
        t.second = static_cast<int>(time.seconds().count());
        return t;
    }
    std::chrono::nanoseconds monotonicNow() override { return now_.time_since_epoch(); }
    void sleepFor(std::chrono::nanoseconds duration) override {
        sleeps.push_back(duration);
        advance(std::chrono::duration_cast<std::chrono::seconds>(duration));
    }

    void advance(std::chrono::seconds by) { now_ += by; }
    Instant now() const { return now_; }

    std::vector<std::chrono::nanoseconds> sleeps;

private:
    Instant now_;
};

// 2024-03-15 (a Friday) at the given local time.
inline FakeClock::Instant at(int hour, int minute, int second = 0, int dayOffset = 0) {
    using namespace std::chrono;
    return sys_days(year{2024} / March / 15) + days(dayOffset) + hours(hour) + minutes(minute) +
           seconds(second);
}

}  // namespace dw::testing
