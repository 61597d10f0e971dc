/*
 * Answers what UTC offset applies at an instant or a wall-clock time, for a fixed offset, a named
 * region or the C library's local zone. A TimeZone is in one of those three modes, and the offset
 * methods test local_ first, then region_, and fall back to fixedOffsetSeconds_. Region lookups go
 * to the platform zone database, while the local mode finds wall-clock offsets by probing
 * offsetAtUtc. parseUtcOffset builds fixed zones from text.
 */
#include "database/types/time_zone.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/platform/local_time.h"
#include "common/platform/zone_database.h"

namespace dw {

namespace {

constexpr int32_t kMaxOffsetSeconds = 24 * 3600;
constexpr size_t kMaxZoneNameLength = 128;

}  // namespace

TimeZone TimeZone::fixedOffset(int32_t offsetSeconds) {
    TimeZone zone;
    zone.fixedOffsetSeconds_ = std::clamp(offsetSeconds, -kMaxOffsetSeconds, kMaxOffsetSeconds);
    return zone;
}

std::optional<TimeZone> TimeZone::resolve(std::string_view name) {
    if (name == "UTC") return utc();
    if (name.empty() || name.size() > kMaxZoneNameLength) return std::nullopt;
    // A std::exception from the lookup is turned into nullopt, so a caller sees it the same way as
    // an unknown name.
    try {
        TimeZone zone;
        if (name == "Local") {
            // The zone the C library calls local (TZ, else the system's zone),
            // which every other local time of the program follows too.
            zone.local_ = true;
            return zone;
        }
        zone.region_ = platform::findZone(name);
        if (zone.region_ == nullptr) return std::nullopt;
        return zone;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int32_t TimeZone::offsetAtUtc(int64_t unixSeconds) const {
    // Tested first because a local zone has a null region_ and a zero fixed offset, and would
    // otherwise be answered as UTC.
    if (local_) {
        return platform::localTimeAt(unixSeconds).offsetSeconds;
    }
    if (region_ == nullptr) return fixedOffsetSeconds_;
    return platform::zoneOffsetAtUtc(*region_, unixSeconds);
}

int32_t TimeZone::offsetAtLocal(int32_t year, unsigned month, unsigned day, unsigned hour,
                                unsigned minute, unsigned second) const {
    if (local_) {
        const date::sys_days civil{date::year{year} / date::month{month} / date::day{day}};
        const int64_t wallClock = int64_t{civil.time_since_epoch().count()} * 86400 + hour * 3600 +
                                  minute * 60 + second;
        // The offset of a day earlier is the one before any change near this
        // time; it stands when the wall-clock time exists under it (also in an
        // overlap) or when no offset gives that time (a gap).
        const int32_t before = offsetAtUtc(wallClock - 86400);
        if (offsetAtUtc(wallClock - before) == before) return before;
        const int32_t after = offsetAtUtc(wallClock - before);
        // With a change from +1 to +2 hours at 02:00, 12:00 that day finds +2 here. 02:30 does not
        // exist: read as +1 it falls after the change and read as +2 before it, so neither probe
        // agrees and the earlier offset is returned.
        if (offsetAtUtc(wallClock - after) == after) return after;
        return before;
    }
    if (region_ == nullptr) return fixedOffsetSeconds_;
    const date::sys_days civil{date::year{year} / date::month{month} / date::day{day}};
    const int64_t wallClock = int64_t{civil.time_since_epoch().count()} * 86400 + hour * 3600 +
                              minute * 60 + second;
    return platform::zoneOffsetAtLocal(*region_, wallClock);
}

std::string TimeZone::name() const {
    if (local_) return "Local";
    if (region_ != nullptr) return platform::zoneName(*region_);
    if (fixedOffsetSeconds_ == 0) return "UTC";
    // The sign is printed apart, so the division works on the magnitude: -19800 gives 5 and 330 %
    // 60 = 30, "-05:30".
    const int32_t magnitude = std::abs(fixedOffsetSeconds_);
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", fixedOffsetSeconds_ < 0 ? '-' : '+',
                  magnitude / 3600, magnitude / 60 % 60);
    return text;
}

std::optional<TimeZone> parseUtcOffset(std::string_view text) {
    if (text == "Z" || text == "z") return TimeZone::utc();
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const bool negative = text[0] == '-';
    text.remove_prefix(1);

    int parts[3] = {0, 0, 0};
    int partCount = 0;
    while (partCount < 3) {
        size_t digits = 0;
        int value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // A third digit in a row is refused, which also keeps value at 99 or below.
            if (digits == 2) return std::nullopt;
            value = value * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        parts[partCount++] = value;
        text.remove_prefix(digits);
        if (text.empty()) break;
        if (text[0] != ':') return std::nullopt;
        text.remove_prefix(1);
    }
    // Hours alone, as in "+08", are refused; "+8:00" passes with parts 8 and 0 and gives 28800
    // seconds.
    if (!text.empty() || partCount < 2) return std::nullopt;
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    const int32_t seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return TimeZone::fixedOffset(negative ? -seconds : seconds);
}

}  // namespace dw
