/*
 * Converts the two interval types between their biased wire bytes and signed text. The text
 * functions do the decoding: they check the length, take the bias off each field, choose one sign
 * for the whole interval and lay the digits into room the caller provides. The decode functions
 * wrap them with a local buffer and return an owned string. The encoders run the other way and
 * check ranges before writing.
 */
#include "database/types/interval.h"

#include <cstdlib>

#include "common/digit_pairs.h"

namespace dw {

namespace {

constexpr size_t kYearToMonthSize = 5;
constexpr size_t kDayToSecondSize = 11;
constexpr int64_t kMid = int64_t{1} << 31;  // bias of the 32-bit fields
constexpr int kOffset = 60;                  // bias of the one-byte fields
constexpr uint32_t kMaxLeading = 999999999;

// The subtraction is done in 64 bits, so each raw value has a result: 80 00 00 01 gives 1 and 7F
// FF FF FF gives -1. The caller must have checked that four bytes start at `at`.
int64_t readBiased32(std::string_view b, size_t at) {
    const uint32_t raw = (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
                         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
    return int64_t(raw) - kMid;
}

void writeBiased32(std::string& out, int64_t value) {
    const uint32_t raw = uint32_t(value + kMid);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(raw >> shift)));
}

uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }

}  // namespace

Result<std::string_view> intervalYearToMonthText(std::string_view bytes, char* const room) {
    if (bytes.size() != kYearToMonthSize) return Error::protocol("invalid INTERVAL YEAR TO MONTH");
    const int64_t years = readBiased32(bytes, 0);
    const int64_t months = int64_t(uint8_t(bytes[4])) - kOffset;
    // A single negative field makes the whole text negative, and the fields then show only their
    // magnitudes: years 0 with a months byte of 54 gives -6 and "-00-06".
    const bool positive = years >= 0 && months >= 0;
    // [+-]YY-MM, each at least two digits.
    char* p = room;
    *p++ = positive ? '+' : '-';
    p = putZeroPadded(magnitude(years), 2, p);
    *p++ = '-';
    p = putZeroPadded(magnitude(months), 2, p);
    return std::string_view(room, size_t(p - room));
}

// A one-byte field can reach 195 and the fraction 2147483, so the longest text is 1 + 10 + 1 + 3 +
// 1 + 3 + 1 + 3 + 1 + 7 = 31 characters, within kIntervalTextRoom.
Result<std::string_view> intervalDayToSecondText(std::string_view bytes, char* const room) {
    if (bytes.size() != kDayToSecondSize) return Error::protocol("invalid INTERVAL DAY TO SECOND");
    const int64_t days = readBiased32(bytes, 0);
    const int64_t hours = int64_t(uint8_t(bytes[4])) - kOffset;
    const int64_t minutes = int64_t(uint8_t(bytes[5])) - kOffset;
    const int64_t seconds = int64_t(uint8_t(bytes[6])) - kOffset;
    const int64_t microseconds = readBiased32(bytes, 7) / 1000;  // toward zero
    const bool positive =
        days >= 0 && hours >= 0 && minutes >= 0 && seconds >= 0 && microseconds >= 0;
    // [+-]DD HH:MI:SS.FFFFFF, each at least as many digits as shown.
    char* p = room;
    *p++ = positive ? '+' : '-';
    p = putZeroPadded(magnitude(days), 2, p);
    *p++ = ' ';
    p = putZeroPadded(magnitude(hours), 2, p);
    *p++ = ':';
    p = putZeroPadded(magnitude(minutes), 2, p);
    *p++ = ':';
    p = putZeroPadded(magnitude(seconds), 2, p);
    *p++ = '.';
    p = putZeroPadded(magnitude(microseconds), 6, p);
    return std::string_view(room, size_t(p - room));
}

Result<std::string> decodeIntervalYearToMonth(std::string_view bytes) {
    char room[kIntervalTextRoom];
    Result<std::string_view> text = intervalYearToMonthText(bytes, room);
    if (!text) return text.takeError();
    // The view refers to `room`, which ends with this call, so the text is copied out.
    return std::string(*text);
}

Result<std::string> decodeIntervalDayToSecond(std::string_view bytes) {
    char room[kIntervalTextRoom];
    Result<std::string_view> text = intervalDayToSecondText(bytes, room);
    if (!text) return text.takeError();
    return std::string(*text);
}

Result<std::string> encodeIntervalYearToMonth(bool negative, uint32_t years, uint32_t months) {
    if (years > kMaxLeading || months > 11) {
        return Error::generic("cannot encode INTERVAL YEAR TO MONTH: field out of range");
    }
    // The sign is applied field by field, so a negative interval of zeros is stored as the same
    // bytes as a positive one and reads back with a plus.
    const int sign = negative ? -1 : 1;
    std::string out;
    writeBiased32(out, sign * int64_t(years));
    out.push_back(char(sign * int(months) + kOffset));
    return out;
}

Result<std::string> encodeIntervalDayToSecond(bool negative, uint32_t days, uint32_t hours,
                                              uint32_t minutes, uint32_t seconds,
                                              uint32_t nanoseconds) {
    // These limits keep each biased field within its bytes: 60 plus or minus 59 stays in 1 to 119,
    // and 999999999 is below 2^31.
    if (days > kMaxLeading || hours > 23 || minutes > 59 || seconds > 59 ||
        nanoseconds > 999999999) {
        return Error::generic("cannot encode INTERVAL DAY TO SECOND: field out of range");
    }
    const int sign = negative ? -1 : 1;
    std::string out;
    writeBiased32(out, sign * int64_t(days));
    out.push_back(char(sign * int(hours) + kOffset));
    out.push_back(char(sign * int(minutes) + kOffset));
    out.push_back(char(sign * int(seconds) + kOffset));
    writeBiased32(out, sign * int64_t(nanoseconds));
    return out;
}

}  // namespace dw
