/*
 * Parses the readable text of a cell by the type of its column and returns the value's wire bytes.
 * encodeCellText is the entry point: it picks a branch by column type, has the text parsed by the
 * small helpers here (digits, fractions, hex, Base64, dates, intervals) and hands the parsed
 * fields to the encoders of the database types. The date and interval parsers eat a string_view
 * from the front and want nothing left over, so trailing characters are an error. Helpers that
 * return nullopt leave it to encodeCellText to build the error. The code keeps no state between
 * calls.
 */
#include "test-server/value_encoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "database/types/binary_float.h"
#include "database/types/boolean.h"
#include "database/types/charset_converter.h"
#include "database/types/datetime.h"
#include "database/types/interval.h"
#include "database/types/number.h"
#include "database/types/region_ids.h"
#include "database/types/rowid.h"
#include "database/types/vector.h"
#include "test-server/oson_encoder.h"
#include "database/types/charset_table.h"

namespace dw::testserver {

namespace {

Error badValue(const Column& column, std::string_view text, std::string_view what) {
    return Error::generic("column " + column.name + ": cannot encode \"" + std::string(text) +
                          "\" as " + column.type->name + ": " + std::string(what));
}

// The bytes of a logical UROWID text (an index-organized table's row): '*'
// and the unpadded Base64 (RFC 4648 alphabet) of the bytes after the type
// byte 2. Nullopt for a text that is not so.
std::optional<std::string> logicalUrowIdBytes(std::string_view text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The shortest text is the star and the two characters that make one byte. One character left
    // over after groups of four holds only 6 bits, too few for a byte, so that length is refused.
    if (text.size() < 3 || text.front() != '*' || (text.size() - 1) % 4 == 1) return std::nullopt;
    std::string out(1, '\x02');
    uint32_t bits = 0;
    int count = 0;
    for (char c : text.substr(1)) {
        size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        // Each character adds 6 bits, and a byte is taken as soon as 8 are waiting. "*AQID" holds
        // the values 0, 16, 8 and 3, which give 01 02 03 after the leading 02. At most 12 bits are
        // waiting at a time, so older bits may fall off the top of the 32-bit value. Bits left at
        // the end are dropped.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// Takes up to maxDigits digits off the front of text, or returns false and leaves text alone when
// there are none. Further digits stay in text, so the caller's check for the next separator fails:
// a 4-digit year read from "12345-01-01" leaves "5-01-01". Callers ask for 9 digits at most, so
// the number fits and the result of from_chars needs no check.
bool readInt(std::string_view& text, size_t maxDigits, int64_t& out) {
    size_t n = 0;
    while (n < text.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
    if (n == 0) return false;
    std::from_chars(text.data(), text.data() + n, out);
    text.remove_prefix(n);
    return true;
}

// A missing fraction is valid and gives 0, but a point with no digit after it is an error.
bool readFraction(std::string_view& text, uint32_t& nanos) {
    nanos = 0;
    if (text.empty() || text.front() != '.') return true;
    text.remove_prefix(1);
    size_t digits = 0;
    while (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front()))) {
        // Digits after the ninth are consumed but dropped, not rounded, which keeps nanos below
        // 10^9 and so within 32 bits.
        if (digits < 9) nanos = nanos * 10 + static_cast<uint32_t>(text.front() - '0');
        ++digits;
        text.remove_prefix(1);
    }
    if (digits == 0) return false;
    // Scales a short fraction to nanoseconds: ".5" has nanos 5 after one digit, and eight
    // multiplications make it 500000000.
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
    return true;
}

// Takes digits of either case, so "0aFF" gives the bytes 0A FF. Empty text gives an empty value;
// an odd length or any other character, a space included, gives nullopt.
std::optional<std::string> fromHexText(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t k = 0; k < 2; ++k) {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + k])));
            int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (v < 0) return std::nullopt;
            value = value * 16 + v;
        }
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// "+YY-MM" or "-YY-MM".
Result<std::string> encodeYm(const Column& column, std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        // The sign is kept apart from the years, because "-00-06" has zero years and a number
        // could not carry it.
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int64_t years = 0;
    int64_t months = 0;
    if (!readInt(t, 9, years) || t.empty() || t.front() != '-') return badValue(column, text, "expected +YY-MM");
    t.remove_prefix(1);
    if (!readInt(t, 2, months) || !t.empty()) return badValue(column, text, "expected +YY-MM");
    // At most nine digits were read, so the years are below 2^32 and the cast loses nothing.
    Result<std::string> bytes = encodeIntervalYearToMonth(negative, static_cast<uint32_t>(years),
                                                          static_cast<uint32_t>(months));
    // The encoder knows only the reason, so the column and the text are added here.
    if (!bytes) return badValue(column, text, bytes.error().text);
    return bytes;
}

