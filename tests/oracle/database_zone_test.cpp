// The database time zone read from the text DBTIMEZONE gives.
#include <gtest/gtest.h>

#include "database/oracle/oracle_connection.h"

namespace dw {
namespace {

// 2026-07-01T12:00:00Z: summer in the north.
constexpr int64_t kJuly2026 = 1782907200;
// 2026-01-15T12:00:00Z.
constexpr int64_t kJanuary2026 = 1768478400;

TEST(DatabaseZoneText, OffsetsNamesAndRegions) {
    struct Case {
        const char* text;
        int32_t summerOffset;
        int32_t winterOffset;
    };
    const Case cases[] = {
        {"+05:30", 19800, 19800},
        {"-03:00", -10800, -10800},
        {"+00:00", 0, 0},
        {" +05:45 ", 20700, 20700},
        {"UTC", 0, 0},
        {"GMT", 0, 0},
        {"Universal", 0, 0},
        {"ZULU", 0, 0},
        {"Europe/Berlin", 7200, 3600},
        {"America/Sao_Paulo", -10800, -10800},
        {"Asia/Kathmandu", 20700, 20700},
    };
    for (const Case& c : cases) {
        std::optional<TimeZone> zone = databaseZoneFromText(c.text);
        ASSERT_TRUE(zone) << c.text;
        EXPECT_EQ(zone->offsetAtUtc(kJuly2026), c.summerOffset) << c.text;
        EXPECT_EQ(zone->offsetAtUtc(kJanuary2026), c.winterOffset) << c.text;
    }
}

TEST(DatabaseZoneText, UnreadableTextsHaveNoZone) {
    for (const char* text : {"", "Mars/Olympus", "+25:00", "05:00", "Local", "+05:3x"}) {
        EXPECT_FALSE(databaseZoneFromText(text)) << text;
    }
}

}  // namespace
}  // namespace dw
