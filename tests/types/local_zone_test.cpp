// "Local" is the zone the C library calls local, so it follows TZ like every
// other local time of the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "database/types/time_zone.h"
#include "tests/support/scoped_tz.h"

namespace dw {
namespace {

using testsupport::ScopedTz;

constexpr int64_t kJuly2026 = 1782907200;     // 2026-07-01T12:00:00Z
constexpr int64_t kJanuary2026 = 1768478400;  // 2026-01-15T12:00:00Z

TEST(LocalZone, FollowsTz) {
    struct Case {
        const char* tz;
        int32_t summer, winter;
    };
    const Case cases[] = {{"Asia/Kathmandu", 20700, 20700},
                          {":America/Sao_Paulo", -10800, -10800},
                          {"Europe/Berlin", 7200, 3600},
                          {"UTC", 0, 0},
                          {"XYZ-5:30", 19800, 19800}};  // a POSIX zone, no tz database name
    for (const Case& c : cases) {
        ScopedTz tz(c.tz);
        std::optional<TimeZone> local = TimeZone::resolve("Local");
        ASSERT_TRUE(local) << c.tz;
        EXPECT_EQ(local->offsetAtUtc(kJuly2026), c.summer) << c.tz;
        EXPECT_EQ(local->offsetAtUtc(kJanuary2026), c.winter) << c.tz;
        EXPECT_EQ(local->offsetAtLocal(2026, 7, 1, 12, 0, 0), c.summer) << c.tz;
        EXPECT_EQ(local->offsetAtLocal(2026, 1, 15, 12, 0, 0), c.winter) << c.tz;
    }
}

TEST(LocalZone, GapAndOverlapTakeTheOffsetBeforeTheChange) {
    ScopedTz tz("Europe/Berlin");
    std::optional<TimeZone> local = TimeZone::resolve("Local");
    std::optional<TimeZone> berlin = TimeZone::resolve("Europe/Berlin");
    ASSERT_TRUE(local && berlin);
    struct Case {
        unsigned month, day, hour, minute;
        int32_t offset;
    };
    const Case cases[] = {{3, 29, 2, 30, 3600},   // gap: 02:00-03:00 does not exist
                          {3, 29, 3, 0, 7200},    // first time after the gap
                          {3, 29, 1, 59, 3600},
                          {10, 25, 2, 30, 7200},  // overlap: 02:00-03:00 twice
                          {10, 25, 3, 0, 3600},
                          {3, 30, 0, 30, 7200}};  // the day after, past midnight
    for (const Case& c : cases) {
        EXPECT_EQ(local->offsetAtLocal(2026, c.month, c.day, c.hour, c.minute, 0), c.offset)
            << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
        EXPECT_EQ(local->offsetAtLocal(2026, c.month, c.day, c.hour, c.minute, 0),
                  berlin->offsetAtLocal(2026, c.month, c.day, c.hour, c.minute, 0));
    }
}

}  // namespace
}  // namespace dw
