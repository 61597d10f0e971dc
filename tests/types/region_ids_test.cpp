#include "database/types/region_ids.h"

#include <gtest/gtest.h>

namespace dw {
namespace {

TEST(RegionIds, NamesAndIdsBothWays) {
    EXPECT_EQ(regionNameOf(383), "Europe/Berlin");
    EXPECT_EQ(regionIdOf("Europe/Berlin"), 383);
    EXPECT_EQ(regionIdOf("europe/berlin"), 383);
    // A name that several ids carry gives the lowest.
    EXPECT_EQ(regionNameOf(211), "EST");
    EXPECT_EQ(regionNameOf(1636), "EST");
    EXPECT_EQ(regionIdOf("EST"), 211);
    EXPECT_EQ(regionNameOf(0), std::nullopt);
    EXPECT_EQ(regionNameOf(0x1FFF), std::nullopt);
    EXPECT_EQ(regionNameOf(-1), std::nullopt);
    EXPECT_EQ(regionIdOf("Mars/Olympus_Mons"), std::nullopt);
    EXPECT_EQ(regionIdOf(""), std::nullopt);
}

TEST(RegionIds, TableIsSortedAndItsIdsFitTheZoneBytes) {
    // The lookup searches by id; a region id has 13 bits.
    for (size_t i = 0; i < region_table::kRegionCount; ++i) {
        const auto& r = region_table::kRegions[i];
        EXPECT_TRUE(r.id > 0 && r.id <= 0x1FFF) << r.id;
        if (i > 0) {
            EXPECT_LT(region_table::kRegions[i - 1].id, r.id);
        }
        EXPECT_EQ(regionNameOf(r.id), r.name);
    }
}

}  // namespace
}  // namespace dw
