// A time zone for reading Oracle date and time values: a fixed UTC offset or an IANA
// region (through the system time zone database).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dw::platform {
class ZoneRules;
}

namespace dw {

class TimeZone {
public:
    // UTC (a fixed offset of zero).
    TimeZone() = default;

    static TimeZone utc() { return TimeZone(); }
    // A fixed offset, east of UTC positive. Offsets beyond +-24 hours are clamped.
    static TimeZone fixedOffset(int32_t offsetSeconds);
    // The zone called `name`: "UTC", "Local" (the program's local zone: TZ when set,
    // else the machine's zone, as the C library reads it) or an IANA name such
    // as "Asia/Shanghai". Nullopt when the name cannot be resolved (also when the
    // system time zone database is unusable).
    static std::optional<TimeZone> resolve(std::string_view name);

    // Offset (seconds east of UTC) in force at the given UTC instant.
    int32_t offsetAtUtc(int64_t unixSeconds) const;
    // Offset in force at a wall-clock time in this zone. A time in a gap or an overlap
    // of a region's clock changes takes the offset in force before the change.
    int32_t offsetAtLocal(int32_t year, unsigned month, unsigned day, unsigned hour,
                          unsigned minute, unsigned second) const;

    bool isRegion() const { return region_ != nullptr || local_; }
    // "+08:00" style for fixed offsets, the IANA name for regions, "Local".
    std::string name() const;

private:
    int32_t fixedOffsetSeconds_ = 0;
    const platform::ZoneRules* region_ = nullptr;
    bool local_ = false;  // the C library's local zone
};

// Reads an offset text such as "+08:00", "-05:30", "+05:30:15", "+8:00" or "Z"
// (the form in which a server announces its database time zone).
std::optional<TimeZone> parseUtcOffset(std::string_view text);

}  // namespace dw
