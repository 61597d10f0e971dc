// The CSV text of each kind of column value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/column_value.h"
#include "common/result.h"

namespace dw {

// Room enough for the text of any integer, float or timestamp.
inline constexpr size_t kValueTextRoom = 64;

// The CSV text of one value, before quoting: the value's own bytes (text and
// byte values, the only ones that may need quotes), a text made in the room
// the caller gives (integers, floats, booleans, timestamps: never quoted), or
// nothing (null: an empty field).
struct CellView {
    std::string_view text;
    bool mayNeedQuotes = false;
};

// The text of `value`; `room` holds kValueTextRoom bytes. Floats have their
// shortest round-trip text ("NaN", "+Inf", "-Inf", "-0", "0.1", "1e+06",
// "1.5e-05"), timestamps "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" in
// the value's own zone. Nullopt for a value of kind other, which has no text
// (otherValueError says why).
std::optional<CellView> viewCellText(const ColumnValue& value, char* room);

// The failure of a value of kind other: "cannot convert <what> to text".
Error otherValueError(const OtherValue& value);

// The text of `value`, or a conversion failure for a value of kind other.
Result<std::string> cellText(const ColumnValue& value);

// Appends the text of `value` to `out`, so a run can refill one buffer per column
// without allocating per row. On failure `out` is left as it was.
Status appendCellText(const ColumnValue& value, std::string& out);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" in the value's own zone,
// made in `room` (kValueTextRoom bytes); gives its length.
size_t timestampText(const TimestampValue& value, char* room);

// The same text appended to `out`.
void appendTimestampText(const TimestampValue& value, std::string& out);

}  // namespace dw
