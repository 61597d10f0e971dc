// The regions of the IANA time zone database: the system's database on POSIX
// (through the date library), the zoneinfo folder shipped beside the program
// on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dw::platform {

// One region's rules; found ones live as long as the program.
class ZoneRules;

// The region called `name` ("Asia/Shanghai"; a link gives its target's rules
// under its own name), or nullptr when the name is unknown or the database unusable.
const ZoneRules* findZone(std::string_view name);
// The name the region was found by.
std::string zoneName(const ZoneRules& zone);
// Offset (seconds east of UTC) in force at the UTC instant.
int32_t zoneOffsetAtUtc(const ZoneRules& zone, int64_t unixSeconds);
// Offset in force at the wall-clock time given as seconds since 1970-01-01
// 00:00 of that clock; in a gap or an overlap the offset before the change.
int32_t zoneOffsetAtLocal(const ZoneRules& zone, int64_t wallClockSeconds);

}  // namespace dw::platform
