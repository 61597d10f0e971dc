// Oracle DATE, TIMESTAMP, TIMESTAMP WITH TIME ZONE and TIMESTAMP WITH LOCAL TIME ZONE.
//
// Wire form: century + 100, year of century + 100, month, day, hour + 1, minute + 1,
// second + 1 (7 bytes; a negative year has century and year below 100); then, for
// timestamps with a fraction, the nanoseconds as a big-endian 32-bit number (11 bytes);
// then, for TIMESTAMP WITH TIME ZONE, two zone bytes (13 bytes). With time zone the date
// and time are stored in UTC and the zone bytes are either an offset (hours + 20,
// minutes + 60) or, when bit 0x80 of the first zone byte is set, a region id: the low
// 7 bits of the first zone byte and the top 6 bits of the second.
//
// A region id is named by the table of region_ids.h and resolved by that name in the
// IANA time zone database; a value then shows the region's offset at its instant.
// An id the table does not hold, or a name the database does not know, gives the
// instant in UTC with offset zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/column_value.h"
#include "common/result.h"
#include "database/types/time_zone.h"

namespace dw {

inline constexpr char kInvalidDateText[] = "abnormal data representation for date";

// DATE (exactly 7 bytes), TIMESTAMP and TIMESTAMP WITH LOCAL TIME ZONE (7 or 11 bytes):
// the stored digits as a wall-clock time in `zone`, with the offset that `zone` has at
// that wall-clock time (zero when the zone counts as UTC then). Malformed bytes give
// a protocol error "abnormal data representation for date".
Result<TimestampValue> decodeDate(std::string_view bytes, const TimeZone& zone);
Result<TimestampValue> decodeTimestamp(std::string_view bytes, const TimeZone& zone);

// TIMESTAMP WITH TIME ZONE (exactly 13 bytes): the stored UTC instant shown in the
// value's own zone (02:00 UTC with +08:00 gives 10:00 at +08:00). Region form: the
// region's offset at that instant (see above).
Result<TimestampValue> decodeTimestampTz(std::string_view bytes);

// The zone of a TIMESTAMP WITH TIME ZONE value (such as SYSTIMESTAMP): the fixed
// offset the value shows (for the region form, the region's offset at the value's
// instant). Malformed bytes give the date error.
Result<TimeZone> zoneOfTimestampTz(std::string_view bytes);

// Encoders for the test server. The date fields of `value` are used as given (its
// offsetSeconds is ignored except where said); years -4712..9999 except 0, other
// fields in their ranges, else an error.
Result<std::string> encodeDate(const TimestampValue& value);       // 7 bytes
// 11 bytes, or 7 when `value` has no nanoseconds and `compressWhole` is set.
Result<std::string> encodeTimestamp(const TimestampValue& value, bool compressWhole = false);
// 13 bytes, offset form: `value` is a wall-clock time at value.offsetSeconds (whole
// minutes, -12:59..+14:59); the stored date and time are converted to UTC.
Result<std::string> encodeTimestampTz(const TimestampValue& value);
// 13 bytes, region form: `utcValue` is the instant in UTC; regionId 0..8191.
Result<std::string> encodeTimestampTzRegion(const TimestampValue& utcValue, int regionId);

}  // namespace dw
