// The time zone database behind TimeZone: the date library on Linux, the
// reader of the shipped zoneinfo folder on Windows. The same table holds for both.
#include "common/platform/zone_database.h"

#include <gtest/gtest.h>

namespace dw::platform {
namespace {

// 2024-03-31 and 2024-10-27 are the European clock changes of 2024 (01:00 UTC).
constexpr int64_t kSpringChangeUtc = 1711846800;
constexpr int64_t kAutumnChangeUtc = 1729990800;

int64_t wallClock(int64_t days, int hour, int minute) { return days * 86400 + hour * 3600 + minute * 60; }
constexpr int64_t kMarch31 = 19813;    // days since 1970-01-01
constexpr int64_t kOctober27 = 20023;

TEST(ZoneDatabase, OffsetsAroundClockChanges) {
    const ZoneRules* berlin = findZone("Europe/Berlin");
    ASSERT_NE(berlin, nullptr);
    struct Case {
        int64_t utc;
        int32_t offset;
    } cases[] = {
        {kSpringChangeUtc - 1, 3600}, {kSpringChangeUtc, 7200},
        {kAutumnChangeUtc - 1, 7200}, {kAutumnChangeUtc, 3600},
        {-2524521600, 3208},  // 1890: local mean time, before the first transition (1893)
        {4102444800, 3600},   // 2100-01-01, past the last listed transition
    };
    for (const Case& c : cases) EXPECT_EQ(zoneOffsetAtUtc(*berlin, c.utc), c.offset) << c.utc;
}

TEST(ZoneDatabase, WallClockInAGapOrOverlapTakesTheOffsetBeforeTheChange) {
    const ZoneRules* berlin = findZone("Europe/Berlin");
    ASSERT_NE(berlin, nullptr);
    struct Case {
        int64_t wall;
        int32_t offset;
    } cases[] = {
        {wallClock(kMarch31, 1, 59), 3600},   // before the gap
        {wallClock(kMarch31, 2, 30), 3600},   // in the gap 02:00-03:00
        {wallClock(kMarch31, 3, 0), 7200},    // after it
        {wallClock(kOctober27, 1, 59), 7200},
        {wallClock(kOctober27, 2, 30), 7200},  // in the overlap: the earlier offset
        {wallClock(kOctober27, 3, 0), 3600},
    };
    for (const Case& c : cases) EXPECT_EQ(zoneOffsetAtLocal(*berlin, c.wall), c.offset) << c.wall;
}

TEST(ZoneDatabase, LinksKeepTheirNameAndOtherNamesGiveNothing) {
    const ZoneRules* kolkata = findZone("Asia/Calcutta");
    ASSERT_NE(kolkata, nullptr);
    EXPECT_EQ(zoneName(*kolkata), "Asia/Calcutta");
    EXPECT_EQ(zoneOffsetAtUtc(*kolkata, kSpringChangeUtc), 19800);
    const ZoneRules* shanghai = findZone("Asia/Shanghai");
    ASSERT_NE(shanghai, nullptr);
    EXPECT_EQ(zoneName(*shanghai), "Asia/Shanghai");
    EXPECT_EQ(findZone("Asia/Shanghai"), shanghai);
    for (const char* name : {"", "Mars/Olympus", "../zoneinfo/UTC", "Europe//Berlin", "/Europe/Berlin",
                             "Europe/Berlin/", "Europe\\Berlin", "Europe/Berlin\n"}) {
        EXPECT_EQ(findZone(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace dw::platform