// "+DD HH:MM:SS[.fffffffff]".
Result<std::string> encodeDs(const Column& column, std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
    uint32_t nanos = 0;
    // Once a step fails, ok stays false and the later steps are skipped, so the text is checked
    // for one separator after another and a single error return serves them all.
    bool ok = readInt(t, 9, days) && !t.empty() && t.front() == ' ';
    if (ok) t.remove_prefix(1);
    ok = ok && readInt(t, 2, hours) && !t.empty() && t.front() == ':';
    if (ok) t.remove_prefix(1);
    ok = ok && readInt(t, 2, minutes) && !t.empty() && t.front() == ':';
    if (ok) t.remove_prefix(1);
    // "+1 02:03:04.5" ends up as 1 day, 2 hours, 3 minutes, 4 seconds and 500000000 nanoseconds.
    ok = ok && readInt(t, 2, seconds) && readFraction(t, nanos) && t.empty();
    if (!ok) return badValue(column, text, "expected +DD HH:MM:SS.fff");
    Result<std::string> bytes = encodeIntervalDayToSecond(
        negative, static_cast<uint32_t>(days), static_cast<uint32_t>(hours),
        static_cast<uint32_t>(minutes), static_cast<uint32_t>(seconds), nanos);
    if (!bytes) return badValue(column, text, bytes.error().text);
    return bytes;
}

// The 18-character extended ROWID text.
std::optional<RowId> parseRowIdText(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() != 18) return std::nullopt;
    // Reads a run of characters as one base-64 number, highest digit first: "AAAABC" is 1 * 64 + 2
    // = 66. The length check above keeps the index within the text.
    auto field = [&](size_t pos, size_t len, uint64_t& out) {
        out = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            size_t v = kAlphabet.find(text[i]);
            if (v == std::string_view::npos) return false;
            out = out * 64 + v;
        }
        return true;
    };
    uint64_t object = 0, file = 0, block = 0, row = 0;
    // The 18 characters split into 6 for the object, 3 for the file, 6 for the block and 3 for the
    // row.
    if (!field(0, 6, object) || !field(6, 3, file) || !field(9, 6, block) || !field(15, 3, row)) {
        return std::nullopt;
    }
    RowId id;
    id.objectNumber = static_cast<uint32_t>(object);
    id.fileNumber = static_cast<uint16_t>(file);
    id.blockNumber = static_cast<uint32_t>(block);
    id.rowNumber = static_cast<uint16_t>(row);
    return id;
}

}  // namespace

// Counts the bytes that do not have the form 10xxxxxx, since each character has exactly one such
// byte: "é" is C3 A9 and counts as 1. The text is not validated.
size_t utf8Length(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Steps over one lead byte and its continuation bytes for each character, so the result never
// falls inside a character of valid text. In "aéb", 2 characters end at byte 3. Asking for more
// than the text holds gives its size.
size_t utf8Offset(std::string_view text, size_t chars) {
    size_t pos = 0;
    while (pos < text.size() && chars > 0) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
        --chars;
    }
    return pos;
}

