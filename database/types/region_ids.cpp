/*
 * Translates between numeric region ids and region names over one shared constant table, by binary
 * search from id to name and by linear scan from name to id.
 */
#include "database/types/region_ids.h"

#include <algorithm>
#include <cctype>

namespace dw {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string_view> regionNameOf(int regionId) {
    using region_table::kRegions;
    const auto* end = kRegions + region_table::kRegionCount;
    // The search relies on kRegions being in ascending id order; an id that falls in a gap lands
    // on the next larger entry, hence the equality check below.
    const auto* found = std::lower_bound(kRegions, end, regionId,
                                         [](const region_table::RegionIdName& r, int id) { return r.id < id; });
    if (found == end || found->id != regionId) return std::nullopt;
    return std::string_view(found->name);
}

std::optional<int> regionIdOf(std::string_view name) {
    for (size_t i = 0; i < region_table::kRegionCount; ++i) {
        if (sameIgnoringCase(region_table::kRegions[i].name, name)) return region_table::kRegions[i].id;
    }
    return std::nullopt;
}

}  // namespace dw
