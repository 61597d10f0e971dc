/*
 * Turns column values into text without allocating for the single value. viewCellText picks the
 * form by the value's kind and returns a view of the value's own bytes, of a literal, or of text
 * made in the caller's room; appendCellText and cellText copy that view into a string. Floats get
 * their shortest digits from std::to_chars and are then laid out anew, while timestamps are built
 * field by field. A view is good only as long as the value and the room it may point into.
 */
#include "export/cell_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/digit_pairs.h"

namespace dw {
namespace {

// Returns the position after the copy, so that calls can be chained. Neither a terminator nor a
// bounds check is involved: the caller must have the room.
char* copyText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Lays out the shortest digits d1..dn with decimal exponent e (magnitude d1.d2..dn x 10^e):
// exponent form when e < -4 or e >= 6, positional form otherwise.
char* layOutDecimal(bool negative, std::string_view digits, int exponent, char* out) {
    if (negative) *out++ = '-';
    // 123456 has exponent 5 and stays positional, while 1000000 has 6 and becomes 1e+06. At the
    // small end 0.0001 stays and 0.00001 becomes 1e-05.
    if (exponent < -4 || exponent >= 6) {
        *out++ = digits[0];
        if (digits.size() > 1) {
            *out++ = '.';
            out = copyText(out, digits.substr(1));
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        int magnitude = std::abs(exponent);
        // The exponent has at least two digits: 6 is written 06, 100 as it is.
        if (magnitude < 10) *out++ = '0';
        return std::to_chars(out, out + 8, magnitude).ptr;
    }
    if (exponent < 0) {
        out = copyText(out, "0.");
        // Digits "15" with exponent -4 need three zeros after the point: 0.00015.
        const size_t zeros = static_cast<size_t>(-exponent - 1);
        std::memset(out, '0', zeros);
        return copyText(out + zeros, digits);
    }
    const size_t integerDigits = static_cast<size_t>(exponent) + 1;
    // A whole number: digits "15" with exponent 3 have four integer digits, so two zeros are added
    // to give 1500.
    if (digits.size() <= integerDigits) {
        out = copyText(out, digits);
        const size_t zeros = integerDigits - digits.size();
        std::memset(out, '0', zeros);
        return out + zeros;
    }
    // The point falls inside the digits: "125" with exponent 1 gives 12.5.
    out = copyText(out, digits.substr(0, integerDigits));
    *out++ = '.';
    return copyText(out, digits.substr(integerDigits));
}

// Kept a template so that a float is converted at its own precision: 0.1f gives 0.1, not the
// longer digits of its value widened to double.
template <class Float>
size_t formatFloat(Float value, char* const out) {
    // NaN and the infinities must leave here, as their std::to_chars text has no exponent to split
    // at.
    if (std::isnan(value)) return static_cast<size_t>(copyText(out, "NaN") - out);
    if (std::isinf(value)) return static_cast<size_t>(copyText(out, value > 0 ? "+Inf" : "-Inf") - out);
    // -0.0 also compares equal to 0, so only the sign bit tells the two apart.
    if (value == 0) return static_cast<size_t>(copyText(out, std::signbit(value) ? "-0" : "0") - out);
    // Shortest round-trip digits at the value's own precision, as "[-]d[.ddd]e[+-]xx".
    char scientific[48];
    auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                   std::chars_format::scientific);
    (void)ec;  // 48 bytes hold every shortest double
    std::string_view text(scientific, static_cast<size_t>(end - scientific));
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const size_t e = text.find('e');
    // The shortest form of a double has at most 17 significant digits.
    char digitBuffer[24];
    size_t digitCount = 0;
    // Separates digits from exponent: 1.5e-05 leaves "15" here and -5 below.
    for (char c : text.substr(0, e)) {
        if (c != '.') digitBuffer[digitCount++] = c;
    }
    std::string_view exponentText = text.substr(e + 1);
    // std::from_chars accepts a minus sign but not a plus.
    if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    return static_cast<size_t>(
        layOutDecimal(negative, std::string_view(digitBuffer, digitCount), exponent, out) - out);
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" in the value's own zone,
// written to `out` (at least kValueTextRoom bytes); gives the length written.
size_t formatTimestampText(const TimestampValue& value, char* const out) {
    char* p = out;
    int64_t year = value.year;
    // The sign is written apart, so that the padding counts digits alone: year -44 gives -0044.
    if (year < 0) {
        *p++ = '-';
        year = -year;
    }
    p = putZeroPadded(year, 4, p);
    *p++ = '-';
    p = putZeroPadded(value.month, 2, p);
    *p++ = '-';
    p = putZeroPadded(value.day, 2, p);
    *p++ = 'T';
    p = putZeroPadded(value.hour, 2, p);
    *p++ = ':';
    p = putZeroPadded(value.minute, 2, p);
    *p++ = ':';
    p = putZeroPadded(value.second, 2, p);
    if (value.nanosecond != 0) {
        // Nine digits, zero-padded; a nanosecond count above 999999999 is not a
        // fraction, so only its first nine digits are kept.
        uint32_t nine = value.nanosecond > 999999999 ? value.nanosecond / 10 : value.nanosecond;
        char fraction[9];
        // Nine is odd, so the first digit is set alone and the other eight are filled in pairs
        // from the end, at 7, 5, 3 and 1. 120000000 gives 1, then 20 00 00 00, and is trimmed to
        // .12.
        fraction[0] = static_cast<char>('0' + nine / 100000000);
        nine %= 100000000;
        for (int at = 7; at >= 1; at -= 2) {
            std::memcpy(fraction + at, kDigitPairs.data() + 2 * (nine % 100), 2);
            nine /= 100;
        }
        // The trimming below needs no lower bound: the count is not zero here, so some digit stops
        // it.
        size_t digits = 9;
        while (fraction[digits - 1] == '0') --digits;
        *p++ = '.';
        p = copyText(p, std::string_view(fraction, digits));
    }
    if (value.offsetSeconds == 0) {
        *p++ = 'Z';
        return static_cast<size_t>(p - out);
    }
    // Whole minutes, the seconds cut off.
    int32_t minutes = value.offsetSeconds / 60;
    *p++ = minutes < 0 ? '-' : '+';
    // 19800 seconds are 330 minutes, or +05:30; -12600 are -210, or -03:30. The sign comes from
    // the cut minutes, so an offset of -30 seconds gives +00:00 rather than Z.
    if (minutes < 0) minutes = -minutes;
    p = putZeroPadded(minutes / 60, 2, p);
    *p++ = ':';
    p = putZeroPadded(minutes % 60, 2, p);
    return static_cast<size_t>(p - out);
}

}  // namespace

size_t timestampText(const TimestampValue& value, char* room) { return formatTimestampText(value, room); }

void appendTimestampText(const TimestampValue& value, std::string& out) {
    char text[kValueTextRoom];
    out.append(text, formatTimestampText(value, text));
}

std::optional<CellView> viewCellText(const ColumnValue& value, char* room) {
    return std::visit(
        [room](const auto& v) -> std::optional<CellView> {
            using Kind = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<Kind, NullValue>) {
                return CellView{};
            } else if constexpr (std::is_same_v<Kind, TextValue>) {
                // Text and byte values are viewed in place and leave the room untouched.
                return CellView{v.utf8, true};
            } else if constexpr (std::is_same_v<Kind, BytesValue>) {
                return CellView{v.bytes, true};
            } else if constexpr (std::is_same_v<Kind, bool>) {
                // These views point at literals, not into the room, so a caller that made room in
                // its own buffer must still copy them.
                return CellView{v ? std::string_view("true") : std::string_view("false")};
            } else if constexpr (std::is_same_v<Kind, int64_t> || std::is_same_v<Kind, uint64_t>) {
                // A 64-bit integer takes at most 20 characters, so the conversion cannot run out
                // of room and its error code is not looked at.
                const char* end = std::to_chars(room, room + kValueTextRoom, v).ptr;
                return CellView{std::string_view(room, static_cast<size_t>(end - room))};
            } else if constexpr (std::is_same_v<Kind, float> || std::is_same_v<Kind, double>) {
                return CellView{std::string_view(room, formatFloat(v, room))};
            } else if constexpr (std::is_same_v<Kind, TimestampValue>) {
                return CellView{std::string_view(room, formatTimestampText(v, room))};
            } else {
                // A kind added to ColumnValue without a branch of its own fails to compile here
                // instead of passing for a value without text.
                static_assert(std::is_same_v<Kind, OtherValue>);
                return std::nullopt;
            }
        },
        value);
}

Error otherValueError(const OtherValue& value) {
    // Without a description the message reads "cannot convert value to text".
    return Error::generic("cannot convert " +
                          (value.description.empty() ? std::string("value") : value.description) + " to text");
}

Status appendCellText(const ColumnValue& value, std::string& out) {
    char room[kValueTextRoom];
    const std::optional<CellView> view = viewCellText(value, room);
    // std::get cannot throw here, as nullopt comes back only for an OtherValue. Returning before
    // the append leaves `out` unchanged.
    if (!view) return otherValueError(std::get<OtherValue>(value));
    out += view->text;
    return Status::success();
}

Result<std::string> cellText(const ColumnValue& value) {
    std::string text;
    if (Status s = appendCellText(value, text); !s) return s.takeError();
    return text;
}

}  // namespace dw
