// Rows read in place: each value a place in the batch's bytes, repeated
// columns across batches, values split over packets, and large chunked values
// kept apart in one string.
#include <gtest/gtest.h>

#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/statement_reply.h"
#include "test-server/reply_writer.h"
#include "tests/ttc/client_over_memory.h"
#include "tests/ttc/scripted_replies.h"

namespace dw::ttc {
namespace {

const std::string kId2("\xC1\x02", 2);
const std::string kId3("\xC1\x03", 2);
const std::string kId4("\xC1\x04", 2);

TEST(StatementReplyCells, RepeatedColumnsNullsAndSplitValuesAcrossBatches) {
    ClientOverMemory h;
    wire::WriteBuffer first;
    testserver::writeDescribe(first, kScriptFormat,
                              {scriptColumn("NAME", testserver::ColumnType::Varchar2, 300),
                               scriptColumn("ID", testserver::ColumnType::Number)});
    testserver::writeRowHeader(first, 1, {});
    first.writeU8(wire::kMsgRowData);
    first.writeBytesWithLength("Alice");
    first.writeBytesWithLength(std::string("\xC1\x02", 2));
    testserver::writeRowHeader(first, 1, {});
    first.writeU8(wire::kMsgRowData);
    first.writeBytesWithLength(std::string(200, 'b'));  // split over three packets
    first.writeNull();
    endOfReply(first, true);
    serveInPieces(h, first.data(), 90);

    wire::WriteBuffer second;
    testserver::writeRowHeader(second, 1, std::string("\x01", 1));  // ID repeats from the earlier batch
    second.writeU8(wire::kMsgRowData);
    second.writeBytesWithLength("Carol");
    testserver::writeRowHeader(second, 1, std::string("\x02", 1));  // NAME repeats within the batch
    second.writeU8(wire::kMsgRowData);
    second.writeBytesWithLength(std::string("\xC1\x04", 2));
    endOfReply(second, true);
    h.serve(second.data());

    wire::WriteBuffer third;
    testserver::writeRowHeader(third, 1, std::string("\x02", 1));  // NAME repeats, but the
    third.writeU8(wire::kMsgRowData);                                      // reference was let go
    third.writeBytesWithLength(std::string("\xC1\x05", 2));
    endOfReply(third, false);
    h.serve(third.data());

    StatementReply reply(h.caps);
    ASSERT_TRUE(query(h, reply, "SELECT NAME, ID FROM T", 2));
    ASSERT_EQ(reply.rowCount(), 2u);
    EXPECT_EQ(valueAt(reply, 0, 0), "Alice");
    EXPECT_EQ(valueAt(reply, 0, 1), std::string("\xC1\x02", 2));
    EXPECT_EQ(valueAt(reply, 1, 0), std::string(200, 'b'));
    EXPECT_EQ(valueAt(reply, 1, 1), "<null>");
    reply.releaseRows(true);
    EXPECT_EQ(reply.rowCount(), 0u);

    ASSERT_TRUE(fetch(h, reply, kScriptCursor, 10));
    ASSERT_EQ(reply.rowCount(), 2u);
    EXPECT_EQ(valueAt(reply, 0, 0), "Carol");
    EXPECT_EQ(valueAt(reply, 0, 1), "<null>");  // the null of the earlier batch's newest row
    EXPECT_EQ(valueAt(reply, 1, 0), "Carol");
    EXPECT_EQ(valueAt(reply, 1, 1), std::string("\xC1\x04", 2));
    reply.releaseRows(false);  // no more rows were expected: nothing to refer to

    ASSERT_TRUE(fetch(h, reply, kScriptCursor, 10));
    ASSERT_EQ(reply.rowCount(), 1u);
    EXPECT_EQ(valueAt(reply, 0, 0), "<null>");
    EXPECT_EQ(valueAt(reply, 0, 1), std::string("\xC1\x05", 2));
}

TEST(StatementReplyCells, ChunkedValuesSmallInlineLargeApartEachRowItsOwn) {
    struct Case {
        const char* what;
        size_t size;
        size_t chunk;
        Cell::Kind kind;
    };
    const Case cases[] = {
        {"small, in chunks", 5000, 700, Cell::Kind::Inline},
        {"exactly the inline size", kLargeValueBytes, 32767, Cell::Kind::Inline},
        {"one byte past it", kLargeValueBytes + 1, 32767, Cell::Kind::Large},
        {"over several pieces, chunks across their ends", (size_t{5} << 20) / 2 + 3, 40001, Cell::Kind::Large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string value(c.size, 'x');
        for (size_t i = 0; i < value.size(); i += 997) value[i] = static_cast<char>('a' + i % 26);
        ClientOverMemory h;
        wire::WriteBuffer w;
        describeIdAndDoc(w);
        writeIdAndDoc(w, kId2, value, c.chunk);
        writeIdRepeatingDoc(w, kId3);
        endOfReply(w, true);
        serveInPieces(h, w.data(), 8000);
        wire::WriteBuffer next;
        writeIdRepeatingDoc(next, kId4);  // from the batch before
        endOfReply(next, false);
        h.serve(next.data());

        StatementReply reply(h.caps);
        ASSERT_TRUE(query(h, reply, "SELECT ID, DOC FROM T", 2));
        ASSERT_EQ(reply.rowCount(), 2u);
        const Cell first = reply.rowCells(0)[1];
        const Cell second = reply.rowCells(1)[1];
        EXPECT_EQ(first.kind(), c.kind);
        EXPECT_EQ(second.kind(), c.kind);
        // (compared as a whole: a failure would print megabytes)
        EXPECT_TRUE(reply.bytes(first) == value);
        EXPECT_TRUE(reply.bytes(second) == value);
        EXPECT_EQ(valueAt(reply, 1, 0), kId3);
        if (c.kind == Cell::Kind::Large) {
            // Taking the first row's value leaves the repeated one whole.
            std::string taken = std::move(reply.largeValue(first));
            EXPECT_TRUE(taken == value);
            EXPECT_TRUE(reply.bytes(second) == value);
        }
        // The newest row, kept once the batch is let go, gives the next
        // batch the same bytes in the same form.
        reply.releaseRows(true);
        ASSERT_TRUE(fetch(h, reply, kScriptCursor, 10));
        ASSERT_EQ(reply.rowCount(), 1u);
        EXPECT_EQ(valueAt(reply, 0, 0), kId4);
        EXPECT_EQ(reply.rowCells(0)[1].kind(), c.kind);
        EXPECT_TRUE(reply.bytes(reply.rowCells(0)[1]) == value);
    }
}

// The cursor takes the large values of a batch's rows except the newest one's
// while more rows are to come; a repeated column of the next batch still finds
// the newest value whole.
TEST(StatementReplyCells, LargeValueOfTheNewestRowStaysForTheNextBatch) {
    const std::string older(kLargeValueBytes * 2, 'o');
    const std::string newest(kLargeValueBytes * 3 + 5, 'n');
    ClientOverMemory h;
    serveNewestDocRepeatedInTheNextBatch(h, older, newest);

    StatementReply reply(h.caps);
    ASSERT_TRUE(query(h, reply, "SELECT ID, DOC FROM T", 2));
    ASSERT_EQ(reply.rowCount(), 2u);
    ASSERT_TRUE(reply.largeValuesMayBeTaken(0, true));
    ASSERT_FALSE(reply.largeValuesMayBeTaken(1, true));
    ASSERT_TRUE(reply.largeValuesMayBeTaken(1, false));
    std::string taken = std::move(reply.largeValue(reply.rowCells(0)[1]));
    EXPECT_TRUE(taken == older);
    EXPECT_TRUE(reply.bytes(reply.rowCells(1)[1]) == newest);
    reply.releaseRows(true);

    ASSERT_TRUE(fetch(h, reply, kScriptCursor, 10));
    ASSERT_EQ(reply.rowCount(), 1u);
    EXPECT_EQ(valueAt(reply, 0, 0), kId4);
    EXPECT_EQ(reply.rowCells(0)[1].kind(), Cell::Kind::Large);
    EXPECT_TRUE(reply.bytes(reply.rowCells(0)[1]) == newest);
}

// A row cut off by a broken connection leaves the rows before it as they were.
TEST(StatementReplyCells, RowCutOffLeavesTheEarlierRowsWhole) {
    ClientOverMemory h;
    wire::WriteBuffer w;
    describeIdAndDoc(w);
    writeIdAndDoc(w, kId2, "first", 10);
    writeIdAndDoc(w, kId3, std::string(kLargeValueBytes * 3, 'y'));
    h.serve(w.data().substr(0, w.data().size() - 100000));  // then the stream ends

    StatementReply reply(h.caps);
    EXPECT_FALSE(query(h, reply, "SELECT ID, DOC FROM T", 2));
    ASSERT_EQ(reply.rowCount(), 1u);
    EXPECT_EQ(valueAt(reply, 0, 0), kId2);
    EXPECT_EQ(valueAt(reply, 0, 1), "first");
}

}  // namespace
}  // namespace dw::ttc
