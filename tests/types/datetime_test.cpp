/*
 * Checks the byte forms of dates and timestamps. Seven date bytes hold the clock digits and four
 * more may hold nanoseconds; a zone form adds two bytes, either an hour and minute offset or a
 * region id. Values without a zone keep their digits and take their offset from the zone passed
 * in, while the zone form stores UTC and is shifted to local time on decoding. Zone names and
 * offset texts are tested at the end.
 */
#include "database/types/datetime.h"

#include <gtest/gtest.h>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;
using test::ts;
using test::toHex;

// An unknown name is reported and then replaced by UTC, so the caller gets a usable zone; ASSERT
// cannot be used in a function that returns a value.
TimeZone zoneNamed(const char* name) {
    auto zone = TimeZone::resolve(name);
    EXPECT_TRUE(zone.has_value()) << name;
    return zone.value_or(TimeZone::utc());
}

// 2024-03-15 10:00:00: century 20+100, year 24+100, month, day, hour+1, minute+1, second+1.
const char* const kDate20240315At10 = "78 7C 03 0F 0B 01 01";

TEST(DateTime, DateKeepsDigitsAndTakesServerZoneOffset) {
    const auto bytes = hexBytes(kDate20240315At10);
    EXPECT_EQ(decodeDate(bytes, TimeZone::fixedOffset(8 * 3600)).value(),
              ts(2024, 3, 15, 10, 0, 0, 0, 8 * 3600));
    EXPECT_EQ(decodeDate(bytes, TimeZone::utc()).value(), ts(2024, 3, 15, 10, 0, 0));
    // A region whose offset is zero at that time counts as UTC.
    EXPECT_EQ(decodeDate(bytes, zoneNamed("Europe/London")).value(), ts(2024, 3, 15, 10, 0, 0));
    EXPECT_EQ(decodeDate(hexBytes("78 7C 07 0F 0B 01 01"), zoneNamed("Europe/London")).value(),
              ts(2024, 7, 15, 10, 0, 0, 0, 3600));
}

TEST(DateTime, RegionOffsetAtWallClockIncludingGapAndOverlap) {
    const TimeZone newYork = zoneNamed("America/New_York");
    struct Case {
        TimestampValue wallClock;
        int32_t offset;
    } cases[] = {
        {ts(2024, 1, 15, 12, 0, 0), -5 * 3600},
        {ts(2024, 7, 15, 12, 0, 0), -4 * 3600},
        {ts(2024, 3, 10, 2, 30, 0), -5 * 3600},   // gap: offset before the change
        {ts(2024, 11, 3, 1, 30, 0), -4 * 3600},   // overlap: offset before the change
    };
    for (const auto& c : cases) {
        // Only the clock digits are encoded, so the offset in the result can come from nowhere but
        // the zone. 02:30 on 10 March does not exist in New York and 01:30 on 3 November happens
        // twice.
        auto bytes = encodeTimestamp(c.wallClock);
        ASSERT_TRUE(bytes.ok());
        TimestampValue expected = c.wallClock;
        expected.offsetSeconds = c.offset;
        EXPECT_EQ(decodeTimestamp(*bytes, newYork).value(), expected);
    }
}

TEST(DateTime, TimestampFractionAndCompressedForm) {
    // 500 ms = 0x1DCD6500 ns
    const auto full = hexBytes("78 7C 03 0F 06 08 0A 1D CD 65 00");
    EXPECT_EQ(decodeTimestamp(full, TimeZone::utc()).value(), ts(2024, 3, 15, 5, 7, 9, 500000000));
    EXPECT_EQ(toHex(encodeTimestamp(ts(2024, 3, 15, 5, 7, 9, 500000000)).value()),
              "78 7C 03 0F 06 08 0A 1D CD 65 00");
    // With true, a zero fraction is left out, leaving the seven date bytes.
    EXPECT_EQ(toHex(encodeTimestamp(ts(2024, 3, 15, 5, 7, 9), true).value()),
              "78 7C 03 0F 06 08 0A");
    EXPECT_EQ(decodeTimestamp(hexBytes("78 7C 03 0F 06 08 0A"), TimeZone::utc()).value(),
              ts(2024, 3, 15, 5, 7, 9));
    // Oracle's earliest date, a year before the Common Era: century 53, year 88.
    EXPECT_EQ(toHex(encodeDate(ts(-4712, 1, 1, 0, 0, 0)).value()), "35 58 01 01 01 01 01");
    // Before the Common Era both counts are taken from 100: 53 is 100 - 47 and 88 is 100 - 12,
    // which gives -4712.
    EXPECT_EQ(decodeDate(hexBytes("35 58 01 01 01 01 01"), TimeZone::utc()).value(),
              ts(-4712, 1, 1, 0, 0, 0));
    EXPECT_EQ(decodeDate(hexBytes("64 63 0C 1F 18 3C 3C"), TimeZone::utc()).value(),
              ts(-1, 12, 31, 23, 59, 59));
}

