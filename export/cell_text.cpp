#include "export/cell_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace dw {
namespace {

template <class Integer>
void appendInteger(Integer value, std::string& out) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // 24 bytes hold every 64-bit integer
    out.append(digits, end);
}

// Lays out the shortest digits d1..dn with decimal exponent e (magnitude d1.d2..dn x 10^e):
// exponent form when e < -4 or e >= 6, positional form otherwise.
void layOutDecimal(bool negative, std::string_view digits, int exponent, std::string& out) {
    if (negative) out += '-';
    if (exponent < -4 || exponent >= 6) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits.substr(1));
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        appendInteger(magnitude, out);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits);
        return;
    }
    const size_t integerDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
        out.append(digits);
        out.append(integerDigits - digits.size(), '0');
        return;
    }
    out.append(digits.substr(0, integerDigits));
    out += '.';
    out.append(digits.substr(integerDigits));
}

template <class Float>
void appendFloat(Float value, std::string& out) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    // Shortest round-trip digits at the value's own precision, as "[-]d[.ddd]e[+-]xx".
    char scientific[64];
    auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                   std::chars_format::scientific);
    (void)ec;  // 64 bytes hold every shortest double
    std::string_view text(scientific, static_cast<size_t>(end - scientific));
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    std::string_view exponentText = text.substr(e + 1);
    if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    layOutDecimal(negative, digits, exponent, out);
}

// `value` (not negative) in decimal, zero-padded on the left to `width` digits.
void appendPadded(int64_t value, int width, std::string& out) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // 24 bytes hold every 64-bit integer
    const int length = static_cast<int>(end - digits);
    if (length < width) out.append(static_cast<size_t>(width - length), '0');
    out.append(digits, end);
}

}  // namespace

void appendFloatText(double value, std::string& out) { appendFloat(value, out); }
void appendFloatText(float value, std::string& out) { appendFloat(value, out); }

void appendTimestampText(const TimestampValue& value, std::string& out) {
    int64_t year = value.year;
    if (year < 0) {
        out += '-';
        year = -year;
    }
    appendPadded(year, 4, out);
    out += '-';
    appendPadded(value.month, 2, out);
    out += '-';
    appendPadded(value.day, 2, out);
    out += 'T';
    appendPadded(value.hour, 2, out);
    out += ':';
    appendPadded(value.minute, 2, out);
    out += ':';
    appendPadded(value.second, 2, out);
    if (value.nanosecond != 0) {
        // Nine digits, zero-padded; a nanosecond count above 999999999 is not a
        // fraction, so only its first nine digits are kept.
        char fraction[16] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
        char* end = std::to_chars(fraction, fraction + sizeof fraction, value.nanosecond).ptr;
        const size_t length = static_cast<size_t>(end - fraction);
        if (length < 9) {
            std::memmove(fraction + (9 - length), fraction, length);
            std::fill(fraction, fraction + (9 - length), '0');
        }
        std::string_view digits(fraction, 9);
        while (digits.back() == '0') digits.remove_suffix(1);
        out += '.';
        out.append(digits);
    }
    if (value.offsetSeconds == 0) {
        out += 'Z';
        return;
    }
    // Whole minutes, the seconds cut off.
    int32_t minutes = value.offsetSeconds / 60;
    out += minutes < 0 ? '-' : '+';
    if (minutes < 0) minutes = -minutes;
    appendPadded(minutes / 60, 2, out);
    out += ':';
    appendPadded(minutes % 60, 2, out);
}

Status appendCellText(const ColumnValue& value, std::string& out) {
    return std::visit(
        [&out](const auto& v) -> Status {
            using Kind = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<Kind, NullValue>) {
                return Status::success();
            } else if constexpr (std::is_same_v<Kind, TextValue>) {
                out += v.utf8;
            } else if constexpr (std::is_same_v<Kind, BytesValue>) {
                out += v.bytes;
            } else if constexpr (std::is_same_v<Kind, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<Kind, int64_t> || std::is_same_v<Kind, uint64_t>) {
                appendInteger(v, out);
            } else if constexpr (std::is_same_v<Kind, float> || std::is_same_v<Kind, double>) {
                appendFloat(v, out);
            } else if constexpr (std::is_same_v<Kind, TimestampValue>) {
                appendTimestampText(v, out);
            } else {
                static_assert(std::is_same_v<Kind, OtherValue>);
                return Error::generic("cannot convert " +
                                      (v.description.empty() ? std::string("value")
                                                             : v.description) +
                                      " to text");
            }
            return Status::success();
        },
        value);
}

Result<std::string> cellText(const ColumnValue& value) {
    std::string text;
    if (Status s = appendCellText(value, text); !s) return s.takeError();
    return text;
}

}  // namespace dw
