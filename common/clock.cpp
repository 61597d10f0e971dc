/*
 * Reads the machine's wall and monotonic clocks through one shared object, and turns local
 * readings into UTC seconds, day numbers and fixed-width texts. The conversions use only the
 * reading passed in, offset included, and consult no clock or zone rules. unixSeconds builds on
 * localDayNumber, and the four texts share one formatting helper.
 */
#include "common/clock.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/platform/local_time.h"

namespace dw {
namespace {

class SystemClock final : public Clock {
public:
    LocalDateTime localNow() override {
        // One reading supplies both parts, so the nanoseconds belong to the same second that
        // localTimeAt converts.
        const platform::RealTime now = platform::realTimeNow();
        LocalDateTime t = platform::localTimeAt(now.seconds);
        t.nanosecond = now.nanoseconds;
        return t;
    }

    LocalDateTime localAt(int64_t unixSeconds) override {
        return platform::localTimeAt(unixSeconds);
    }

    std::chrono::nanoseconds monotonicNow() override {
        return std::chrono::steady_clock::now().time_since_epoch();
    }

    void sleepFor(std::chrono::nanoseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

std::string format(const char* pattern, int a, int b, int c = 0, int d = 0, int e = 0,
                   int f = 0) {
    char text[64];
    // Patterns with fewer fields leave the trailing zeros unread, which printf allows.
    std::snprintf(text, sizeof text, pattern, a, b, c, d, e, f);
    return text;
}

}  // namespace

int64_t localDayNumber(const LocalDateTime& t) {
    using namespace std::chrono;
    return sys_days(year{t.year} / t.month / t.day).time_since_epoch().count();
}

int64_t unixSeconds(const LocalDateTime& t) {
    // For 2024-03-15 05:07:09 at +08:00 the day is 19797, giving 1710460800 + 18429 - 28800 =
    // 1710450429.
    return localDayNumber(t) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - t.offsetSeconds;
}

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

std::string hoursMinutes(const LocalDateTime& t) {
    return format("%02d:%02d", t.hour, t.minute);
}

std::string hoursMinutesSeconds(const LocalDateTime& t) {
    return format("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

std::string compactDate(const LocalDateTime& t) {
    return format("%04d%02d%02d", t.year, t.month, t.day);
}

std::string compactDateTime(const LocalDateTime& t) {
    return format("%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
}

}  // namespace dw