Result<std::string> utf8ToUtf16Be(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        // The high bits of the lead byte tell how many continuation bytes follow; its low bits are
        // the top of the code point. A continuation byte in this place matches no case and is an
        // error.
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return Error::generic("invalid UTF-8");
        }
        for (size_t k = 1; k <= extra; ++k) {
            // A sequence cut off by the end of the text is an error, and must be caught before the
            // byte is read.
            if (i + k >= text.size()) return Error::generic("invalid UTF-8");
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return Error::generic("invalid UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += extra + 1;
        auto put = [&out](uint32_t unit) {
            out.push_back(static_cast<char>(unit >> 8));
            out.push_back(static_cast<char>(unit & 0xFF));
        };
        // Code points above FFFF need a surrogate pair. For U+1F600 the rest is F600, whose upper
        // bits 3D give D83D and whose lower ten bits 200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 | (cp >> 10));
            put(0xDC00 | (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

Result<TimestampValue> parseTimestampText(std::string_view text, bool& hasOffset) {
    hasOffset = false;
    TimestampValue v;
    std::string_view t = text;
    bool negativeYear = false;
    // A minus sign before the digits can only mean a negative year here; the separators are taken
    // later.
    if (!t.empty() && t.front() == '-') {
        negativeYear = true;
        t.remove_prefix(1);
    }
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto fail = [&]() { return Error::generic("bad date text \"" + std::string(text) + "\""); };
    if (!readInt(t, 4, year) || t.empty() || t.front() != '-') return fail();
    t.remove_prefix(1);
    if (!readInt(t, 2, month) || t.empty() || t.front() != '-') return fail();
    t.remove_prefix(1);
    if (!readInt(t, 2, day)) return fail();
    // The character after the blank decides: a digit starts a time, while in "2024-03-15 +01:00"
    // the sign leaves the rest to the zone part below.
    if (!t.empty() && (t.front() == ' ' || t.front() == 'T') && t.size() > 1 &&
        std::isdigit(static_cast<unsigned char>(t[1]))) {
        t.remove_prefix(1);
        // An hour alone is refused, as the colon and the minutes must follow it.
        if (!readInt(t, 2, hour) || t.empty() || t.front() != ':') return fail();
        t.remove_prefix(1);
        if (!readInt(t, 2, minute)) return fail();
        if (!t.empty() && t.front() == ':') {
            t.remove_prefix(1);
            if (!readInt(t, 2, second)) return fail();
            // A fraction is read only after seconds, so "05:07.5" fails later as a bad zone.
            if (!readFraction(t, v.nanosecond)) return fail();
        }
    }
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (!t.empty()) {
        if (t == "Z" || t == "UTC") {
            hasOffset = true;
        } else if (t.front() == '+' || t.front() == '-') {
            int sign = t.front() == '-' ? -1 : 1;
            t.remove_prefix(1);
            int64_t oh = 0, om = 0;
            if (!readInt(t, 2, oh) || t.empty() || t.front() != ':') return fail();
            t.remove_prefix(1);
            if (!readInt(t, 2, om) || !t.empty()) return fail();
            // The sign covers the minutes too: "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
            v.offsetSeconds = static_cast<int32_t>(sign * (oh * 3600 + om * 60));
            hasOffset = true;
        } else {
            return fail();
        }
    }
    v.year = static_cast<int32_t>(negativeYear ? -year : year);
    v.month = static_cast<uint8_t>(month);
    v.day = static_cast<uint8_t>(day);
    v.hour = static_cast<uint8_t>(hour);
    v.minute = static_cast<uint8_t>(minute);
    v.second = static_cast<uint8_t>(second);
    // Checked after the casts above, which is harmless: these fields have at most two digits and
    // fit a uint8_t. The day is checked against 31 only, not against the length of the month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return fail();
    }
    return v;
}

// A size of 0 counts as not given.
uint32_t defaultColumnSize(const Column& column) {
    return column.size > 0 ? column.size : column.type->defaultSize;
}

namespace {

// Converts cell text, which is UTF-8, to the character set in which it is sent. Charset 0 is
// treated like UTF-8, and both pass the bytes on unchanged.
Result<std::string> inCharset(const Column& column, const std::string& utf8, uint16_t charset) {
    if (charset == kCharsetIdAl16Utf16) return utf8ToUtf16Be(utf8);
    if (charset == kCharsetIdAl32Utf8 || charset == 0) return utf8;
    Result<std::string> converted = convertFromUtf8(charset, utf8);
    if (!converted) return badValue(column, utf8, converted.error().text);
    return converted;
}

// The size counts characters, not bytes: "né" padded to 5 gets three blanks and becomes 6 bytes
// long. Longer text is returned whole, and a size of 0 adds nothing.
std::string blankPadded(const std::string& text, uint32_t size) {
    std::string padded = text;
    size_t chars = utf8Length(text);
    if (chars < size) padded.append(size - chars, ' ');
    return padded;
}

}  // namespace

// Expects the text of a non-null cell and a column whose type is set. An empty text is not turned
// into NULL here; each branch decides what it means.
Result<std::string> encodeCellText(const Column& column, const std::string& text, const CharsetTarget& charsets) {
    switch (column.type->type) {
    case ColumnType::Json: {
        Result<std::string> image = encodeOson(text);
        if (!image) return badValue(column, text, image.error().text);
        return image;
    }
    case ColumnType::Varchar2:
    case ColumnType::Long:
    case ColumnType::Clob:
    case ColumnType::XmlType:
        // For a CLOB sent through a locator, ValueWriter passes UTF-8 as the client set, so the
        // text comes back unchanged.
        return inCharset(column, text, charsets.client);
    case ColumnType::Char:
        // Padding comes before the conversion, so that the blanks are converted along with the
        // text.
        return inCharset(column, blankPadded(text, column.size), charsets.client);
    case ColumnType::NVarchar2:
    case ColumnType::NClob:
        return inCharset(column, text, charsets.national);
    case ColumnType::NChar:
        return inCharset(column, blankPadded(text, column.size), charsets.national);
    case ColumnType::Number: {
        Result<std::string> bytes = encodeNumber(text);
        if (!bytes) return badValue(column, text, bytes.error().text);
        return bytes;
    }
    case ColumnType::BinaryFloat:
    case ColumnType::BinaryDouble: {
        double value = 0;
        if (text == "Infinity" || text == "+Infinity") {
            value = std::numeric_limits<double>::infinity();
        } else if (text == "-Infinity") {
            value = -std::numeric_limits<double>::infinity();
        } else if (text == "NaN") {
            value = std::numeric_limits<double>::quiet_NaN();
        } else {
            char* end = nullptr;
            value = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so the end must be reached for
            // the whole text to count. Empty text needs its own check, as there the start is also
            // the end.
            if (text.empty() || end != text.c_str() + text.size()) return badValue(column, text, "not a number");
        }
        return column.type->type == ColumnType::BinaryFloat ? encodeBinaryFloat(static_cast<float>(value))
                                                            : encodeBinaryDouble(value);
    }
    case ColumnType::Date:
    case ColumnType::Timestamp:
    case ColumnType::TimestampLtz:
    case ColumnType::TimestampTz: {
        // Region form: "<date time> region=<name or id>" gives the UTC instant with
        // an Oracle region id ("region=Europe/Berlin" or "region=383").
        std::string_view body = text;
        // -1 means that no region was given.
        int regionId = -1;
        if (size_t at = body.find(" region="); at != std::string_view::npos) {
            // The 8 is the length of " region=", including its leading blank.
            const std::string region(body.substr(at + 8));
            const bool numeric = !region.empty() && std::all_of(region.begin(), region.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            if (numeric) {
                // atoi is undefined for a number out of int range, so a number with more than four
                // digits is replaced by 0x2000 instead of being converted.
                regionId = region.size() <= 4 ? std::atoi(region.c_str()) : 0x2000;
            } else if (std::optional<int> id = regionIdOf(region)) {
                regionId = *id;
            } else {
                return badValue(column, text, "unknown time zone region " + region);
            }
            // The date parser would refuse the region as a bad zone, so it is cut off first.
            body = body.substr(0, at);
        }
        bool hasOffset = false;
        Result<TimestampValue> value = parseTimestampText(body, hasOffset);
        if (!value) return badValue(column, text, value.error().text);
        // Result needs a value to start from; each branch below replaces it.
        Result<std::string> bytes = Error::generic("unreachable");
        if (column.type->type == ColumnType::Date) {
            bytes = encodeDate(*value);
        } else if (column.type->type == ColumnType::TimestampTz) {
            // The region matters only for this type. The other date types ignore it, though an
            // unknown region name has already failed above.
            bytes = regionId >= 0 ? encodeTimestampTzRegion(*value, regionId) : encodeTimestampTz(*value);
        } else {
            bytes = encodeTimestamp(*value);
        }
        if (!bytes) return badValue(column, text, bytes.error().text);
        return bytes;
    }
    case ColumnType::IntervalYm:
        return encodeYm(column, text);
    case ColumnType::IntervalDs:
        return encodeDs(column, text);
    case ColumnType::Raw:
    case ColumnType::LongRaw:
    case ColumnType::Blob:
    case ColumnType::Bfile: {
        std::optional<std::string> bytes = fromHexText(text);
        if (!bytes) return badValue(column, text, "expected hex");
        return *bytes;
    }
    case ColumnType::Rowid:
    case ColumnType::Urowid: {
        // A leading '*' marks the logical form. Other UROWID texts are read as an 18-character
        // ROWID and differ from it only in how the fields are encoded.
        if (column.type->type == ColumnType::Urowid && !text.empty() && text.front() == '*') {
            std::optional<std::string> logical = logicalUrowIdBytes(text);
            if (!logical) return badValue(column, text, "expected '*' and Base64 (a logical UROWID)");
            return *logical;
        }
        std::optional<RowId> id = parseRowIdText(text);
        if (!id) return badValue(column, text, "expected an 18-character ROWID text");
        return column.type->type == ColumnType::Rowid ? encodeRowIdFields(*id) : encodePhysicalUrowId(*id);
    }
    case ColumnType::Boolean: {
        // Case does not matter, so "TRUE" and "True" are accepted as well.
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "true" || lower == "1") return encodeBoolean(true);
        if (lower == "false" || lower == "0") return encodeBoolean(false);
        return badValue(column, text, "expected true or false");
    }
    case ColumnType::Vector: {
        // "[1.5, -2, 3]"
        std::string_view t = text;
        if (t.size() < 2 || t.front() != '[' || t.back() != ']') return badValue(column, text, "expected [n, n, ...]");
        // For "[]" nothing is left, the loop does not run and the vector has no elements.
        t = t.substr(1, t.size() - 2);
        std::vector<double> values;
        while (!t.empty()) {
            while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            // For the last element there is no comma: end is npos, substr takes the rest and the
            // loop ends below. In "1.5, -2" the first pass takes "1.5" and removes 4 characters,
            // and the next pass skips the blank.
            size_t end = t.find(',');
            std::string item(t.substr(0, end));
            char* stop = nullptr;
            double v = std::strtod(item.c_str(), &stop);
            while (stop && *stop == ' ') ++stop;
            // Blanks after the number were skipped, so anything but the end of the item is an
            // error; text that is no number fails too, because stop is then still at its start.
            if (item.empty() || *stop != '\0') return badValue(column, text, "expected [n, n, ...]");
            values.push_back(v);
            if (end == std::string_view::npos) break;
            t.remove_prefix(end + 1);
        }
        if (column.vectorFormat == "float32") {
            return encodeFloat32Vector(std::vector<float>(values.begin(), values.end()));
        }
        if (column.vectorFormat == "int8") {
            std::vector<int8_t> ints;
            for (double v : values) {
                // The range is tested first, so the cast to int is not reached with a number too
                // large for it. The last test refuses fractions such as 1.5.
                if (v < -128 || v > 127 || v != static_cast<int>(v)) return badValue(column, text, "int8 out of range");
                ints.push_back(static_cast<int8_t>(v));
            }
            return encodeInt8Vector(ints);
        }
        // A format other than the two above is sent as float64.
        return encodeFloat64Vector(values);
    }
    case ColumnType::RefCursor:
        // ValueWriter opens cursors itself and does not bring their text here.
        return badValue(column, text, "a cursor names another query of the scenario");
    }
    return badValue(column, text, "unsupported type");
}

}  // namespace dw::testserver
