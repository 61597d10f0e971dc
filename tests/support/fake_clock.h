// A clock that stands still until a test moves it: sleeping moves it by the
// time slept, so a test drives the polling loop through days in milliseconds
// and an export run through an hour of fetching at once. Local time is the
// UTC instant plus a fixed offset (zero unless set), or a region's offset at
// that instant once a zone is set, daylight-saving changes included.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/clock.h"
#include "common/platform/zone_database.h"

namespace dw::testing {

class FakeClock final : public Clock {
public:
    // The UTC instant; with the default zero offset also the local wall-clock time.
    using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

    explicit FakeClock(Instant start = Instant(std::chrono::seconds(1'000'000'000))) : now_(start) {}

    // Sets the local time and zone offset the clock reads from now on.
    void setLocal(const LocalDateTime& t) {
        using namespace std::chrono;
        now_ = sys_days(year{t.year} / t.month / t.day) + hours(t.hour) + minutes(t.minute) +
               seconds(t.second) + nanoseconds(t.nanosecond) - seconds(t.offsetSeconds);
        offsetSeconds_ = t.offsetSeconds;
        zone_ = nullptr;
    }
    // Reads local time in `zone` from now on.
    void setZone(const platform::ZoneRules* zone) { zone_ = zone; }

    LocalDateTime localNow() override { return localOf(now_); }
    LocalDateTime localAt(int64_t unixSeconds) override {
        return localOf(Instant(std::chrono::seconds(unixSeconds)));
    }
    std::chrono::nanoseconds monotonicNow() override { return now_.time_since_epoch() + monotonicAhead_; }
    void sleepFor(std::chrono::nanoseconds duration) override {
        sleeps.push_back(duration);
        advance(duration);
    }

    // Moves both the wall clock and the monotonic time.
    void advance(std::chrono::nanoseconds by) { now_ += by; }
    // Moves the wall clock only (either way), as a clock set by hand does, or
    // a computer that slept.
    void jump(std::chrono::nanoseconds by) {
        now_ += by;
        monotonicAhead_ -= by;
    }
    // Moves the monotonic time only, as for time spent before the code under
    // test reads the wall clock again.
    void advanceMonotonic(std::chrono::nanoseconds by) { monotonicAhead_ += by; }
    Instant now() const { return now_; }

    std::vector<std::chrono::nanoseconds> sleeps;  // every sleep, in order

private:
    LocalDateTime localOf(Instant instant) const {
        using namespace std::chrono;
        const int32_t offset =
            zone_ ? platform::zoneOffsetAtUtc(*zone_, floor<seconds>(instant).time_since_epoch().count())
                  : offsetSeconds_;
        const Instant wall = instant + seconds(offset);
        const auto day = floor<days>(wall);
        const year_month_day date(day);
        const hh_mm_ss time(wall - day);
        LocalDateTime t;
        t.year = static_cast<int>(date.year());
        t.month = static_cast<int>(static_cast<unsigned>(date.month()));
        t.day = static_cast<int>(static_cast<unsigned>(date.day()));
        t.hour = static_cast<int>(time.hours().count());
        t.minute = static_cast<int>(time.minutes().count());
        t.second = static_cast<int>(time.seconds().count());
        t.nanosecond = time.subseconds().count();
        t.offsetSeconds = offset;
        return t;
    }

    Instant now_;
    int32_t offsetSeconds_ = 0;
    const platform::ZoneRules* zone_ = nullptr;
    std::chrono::nanoseconds monotonicAhead_{0};
};

// 2024-03-15 (a Friday) at the given local time.
inline FakeClock::Instant at(int hour, int minute, int second = 0, int dayOffset = 0) {
    using namespace std::chrono;
    return sys_days(year{2024} / March / 15) + days(dayOffset) + hours(hour) + minutes(minute) +
           seconds(second);
}

// A UTC instant.
inline FakeClock::Instant utc(int y, unsigned m, unsigned d, int hour, int minute, int second = 0) {
    using namespace std::chrono;
    return sys_days(year{y} / month{m} / day{d}) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace dw::testing
