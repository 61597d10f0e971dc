// The size of later fetches: by bytes for narrow and wide rows, within the
// floor set by rows and the ceiling.
#include <gtest/gtest.h>

#include "database/oracle/fetch_size.h"

namespace dw {
namespace {

TEST(FetchSize, LaterBatchesCarryAboutTheSameBytesForNarrowAndWideRows) {
    struct Case {
        const char* what;
        uint32_t least;
        size_t rows;
        size_t bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {"narrow rows: more rows per round trip", 1000, 25, 25 * 32, static_cast<uint32_t>(kFetchBytes / 32)},
        {"wide rows: never fewer than the floor", 1000, 25, 25 * 4000, 1000},
        {"very narrow rows: the ceiling", 1000, 100, 100, kMaxFetchRows},
        {"a larger first batch is the floor", 50000, 100, 100 * 100, 50000},
        {"no rows in the last reply", 1000, 0, 0, 1000},
        {"rows without bytes", 1000, 10, 0, kMaxFetchRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(laterFetchRows(c.least, c.rows, c.bytes), c.expected);
    }
    // Between the floor and the ceiling a round trip carries about kFetchBytes.
    for (size_t perRow : {20u, 60u, 120u, 400u}) {
        uint32_t rows = laterFetchRows(1000, 10, 10 * perRow);
        EXPECT_LE(rows * perRow, kFetchBytes);
        EXPECT_GT((rows + 1) * perRow, kFetchBytes);
    }
}

}  // namespace
}  // namespace dw
