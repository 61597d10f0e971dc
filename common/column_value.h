// One value of one column of a result row, as the database client delivers it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace dw {

struct NullValue {
    bool operator==(const NullValue&) const = default;
};

struct TextValue {
    std::string utf8;
    bool operator==(const TextValue&) const = default;
};

struct BytesValue {
    std::string bytes;
    bool operator==(const BytesValue&) const = default;
};

// A date, a time of day to the nanosecond and a zone offset, in the value's own zone.
struct TimestampValue {
    int32_t year = 1;       // signed: a year before the Common Era is negative
    uint8_t month = 1;      // 1..12
    uint8_t day = 1;        // 1..31
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t nanosecond = 0;
    int32_t offsetSeconds = 0;  // east of UTC is positive
    bool operator==(const TimestampValue&) const = default;
};

// A value no text can be made of (a BFILE locator, a nested cursor, ...).
struct OtherValue {
    std::string description;
    bool operator==(const OtherValue&) const = default;
};

using ColumnValue = std::variant<NullValue, TextValue, BytesValue, int64_t, uint64_t, float,
                                 double, bool, TimestampValue, OtherValue>;

}  // namespace dw
