#include "common/platform/zone_database.h"

#include <date/tz.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

namespace dw::platform {

class ZoneRules {
public:
    explicit ZoneRules(const date::time_zone& zone) : zone_(zone) {}
    const date::time_zone& zone() const { return zone_; }

private:
    const date::time_zone& zone_;
};

const ZoneRules* findZone(std::string_view name) {
    const date::time_zone* found = nullptr;
    try {
        found = date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (found == nullptr) return nullptr;
    // One wrapper per zone, kept like the date library's own zones.
    static std::mutex mutex;
    static std::map<const date::time_zone*, std::unique_ptr<ZoneRules>> wrappers;
    std::lock_guard lock(mutex);
    std::unique_ptr<ZoneRules>& wrapper = wrappers[found];
    if (!wrapper) wrapper = std::make_unique<ZoneRules>(*found);
    return wrapper.get();
}

std::string zoneName(const ZoneRules& zone) { return std::string(zone.zone().name()); }

int32_t zoneOffsetAtUtc(const ZoneRules& zone, int64_t unixSeconds) {
    const date::sys_seconds instant{std::chrono::seconds{unixSeconds}};
    return static_cast<int32_t>(zone.zone().get_info(instant).offset.count());
}

int32_t zoneOffsetAtLocal(const ZoneRules& zone, int64_t wallClockSeconds) {
    const date::local_seconds wallClock{std::chrono::seconds{wallClockSeconds}};
    // For a unique time `first` is the answer; in a gap or an overlap it is the
    // offset in force before the change.
    return static_cast<int32_t>(zone.zone().get_info(wallClock).first.offset.count());
}

}  // namespace dw::platform
