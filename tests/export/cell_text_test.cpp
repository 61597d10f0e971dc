/*
 * Pins the exact text that column values turn into on export. Most tests go through a small helper
 * that calls cellText and unwraps its result, so a table row needs just a value and the expected
 * string. The number and timestamp tables sit on the borders where the form changes, such as plain
 * digits against an exponent, or Z against a numeric offset. The last test calls the functions
 * directly, because it wants the failure itself and the state of the caller's buffer after it.
 */
#include "export/cell_text.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace dw {
namespace {

// A failed result is reported here and turned into a marker string, so the caller's comparison
// also fails and the remaining cases of a table still run. The error is read just on failure,
// since the macro evaluates the streamed part only then.
std::string text(const ColumnValue& value) {
    auto result = cellText(value);
    EXPECT_TRUE(result.ok()) << result.error().text;
    return result ? result.value() : std::string("<failed>");
}

TEST(CellText, SimpleKinds) {
    EXPECT_EQ(text(NullValue{}), "");
    EXPECT_EQ(text(TextValue{""}), "");
    EXPECT_EQ(text(TextValue{"中文, \"x\""}), "中文, \"x\"");
    // The length is given because the bytes start with a zero, at which a plain C string would
    // end.
    EXPECT_EQ(text(BytesValue{std::string("\0\xFF,", 3)}), std::string("\0\xFF,", 3));
    EXPECT_EQ(text(true), "true");
    EXPECT_EQ(text(false), "false");
}

TEST(CellText, IntegersAtTheirLimits) {
    EXPECT_EQ(text(int64_t{0}), "0");
    EXPECT_EQ(text(int64_t{-42}), "-42");
    EXPECT_EQ(text(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(text(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(text(uint64_t{0}), "0");
    EXPECT_EQ(text(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
}

TEST(CellText, DoublesInShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    // The plain form holds from 0.0001 up to below 1000000: 999999 stays as it is, while 1000000
    // becomes 1e+06 and 0.00001 becomes 1e-05. The digits are the fewest that read back as the
    // same double, hence the long 0.30000000000000004 for 0.1 + 0.2.
    const Case cases[] = {
        {1, "1"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123456, "123456"},
        {999999, "999999"},
        {1000000, "1e+06"},
        {1234567, "1.234567e+06"},
        {1234567.5, "1.2345675e+06"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1e-05"},
        {-0.000015, "-1.5e-05"},
        {1.5e300, "1.5e+300"},
        {1e100, "1e+100"},
        {120, "120"},
        {100.25, "100.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.value), c.text) << "value " << c.value;
}

// A float must be formatted as a float. Widened to double first, 0.1f would come out as
// 0.10000000149011612 instead of 0.1.
TEST(CellText, FloatsAtSinglePrecision) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, "0.1"},
        {1.0f / 3, "0.33333334"},
        {16777216.0f, "1.6777216e+07"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {-0.0f, "-0"},
        {std::numeric_limits<float>::infinity(), "+Inf"},
        {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.value), c.text) << "value " << c.value;
}

TEST(CellText, Timestamps) {
    struct Case {
        TimestampValue value;
        const char* text;
    };
    // The last two numbers are nanoseconds and the offset in seconds. For instance -(3 * 3600 + 30
    // * 60) is -12600, written -03:30, and 500'000'000 ns becomes .5 because trailing zeros are
    // dropped. Z stands for an offset of exactly zero; 45 seconds are cut to +00:00 instead.
    const Case cases[] = {
        {{2024, 3, 15, 5, 7, 9, 0, 0}, "2024-03-15T05:07:09Z"},
        {{2024, 3, 15, 5, 7, 9, 500'000'000, 8 * 3600}, "2024-03-15T05:07:09.5+08:00"},
        {{2024, 3, 15, 5, 7, 9, 123'456'789, -(3 * 3600 + 30 * 60)},
         "2024-03-15T05:07:09.123456789-03:30"},
        {{99, 1, 1, 0, 0, 0, 0, 0}, "0099-01-01T00:00:00Z"},
        {{-4712, 1, 1, 12, 0, 0, 0, 0}, "-4712-01-01T12:00:00Z"},
        {{-1, 12, 31, 23, 59, 59, 1, 0}, "-0001-12-31T23:59:59.000000001Z"},
        {{12345, 6, 7, 8, 9, 10, 10, 0}, "12345-06-07T08:09:10.00000001Z"},
        // A nanosecond count beyond a second keeps its first nine digits.
        {{2024, 3, 15, 5, 7, 9, 1'234'567'890, 0}, "2024-03-15T05:07:09.123456789Z"},
        {{2024, 3, 15, 5, 7, 9, 0, 14 * 3600}, "2024-03-15T05:07:09+14:00"},
        // Offsets are cut to whole minutes.
        {{1900, 1, 1, 0, 0, 0, 0, 19 * 60 + 32}, "1900-01-01T00:00:00+00:19"},
        {{1900, 1, 1, 0, 0, 0, 0, -(5 * 3600 + 17 * 60 + 32)}, "1900-01-01T00:00:00-05:17"},
        {{1900, 1, 1, 0, 0, 0, 0, 45}, "1900-01-01T00:00:00+00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.value), c.text);
}

TEST(CellText, OtherValuesFailAndLeaveTheBufferAlone) {
    EXPECT_FALSE(cellText(OtherValue{"BFILE"}).ok());
    std::string buffer = "kept";
    EXPECT_FALSE(appendCellText(OtherValue{}, buffer).ok());
    EXPECT_EQ(buffer, "kept");
}

}  // namespace
}  // namespace dw
