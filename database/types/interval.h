// INTERVAL YEAR TO MONTH and INTERVAL DAY TO SECOND and their texts.
//
// Wire form, year to month (5 bytes): years + 2^31 as a big-endian 32-bit number,
// months + 60. Day to second (11 bytes): days + 2^31 (32 bits), hours + 60, minutes +
// 60, seconds + 60, nanoseconds + 2^31 (32 bits). A negative interval stores every
// field negative.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw {

// "+01-06" / "-00-06": "+" when years and months are both zero or more, else "-" and
// absolute values; at least two digits each. A length other than 5 is a protocol error.
Result<std::string> decodeIntervalYearToMonth(std::string_view bytes);

// "+01 02:03:04.500000" / "-00 02:00:00.000000": the nanoseconds are cut to
// microseconds (toward zero) before the sign test; "+" when every field is zero or
// more. A length other than 11 is a protocol error.
Result<std::string> decodeIntervalDayToSecond(std::string_view bytes);

// Room enough for either text (a sign, fields of up to 10 digits and their
// separators).
inline constexpr size_t kIntervalTextRoom = 48;
// The same texts made in `room` (kIntervalTextRoom bytes), which the view
// returned refers to.
Result<std::string_view> intervalYearToMonthText(std::string_view bytes, char* room);
Result<std::string_view> intervalDayToSecondText(std::string_view bytes, char* room);

// Encoders for the test server: the sign and the absolute value of each field.
// Fields out of range (months > 11, hours > 23, minutes or seconds > 59, nanoseconds >
// 999999999, years or days > 999999999) give an error.
Result<std::string> encodeIntervalYearToMonth(bool negative, uint32_t years, uint32_t months);
Result<std::string> encodeIntervalDayToSecond(bool negative, uint32_t days, uint32_t hours,
                                              uint32_t minutes, uint32_t seconds,
                                              uint32_t nanoseconds);

}  // namespace dw
