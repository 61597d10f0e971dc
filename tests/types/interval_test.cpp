/*
 * Checks the wire forms of the two interval types by encoding fields, decoding the bytes and
 * comparing the text, with a few byte strings worked by hand to pin the layout itself. On the wire
 * each field carries its own sign through a bias: 80000000 for years, days and the fraction, 3C
 * (60) for the others. The decoder therefore has to derive one sign for the text from all the
 * fields.
 */
#include "database/types/interval.h"

#include <gtest/gtest.h>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;
using test::toHex;

TEST(Interval, YearToMonthTexts) {
    struct Case {
        bool negative;
        uint32_t years, months;
        const char* text;
    } cases[] = {
        {false, 1, 6, "+01-06"}, {true, 1, 6, "-01-06"},     {true, 0, 6, "-00-06"},
        {false, 123, 11, "+123-11"}, {false, 0, 0, "+00-00"}, {true, 0, 0, "+00-00"},
    };
    // A minus on zero is lost, since 0 and -0 give the same biased bytes. With minus 0 years 6
    // months, only the months byte holds the sign (60 - 6 = 54, hex 36).
    for (const auto& c : cases) {
        auto bytes = encodeIntervalYearToMonth(c.negative, c.years, c.months);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(decodeIntervalYearToMonth(*bytes).value(), c.text);
    }
    // Hand-worked: 1 year 6 months = 80000001 42; minus that = 7FFFFFFF 36.
    EXPECT_EQ(toHex(encodeIntervalYearToMonth(false, 1, 6).value()), "80 00 00 01 42");
    EXPECT_EQ(decodeIntervalYearToMonth(hexBytes("7F FF FF FF 36")).value(), "-01-06");
}

TEST(Interval, DayToSecondTexts) {
    struct Case {
        bool negative;
        uint32_t days, hours, minutes, seconds, nanos;
        const char* text;
    } cases[] = {
        {false, 1, 2, 3, 4, 500000000, "+01 02:03:04.500000"},
        {true, 0, 2, 0, 0, 0, "-00 02:00:00.000000"},
        {false, 0, 0, 0, 0, 0, "+00 00:00:00.000000"},
        {false, 100, 0, 0, 0, 999999999, "+100 00:00:00.999999"},
        {true, 0, 0, 0, 0, 999, "+00 00:00:00.000000"},  // -999 ns is zero microseconds
        {true, 0, 0, 0, 0, 1000, "-00 00:00:00.000001"},
        {true, 999999999, 23, 59, 59, 999999999, "-999999999 23:59:59.999999"},
    };
    // The text has microseconds, cut and not rounded: 999999999 ns gives .999999. The sign is
    // judged after the cut.
    for (const auto& c : cases) {
        auto bytes = encodeIntervalDayToSecond(c.negative, c.days, c.hours, c.minutes, c.seconds,
                                               c.nanos);
        ASSERT_TRUE(bytes.ok()) << c.text;
        EXPECT_EQ(decodeIntervalDayToSecond(*bytes).value(), c.text);
    }
    // Hand-worked: 1 day 2:03:04.5 = days 80000001, 3E 3F 40, fraction 80000000 + 1DCD6500.
    EXPECT_EQ(toHex(encodeIntervalDayToSecond(false, 1, 2, 3, 4, 500000000).value()),
              "80 00 00 01 3E 3F 40 9D CD 65 00");
}

// 3A is 58 - 60 = -2 hours and 3D is 61 - 60 = +1 minute; they are not summed to -01:59.
TEST(Interval, MixedSignsUseAbsoluteValues) {
    // Hours negative, minutes positive: not all fields >= 0, so "-" with magnitudes.
    EXPECT_EQ(decodeIntervalDayToSecond(hexBytes("80 00 00 00 3A 3D 3C 80 00 00 00")).value(),
              "-00 02:01:00.000000");
}

TEST(Interval, RejectsWrongLengthsAndFields) {
    // A year-month value takes five bytes and a day-second value eleven; both of these are one
    // byte short.
    EXPECT_FALSE(decodeIntervalYearToMonth(hexBytes("80 00 00 01")).ok());
    EXPECT_FALSE(decodeIntervalDayToSecond(hexBytes("80 00 00 01 3E 3F 40 9D CD 65")).ok());
    // Fields past their range are refused, not carried into the next unit: 12 months, 24 hours and
    // 1000000000 ns are each one too many.
    EXPECT_FALSE(encodeIntervalYearToMonth(false, 1, 12).ok());
    EXPECT_FALSE(encodeIntervalDayToSecond(false, 0, 24, 0, 0, 0).ok());
    EXPECT_FALSE(encodeIntervalDayToSecond(false, 0, 0, 0, 0, 1000000000).ok());
}

}  // namespace
}  // namespace dw
