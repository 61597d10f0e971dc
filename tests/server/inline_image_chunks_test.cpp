// VECTOR and JSON values travel with their image inline, like a prefetched
// LOB; a long image is chunked in the form the client negotiated.
#include <gtest/gtest.h>

#include "database/wire/ttc_constants.h"
#include "test-server/scenario.h"
#include "test-server/value_writer.h"

namespace dw::testserver {
namespace {

TEST(InlineImageChunksTest, LongVectorImageInTheNegotiatedChunkForm) {
    // 40 FLOAT64 elements: a 337-byte image (17-byte header, 8 bytes each).
    std::string elements = "[1";
    for (int i = 2; i <= 40; ++i) elements += ", " + std::to_string(i);
    elements += "]";
    auto scenario = parseScenario(R"json({"statements": {"Q": {"columns": [{"name": "V", "type": "VECTOR"}],
                                    "rows": [[")json" + elements + R"json("]]}}})json");
    ASSERT_TRUE(scenario) << scenario.error().text;
    const Statement& statement = *(*scenario)->findStatement("Q");
    struct Case {
        bool ub4ChunkLengths;
        std::string chunking;  // after the long-length indicator: the first chunk's length
    };
    const Case cases[] = {
        {true, "\x02\x01\x51"},  // one UB4-length chunk of 337 bytes
        {false, "\xFC"},          // 1-byte lengths, at most 252 each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ub4ChunkLengths);
        ReplyFormat format;
        format.textsWithLength = false;  // the JDBC driver's form
        format.ub4ChunkLengths = c.ub4ChunkLengths;
        LobStore lobs;
        ValueWriter writer(**scenario, format, lobs, [](const Statement&) { return 1u; });
        wire::WriteBuffer out;
        ASSERT_TRUE(writer.writeValue(out, statement.columns[0], ColumnDefine{}, statement.rows[0][0]));
        // Image size 337 (UB4), again as UB8, the chunk size 8132, then the image.
        const std::string head = std::string("\x02\x01\x51\x02\x01\x51\x02\x1F\xC4\xFE", 10) + c.chunking;
        EXPECT_EQ(out.data().substr(0, head.size()), head);
        // Either form ends with a zero length, then comes the 40-byte empty locator.
        const std::string tail = std::string(1, '\0') + "\x28" + std::string(40, '\0');
        EXPECT_EQ(out.data().substr(out.size() - tail.size()), tail);
    }
}

}  // namespace
}  // namespace dw::testserver
