#include "database/types/datetime.h"

#include <date/date.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "database/types/region_ids.h"

namespace dw {

namespace {

constexpr size_t kDateSize = 7;
constexpr size_t kTimestampSize = 11;
constexpr size_t kTimestampTzSize = 13;
constexpr int kTzHourBias = 20;
constexpr int kTzMinuteBias = 60;
constexpr uint8_t kTzRegionFlag = 0x80;
constexpr int kMaxRegionId = 0x1FFF;
constexpr int32_t kMinYear = -4712;
constexpr int32_t kMaxYear = 9999;
constexpr uint32_t kMaxNanosecond = 999999999;

Error invalidDate() { return Error::protocol(kInvalidDateText); }

bool isLeapYearAnyCalendar(int32_t year) {
    // Julian leap years before the Gregorian reform, Gregorian ones after it.
    if (year < 1583) return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool fieldsValid(const TimestampValue& v) {
    if (v.year == 0 || v.year < kMinYear || v.year > kMaxYear) return false;
    if (v.month < 1 || v.month > 12 || v.day < 1) return false;
    static const uint8_t monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (v.day > monthDays[v.month - 1]) return false;
    if (v.month == 2 && v.day == 29 && !isLeapYearAnyCalendar(v.year)) return false;
    return v.hour <= 23 && v.minute <= 59 && v.second <= 59 && v.nanosecond <= kMaxNanosecond;
}

uint32_t readU32(std::string_view b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// The date and time bytes shared by every form; no zone applied.
Result<TimestampValue> readFields(std::string_view b) {
    // Both year bytes carry the year's sign: after century 100 (years 100 and later)
    // the year byte is 100 or more, before it (years -100 and earlier) 100 or less.
    const int century = uint8_t(b[0]);
    const int yearOfCentury = uint8_t(b[1]);
    if (yearOfCentury < 1 || yearOfCentury > 199 || (century > 100 && yearOfCentury < 100) ||
        (century < 100 && yearOfCentury > 100)) {
        return invalidDate();
    }
    TimestampValue v;
    v.year = (century - 100) * 100 + (yearOfCentury - 100);
    v.month = uint8_t(b[2]);
    v.day = uint8_t(b[3]);
    // hour, minute and second are stored plus one; a zero byte is malformed
    if (b[4] == 0 || b[5] == 0 || b[6] == 0) return invalidDate();
    v.hour = uint8_t(uint8_t(b[4]) - 1);
    v.minute = uint8_t(uint8_t(b[5]) - 1);
    v.second = uint8_t(uint8_t(b[6]) - 1);
    if (b.size() >= kTimestampSize) v.nanosecond = readU32(b, 7);
    if (!fieldsValid(v)) return invalidDate();
    return v;
}

std::string writeFields(const TimestampValue& v, bool withFraction) {
    std::string b(withFraction ? kTimestampSize : kDateSize, '\0');
    b[0] = char(v.year / 100 + 100);
    b[1] = char(v.year % 100 + 100);
    b[2] = char(v.month);
    b[3] = char(v.day);
    b[4] = char(v.hour + 1);
    b[5] = char(v.minute + 1);
    b[6] = char(v.second + 1);
    if (withFraction) {
        for (int i = 0; i < 4; ++i) b[7 + i] = char(uint8_t(v.nanosecond >> (24 - 8 * i)));
    }
    return b;
}

int64_t unixSecondsOf(const TimestampValue& v) {
    const date::sys_days day{date::year{v.year} / date::month{v.month} / date::day{v.day}};
    return int64_t(day.time_since_epoch().count()) * 86400 + v.hour * 3600 + v.minute * 60 +
           v.second;
}

// The civil date and time of an instant moved by `offsetSeconds`.
TimestampValue atOffset(int64_t unixSeconds, uint32_t nanosecond, int32_t offsetSeconds) {
    const int64_t local = unixSeconds + offsetSeconds;
    int64_t days = local / 86400;
    int64_t secondOfDay = local % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const date::year_month_day ymd{date::sys_days{date::days{days}}};
    TimestampValue v;
    v.year = int32_t(ymd.year());
    v.month = uint8_t(unsigned(ymd.month()));
    v.day = uint8_t(unsigned(ymd.day()));
    v.hour = uint8_t(secondOfDay / 3600);
    v.minute = uint8_t(secondOfDay / 60 % 60);
    v.second = uint8_t(secondOfDay % 60);
    v.nanosecond = nanosecond;
    v.offsetSeconds = offsetSeconds;
    return v;
}

// `utc` moved by `offsetSeconds` when that keeps it within its month: the
// time of day changes and the day by at most one, with no calendar
// arithmetic. A 29 February goes the long way, which turns a Julian-only
// leap day into 1 March as before.
std::optional<TimestampValue> nearDayAtOffset(TimestampValue utc, int32_t offsetSeconds) {
    if (utc.month == 2 && utc.day == 29) return std::nullopt;
    int32_t secondOfDay = utc.hour * 3600 + utc.minute * 60 + utc.second + offsetSeconds;
    if (secondOfDay < 0) {
        if (utc.day == 1) return std::nullopt;
        --utc.day;
        secondOfDay += 86400;
    } else if (secondOfDay >= 86400) {
        if (utc.day >= 28) return std::nullopt;  // every month has 28 days
        ++utc.day;
        secondOfDay -= 86400;
    }
    utc.hour = uint8_t(secondOfDay / 3600);
    utc.minute = uint8_t(secondOfDay / 60 % 60);
    utc.second = uint8_t(secondOfDay % 60);
    utc.offsetSeconds = offsetSeconds;
    return utc;
}

TimestampValue inZone(TimestampValue v, const TimeZone& zone) {
    v.offsetSeconds = zone.offsetAtLocal(v.year, v.month, v.day, v.hour, v.minute, v.second);
    return v;
}

struct StoredZone {
    bool isRegion = false;
    int regionId = 0;
    int32_t offsetSeconds = 0;
};

Result<StoredZone> readZone(std::string_view b) {
    const uint8_t first = uint8_t(b[11]);
    const uint8_t second = uint8_t(b[12]);
    StoredZone zone;
    if (first & kTzRegionFlag) {
        zone.isRegion = true;
        zone.regionId = ((first & 0x7F) << 6) | ((second & 0xFC) >> 2);
        return zone;
    }
    const int hours = int(first) - kTzHourBias;
    const int minutes = int(second) - kTzMinuteBias;
    if (hours < -15 || hours > 15 || minutes < -59 || minutes > 59) return invalidDate();
    zone.offsetSeconds = hours * 3600 + minutes * 60;
    return zone;
}

// The offset a region-form zone has at an instant, in whole minutes (the form in
// which an offset is shown, so the wall-clock time and offset keep the instant).
// A region id without a name, or a name the time zone database does not know,
// gives UTC.
int32_t regionOffsetAt(int regionId, int64_t unixSeconds) {
    // Each id is resolved once (a lookup in the time zone database) and kept.
    static std::mutex mutex;
    static std::unordered_map<int, std::optional<TimeZone>> resolved;
    std::optional<TimeZone> zone;
    {
        std::lock_guard lock(mutex);
        auto [entry, added] = resolved.try_emplace(regionId);
        if (added) {
            if (std::optional<std::string_view> name = regionNameOf(regionId)) entry->second = TimeZone::resolve(*name);
        }
        zone = entry->second;
    }
    if (!zone) return 0;
    return zone->offsetAtUtc(unixSeconds) / 60 * 60;
}

}  // namespace

Result<TimestampValue> decodeDate(std::string_view bytes, const TimeZone& zone) {
    if (bytes.size() != kDateSize) return invalidDate();
    auto fields = readFields(bytes);
    if (!fields) return fields.takeError();
    return inZone(*fields, zone);
}

Result<TimestampValue> decodeTimestamp(std::string_view bytes, const TimeZone& zone) {
    if (bytes.size() != kDateSize && bytes.size() != kTimestampSize) return invalidDate();
    auto fields = readFields(bytes);
    if (!fields) return fields.takeError();
    return inZone(*fields, zone);
}

Result<TimestampValue> decodeTimestampTz(std::string_view bytes) {
    if (bytes.size() != kTimestampTzSize) return invalidDate();
    auto utc = readFields(bytes);
    if (!utc) return utc.takeError();
    auto zone = readZone(bytes);
    if (!zone) return zone.takeError();
    if (!zone->isRegion) {
        if (std::optional<TimestampValue> local = nearDayAtOffset(*utc, zone->offsetSeconds)) return *local;
    }
    const int64_t instant = unixSecondsOf(*utc);
    const int32_t offset = zone->isRegion ? regionOffsetAt(zone->regionId, instant) : zone->offsetSeconds;
    return atOffset(instant, utc->nanosecond, offset);
}

Result<TimeZone> zoneOfTimestampTz(std::string_view bytes) {
    auto value = decodeTimestampTz(bytes);
    if (!value) return value.takeError();
    return TimeZone::fixedOffset(value->offsetSeconds);
}

Result<std::string> encodeDate(const TimestampValue& value) {
    if (!fieldsValid(value)) return Error::generic("cannot encode date: field out of range");
    return writeFields(value, false);
}

Result<std::string> encodeTimestamp(const TimestampValue& value, bool compressWhole) {
    if (!fieldsValid(value)) return Error::generic("cannot encode timestamp: field out of range");
    return writeFields(value, !(compressWhole && value.nanosecond == 0));
}

Result<std::string> encodeTimestampTz(const TimestampValue& value) {
    const int32_t offset = value.offsetSeconds;
    if (!fieldsValid(value) || offset % 60 != 0 || offset <= -13 * 3600 || offset >= 15 * 3600) {
        return Error::generic("cannot encode timestamp with time zone: field out of range");
    }
    const TimestampValue utc = atOffset(unixSecondsOf(value), value.nanosecond, -offset);
    if (!fieldsValid(utc)) {
        return Error::generic("cannot encode timestamp with time zone: field out of range");
    }
    std::string b = writeFields(utc, true);
    b.push_back(char(offset / 3600 + kTzHourBias));
    b.push_back(char(offset / 60 % 60 + kTzMinuteBias));
    return b;
}

Result<std::string> encodeTimestampTzRegion(const TimestampValue& utcValue, int regionId) {
    if (!fieldsValid(utcValue) || regionId < 0 || regionId > kMaxRegionId) {
        return Error::generic("cannot encode timestamp with time zone: field out of range");
    }
    std::string b = writeFields(utcValue, true);
    b.push_back(char(kTzRegionFlag | (regionId >> 6)));
    b.push_back(char((regionId & 0x3F) << 2));
    return b;
}

}  // namespace dw
