// The CSV text of each kind of column value.
#pragma once

#include <cstddef>
#include <string>

#include "common/column_value.h"
#include "common/result.h"

namespace dw {

// The text of `value`, or a conversion failure for a value of kind other.
Result<std::string> cellText(const ColumnValue& value);

// Appends the text of `value` to `out`, so a run can refill one buffer per column
// without allocating per row. On failure `out` is left as it was.
Status appendCellText(const ColumnValue& value, std::string& out);

// Room enough for the text of any integer, float or timestamp.
inline constexpr size_t kValueTextRoom = 64;

// The texts below written to `out` (at least kValueTextRoom bytes); each gives
// the length written. None of these texts ever needs quoting in a CSV field.
size_t formatFloatText(double value, char* out);
size_t formatFloatText(float value, char* out);
size_t formatTimestampText(const TimestampValue& value, char* out);

// Shortest round-trip text: "NaN", "+Inf", "-Inf", "-0", "0.1", "1e+06", "1.5e-05".
void appendFloatText(double value, std::string& out);
void appendFloatText(float value, std::string& out);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" in the value's own zone.
void appendTimestampText(const TimestampValue& value, std::string& out);

}  // namespace dw