TEST(DateTime, TimestampWithTimeZoneShowsInstantInItsOwnZone) {
    // 2024-03-15 08:37:09.5 UTC stored with zone -03:30 (hours 20-3, minutes 60-30).
    const auto minus0330 = hexBytes("78 7C 03 0F 09 26 0A 1D CD 65 00 11 1E");
    EXPECT_EQ(decodeTimestampTz(minus0330).value(),
              ts(2024, 3, 15, 5, 7, 9, 500000000, -(3 * 3600 + 30 * 60)));
    // Encoding goes the other way: 05:07:09 plus 3:30 gives 08:37:09 UTC, and the zone bytes are
    // 20 - 3 = 17 and 60 - 30 = 30.
    EXPECT_EQ(toHex(encodeTimestampTz(ts(2024, 3, 15, 5, 7, 9, 500000000, -12600)).value()),
              toHex(minus0330));
    // 02:00 UTC at +08:00 arrives as 10:00+08:00; across midnight too.
    EXPECT_EQ(decodeTimestampTz(hexBytes("78 7C 03 0F 03 01 01 00 00 00 00 1C 3C")).value(),
              ts(2024, 3, 15, 10, 0, 0, 0, 8 * 3600));
    // 23:30 UTC plus eight hours is 07:30 on the next day.
    EXPECT_EQ(decodeTimestampTz(hexBytes("78 7C 03 0F 18 1F 01 00 00 00 00 1C 3C")).value(),
              ts(2024, 3, 16, 7, 30, 0, 0, 8 * 3600));
    // Zero offset is UTC.
    EXPECT_EQ(decodeTimestampTz(hexBytes("78 7C 03 0F 03 01 01 00 00 00 00 14 3C")).value(),
              ts(2024, 3, 15, 2, 0, 0));
    // A Julian-only leap day (accepted before 1583) is placed on the proleptic
    // Gregorian calendar, where it is 1 March, even when the offset keeps the day.
    EXPECT_EQ(decodeTimestampTz(hexBytes("73 64 02 1D 0D 01 01 00 00 00 00 15 3C")).value(),
              ts(1500, 3, 1, 13, 0, 0, 0, 3600));
    // Round trips where the offset moves the day, at month ends and near them.
    for (const TimestampValue& local : {ts(2024, 2, 29, 4, 0, 0, 0, 8 * 3600), ts(2023, 3, 1, 4, 0, 0, 0, 8 * 3600),
                                        ts(2024, 1, 28, 5, 0, 0, 0, 8 * 3600), ts(2024, 3, 1, 20, 0, 0, 0, -5 * 3600),
                                        ts(2024, 4, 30, 23, 0, 0, 7, -2 * 3600), ts(2024, 12, 31, 23, 0, 0, 0, -14 * 60)}) {
        // 2024-02-29 04:00 at +08:00, for instance, is stored as 28 February 20:00 UTC. With the
        // offset of -14 minutes the hour byte stays at 20, so the minute byte alone carries the
        // sign: 60 - 14 = 46.
        EXPECT_EQ(decodeTimestampTz(encodeTimestampTz(local).value()).value(), local);
    }
    // Round trip across a year boundary at a negative offset.
    const TimestampValue newYearEve = ts(2023, 12, 31, 22, 15, 0, 1, -5 * 3600);
    EXPECT_EQ(decodeTimestampTz(encodeTimestampTz(newYearEve).value()).value(), newYearEve);
}

TEST(DateTime, RegionIdIsPackedIntoTheZoneBytes) {
    // Region id 0x1234: flag plus the top 7 bits in byte 11, the low 6 bits << 2 in byte 12.
    auto bytes = encodeTimestampTzRegion(ts(2024, 3, 15, 2, 0, 0), 0x1234);
    ASSERT_TRUE(bytes.ok());
    // 0x1234 shifted right by 6 is 0x48, and the flag 0x80 makes it C8; the low bits 0x34 shifted
    // left by 2 are D0.
    EXPECT_EQ(toHex(bytes->substr(11)), "C8 D0");
    // Seven and six bits hold ids up to 0x1FFF, so 0x2000 does not fit.
    EXPECT_FALSE(encodeTimestampTzRegion(ts(2024, 3, 15, 2, 0, 0), 0x2000).ok());
}

TEST(DateTime, RegionFormShowsTheRegionsOffsetAtTheInstant) {
    constexpr int kBerlin = 383;
    constexpr int kNewYork = 100;
    constexpr int kKathmandu = 797;
    constexpr int kBrokenHill = 353;
    constexpr int kPst = 2151;  // a name Oracle knows but the IANA database does not
    struct Case {
        const char* what;
        int regionId;
        TimestampValue utc;
        TimestampValue shown;
    };
    // Each row gives the stored UTC time and the local time expected from it. The two overlap rows
    // both show 02:30 and differ in the offset alone. Ids that lead to no usable zone are shown in
    // UTC, not refused.
    const Case cases[] = {
        {"winter", kBerlin, ts(2024, 1, 15, 12, 0, 0), ts(2024, 1, 15, 13, 0, 0, 0, 3600)},
        {"summer", kBerlin, ts(2024, 7, 15, 12, 0, 0, 5), ts(2024, 7, 15, 14, 0, 0, 5, 7200)},
        {"last second before the gap", kBerlin, ts(2024, 3, 31, 0, 59, 59), ts(2024, 3, 31, 1, 59, 59, 0, 3600)},
        {"first second after the gap", kBerlin, ts(2024, 3, 31, 1, 0, 0), ts(2024, 3, 31, 3, 0, 0, 0, 7200)},
        {"overlap, first pass", kBerlin, ts(2024, 10, 27, 0, 30, 0), ts(2024, 10, 27, 2, 30, 0, 0, 7200)},
        {"overlap, second pass", kBerlin, ts(2024, 10, 27, 1, 30, 0), ts(2024, 10, 27, 2, 30, 0, 0, 3600)},
        {"west of UTC, across midnight", kNewYork, ts(2024, 3, 15, 2, 0, 0), ts(2024, 3, 14, 22, 0, 0, 0, -4 * 3600)},
        {"quarter-hour offset", kKathmandu, ts(2024, 3, 15, 0, 0, 0), ts(2024, 3, 15, 5, 45, 0, 0, 20700)},
        {"half-hour offset", kBrokenHill, ts(2024, 3, 15, 5, 7, 9), ts(2024, 3, 15, 15, 37, 9, 0, 37800)},
        // Local mean time +00:53:28 is shown in whole minutes, keeping the instant.
        {"offset with seconds", kBerlin, ts(1850, 1, 1, 0, 0, 0), ts(1850, 1, 1, 0, 53, 0, 0, 53 * 60)},
        {"id without a name", 0, ts(2024, 7, 15, 12, 0, 0), ts(2024, 7, 15, 12, 0, 0)},
        {"id beyond the table", 0x1234, ts(2024, 7, 15, 12, 0, 0), ts(2024, 7, 15, 12, 0, 0)},
        {"name unknown to the IANA database", kPst, ts(2024, 7, 15, 12, 0, 0), ts(2024, 7, 15, 12, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = encodeTimestampTzRegion(c.utc, c.regionId);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(decodeTimestampTz(*bytes).value(), c.shown);
        // SYSTIMESTAMP in region form: the region's offset at that instant.
        EXPECT_EQ(zoneOfTimestampTz(*bytes).value().offsetAtUtc(0), c.shown.offsetSeconds);
    }
}

TEST(DateTime, ZoneOfSystimestamp) {
    auto zone = zoneOfTimestampTz(hexBytes("78 7C 03 0F 03 01 01 00 00 00 00 0F 3C"));
    ASSERT_TRUE(zone.ok());
    // The last two bytes, 0F 3C, are 15 - 20 = -5 hours and 60 - 60 = 0 minutes.
    EXPECT_EQ(zone->offsetAtUtc(1700000000), -5 * 3600);
    EXPECT_EQ(zone->name(), "-05:00");
    EXPECT_FALSE(zoneOfTimestampTz(hexBytes("78 7C 03 0F 03 01 01")).ok());
}

TEST(DateTime, MalformedValuesFail) {
    // Hour, minute and second bytes are one above their value, so 19 hex is hour 24 and 3D is
    // minute or second 60. Century and year must not lie on opposite sides of 100: 4F C1 means -21
    // with +93, and 78 63 means 20 with -1.
    const std::pair<const char*, const char*> cases[] = {
        {"", "date: empty"},
        {"78 7C 03 0F 0B 01", "date: 6 bytes"},
        {"78 7C 0D 0F 0B 01 01", "month 13"},
        {"78 7C 00 0F 0B 01 01", "month 0"},
        {"78 7C 03 00 0B 01 01", "day 0"},
        {"78 7C 02 1E 0B 01 01", "February 30"},
        {"78 7B 02 1D 0B 01 01", "February 29 2023"},
        {"78 7C 03 0F 00 01 01", "hour byte 0"},
        {"78 7C 03 0F 19 01 01", "hour 24"},
        {"78 7C 03 0F 0B 3D 01", "minute 60"},
        {"78 7C 03 0F 0B 01 3D", "second 60"},
        {"64 64 01 01 01 01 01", "year 0"},
        {"FF FF 01 01 01 01 01", "year beyond 9999"},
        {"4F C1 01 01 01 01 01", "century of a BCE year with a CE year byte"},
        {"78 63 01 01 01 01 01", "CE century with a BCE year byte"},
    };
    for (const auto& [hex, what] : cases) {
        auto result = decodeDate(hexBytes(hex), TimeZone::utc());
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error().text, "abnormal data representation for date") << what;
    }
    // A DATE is exactly seven bytes; a full timestamp is refused although its first seven are
    // good.
    EXPECT_FALSE(decodeDate(hexBytes("78 7C 03 0F 06 08 0A 1D CD 65 00"), TimeZone::utc()).ok());
    // 3B 9A CA 00 is 1000000000, one more than the largest fraction.
    EXPECT_FALSE(
        decodeTimestamp(hexBytes("78 7C 03 0F 06 08 0A 3B 9A CA 00"), TimeZone::utc()).ok())
        << "a billion nanoseconds";
    EXPECT_FALSE(decodeTimestamp(hexBytes("78 7C 03 0F 06 08 0A 00"), TimeZone::utc()).ok());
    EXPECT_FALSE(decodeTimestampTz(hexBytes("78 7C 03 0F 06 08 0A 00 00 00 00")).ok());
    EXPECT_FALSE(decodeTimestampTz(hexBytes("78 7C 03 0F 06 08 0A 00 00 00 00 30 3C")).ok())
        << "zone hour +28";
    EXPECT_FALSE(decodeTimestampTz(hexBytes("78 7C 03 0F 06 08 0A 00 00 00 00 14 00")).ok())
        << "zone minute -60";
}

TEST(TimeZone, ResolvesNamesAndOffsets) {
    EXPECT_EQ(TimeZone::resolve("UTC")->offsetAtUtc(1700000000), 0);
    // Which zone Local stands for depends on the machine, so only its presence is checked.
    EXPECT_TRUE(TimeZone::resolve("Local").has_value());
    auto shanghai = TimeZone::resolve("Asia/Shanghai");
    ASSERT_TRUE(shanghai.has_value());
    EXPECT_TRUE(shanghai->isRegion());
    EXPECT_EQ(shanghai->name(), "Asia/Shanghai");
    EXPECT_EQ(shanghai->offsetAtUtc(1700000000), 8 * 3600);
    for (const char* bad : {"", "Mars/Olympus", "../../etc/passwd", "utc "}) {
        EXPECT_FALSE(TimeZone::resolve(bad).has_value()) << bad;
    }

    // The sign covers the whole offset, even when the hours are zero: -00:00:30 is -30 seconds. A
    // single hour digit and a seconds part are accepted.
    const std::pair<const char*, int32_t> offsets[] = {
        {"+08:00", 8 * 3600}, {"-05:30", -(5 * 3600 + 30 * 60)}, {"+00:00", 0},
        {"Z", 0},           {"+5:45", 5 * 3600 + 45 * 60}, {"-00:00:30", -30},
    };
    for (const auto& [text, seconds] : offsets) {
        auto zone = parseUtcOffset(text);
        ASSERT_TRUE(zone.has_value()) << text;
        EXPECT_EQ(zone->offsetAtUtc(0), seconds) << text;
    }
    // The sign, an hour and the minutes are required, hour 24 and minute 60 are out of range, and
    // no stray text may follow.
    for (const char* bad : {"", "08:00", "+08", "+24:00", "+08:60", "+08:00x", "+123:00", "+:00"}) {
        EXPECT_FALSE(parseUtcOffset(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace dw
