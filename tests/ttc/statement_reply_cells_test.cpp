// Rows read in place: each value a place in the batch's bytes, repeated
// columns across batches, values split over packets, and large chunked values
// kept apart in one string.
#include <gtest/gtest.h>

#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/statement_reply.h"
#include "test-server/reply_writer.h"
#include "tests/ttc/client_over_memory.h"

namespace dw::ttc {
namespace {

const testserver::ReplyFormat kFormat{.fieldVersion = wire::kFieldVersion19_1};

testserver::Column column(std::string name, testserver::ColumnType type, uint32_t size = 0) {
    testserver::Column c;
    c.name = std::move(name);
    c.type = &testserver::typeInfo(type);
    c.size = size;
    return c;
}

void endOfReply(wire::WriteBuffer& w, bool more) {
    testserver::writeError(w, kFormat, {more ? 0 : wire::kErrNoDataFound, more ? "" : "ORA-01403: no data found", 0, 5, 0});
}

std::string valueAt(const StatementReply& reply, size_t row, size_t i) {
    const Cell& cell = reply.rowCells(row)[i];
    return cell.kind == Cell::Kind::Null ? "<null>" : std::string(reply.bytes(cell));
}

// A LONG value in chunks of `chunk` bytes, with the indicator and return code after it.
void writeLong(wire::WriteBuffer& w, std::string_view value, size_t chunk) {
    w.writeU8(wire::kLongLengthIndicator);
    for (size_t at = 0; at < value.size(); at += chunk) {
        const std::string_view part = value.substr(at, chunk);
        w.writeUB4(static_cast<uint32_t>(part.size()));
        w.writeBytes(part);
    }
    w.writeUB4(0);
    w.writeSB4(0);
    w.writeUB4(0);
}

// Serves `data` in packets of `size` bytes.
void serveInPieces(ClientOverMemory& h, std::string_view data, size_t size) {
    for (size_t at = 0; at < data.size(); at += size) h.serve(data.substr(at, size));
}

TEST(StatementReplyCells, RepeatedColumnsNullsAndSplitValuesAcrossBatches) {
    ClientOverMemory h;
    wire::WriteBuffer first;
    testserver::writeDescribe(first, kFormat,
                              {column("NAME", testserver::ColumnType::Varchar2, 300),
                               column("ID", testserver::ColumnType::Number)});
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
    Result<ExecuteResult> r =
        executeStatement(h.channel, "SELECT NAME, ID FROM T", StatementKind::Query, 2, reply);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(reply.rowCount(), 2u);
    EXPECT_EQ(valueAt(reply, 0, 0), "Alice");
    EXPECT_EQ(valueAt(reply, 0, 1), std::string("\xC1\x02", 2));
    EXPECT_EQ(valueAt(reply, 1, 0), std::string(200, 'b'));
    EXPECT_EQ(valueAt(reply, 1, 1), "<null>");
    reply.releaseRows(true);
    EXPECT_EQ(reply.rowCount(), 0u);

    Result<ExecuteResult> next = fetchRows(h.channel, 5, 10, reply);
    ASSERT_TRUE(next) << next.error().text;
    ASSERT_EQ(reply.rowCount(), 2u);
    EXPECT_EQ(valueAt(reply, 0, 0), "Carol");
    EXPECT_EQ(valueAt(reply, 0, 1), "<null>");  // the null of the earlier batch's newest row
    EXPECT_EQ(valueAt(reply, 1, 0), "Carol");
    EXPECT_EQ(valueAt(reply, 1, 1), std::string("\xC1\x04", 2));
    reply.releaseRows(false);  // no more rows were expected: nothing to refer to

    Result<ExecuteResult> last = fetchRows(h.channel, 5, 10, reply);
    ASSERT_TRUE(last) << last.error().text;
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
        testserver::writeDescribe(w, kFormat,
                                  {column("ID", testserver::ColumnType::Number),
                                   column("DOC", testserver::ColumnType::Long)});
        testserver::writeRowHeader(w, 1, {});
        w.writeU8(wire::kMsgRowData);
        w.writeBytesWithLength(std::string("\xC1\x02", 2));
        writeLong(w, value, c.chunk);
        testserver::writeRowHeader(w, 1, std::string("\x01", 1));  // DOC repeats
        w.writeU8(wire::kMsgRowData);
        w.writeBytesWithLength(std::string("\xC1\x03", 2));
        endOfReply(w, false);
        serveInPieces(h, w.data(), 8000);

        StatementReply reply(h.caps);
        Result<ExecuteResult> r =
            executeStatement(h.channel, "SELECT ID, DOC FROM T", StatementKind::Query, 2, reply);
        ASSERT_TRUE(r) << r.error().text;
        ASSERT_EQ(reply.rowCount(), 2u);
        const Cell first = reply.rowCells(0)[1];
        const Cell second = reply.rowCells(1)[1];
        EXPECT_EQ(first.kind, c.kind);
        EXPECT_EQ(second.kind, c.kind);
        // (compared as a whole: a failure would print megabytes)
        EXPECT_TRUE(reply.bytes(first) == value);
        EXPECT_TRUE(reply.bytes(second) == value);
        EXPECT_EQ(valueAt(reply, 1, 0), std::string("\xC1\x03", 2));
        if (c.kind == Cell::Kind::Large) {
            // Taking the first row's value leaves the repeated one whole.
            std::string taken = std::move(reply.largeValue(first));
            EXPECT_TRUE(taken == value);
            EXPECT_TRUE(reply.bytes(second) == value);
        }
        // The row list gives the same bytes for callers off the hot path.
        EXPECT_TRUE(reply.rows()[1][1].value_or("") == value);
    }
}

// The cursor takes the large values of a batch's rows except the newest one's
// while more rows are to come; a repeated column of the next batch still finds
// the newest value whole.
TEST(StatementReplyCells, LargeValueOfTheNewestRowStaysForTheNextBatch) {
    const std::string older(kLargeValueBytes * 2, 'o');
    const std::string newest(kLargeValueBytes * 3 + 5, 'n');
    ClientOverMemory h;
    wire::WriteBuffer first;
    testserver::writeDescribe(first, kFormat,
                              {column("ID", testserver::ColumnType::Number),
                               column("DOC", testserver::ColumnType::Long)});
    testserver::writeRowHeader(first, 1, {});
    first.writeU8(wire::kMsgRowData);
    first.writeBytesWithLength(std::string("\xC1\x02", 2));
    writeLong(first, older, 32767);
    testserver::writeRowHeader(first, 1, {});
    first.writeU8(wire::kMsgRowData);
    first.writeBytesWithLength(std::string("\xC1\x03", 2));
    writeLong(first, newest, 32767);
    endOfReply(first, true);
    serveInPieces(h, first.data(), 8000);
    wire::WriteBuffer second;
    testserver::writeRowHeader(second, 1, std::string("\x01", 1));  // DOC repeats
    second.writeU8(wire::kMsgRowData);
    second.writeBytesWithLength(std::string("\xC1\x04", 2));
    endOfReply(second, false);
    h.serve(second.data());

    StatementReply reply(h.caps);
    Result<ExecuteResult> r =
        executeStatement(h.channel, "SELECT ID, DOC FROM T", StatementKind::Query, 2, reply);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(reply.rowCount(), 2u);
    ASSERT_TRUE(reply.largeValuesMayBeTaken(0, true));
    ASSERT_FALSE(reply.largeValuesMayBeTaken(1, true));
    ASSERT_TRUE(reply.largeValuesMayBeTaken(1, false));
    std::string taken = std::move(reply.largeValue(reply.rowCells(0)[1]));
    EXPECT_TRUE(taken == older);
    EXPECT_TRUE(reply.bytes(reply.rowCells(1)[1]) == newest);
    reply.releaseRows(true);

    Result<ExecuteResult> next = fetchRows(h.channel, 5, 10, reply);
    ASSERT_TRUE(next) << next.error().text;
    ASSERT_EQ(reply.rowCount(), 1u);
    EXPECT_EQ(valueAt(reply, 0, 0), std::string("\xC1\x04", 2));
    EXPECT_EQ(reply.rowCells(0)[1].kind, Cell::Kind::Large);
    EXPECT_TRUE(reply.bytes(reply.rowCells(0)[1]) == newest);
}

// A row cut off by a broken connection leaves the rows before it as they were.
TEST(StatementReplyCells, RowCutOffLeavesTheEarlierRowsWhole) {
    ClientOverMemory h;
    wire::WriteBuffer w;
    testserver::writeDescribe(w, kFormat,
                              {column("ID", testserver::ColumnType::Number),
                               column("DOC", testserver::ColumnType::Long)});
    testserver::writeRowHeader(w, 1, {});
    w.writeU8(wire::kMsgRowData);
    w.writeBytesWithLength(std::string("\xC1\x02", 2));
    writeLong(w, "first", 10);
    testserver::writeRowHeader(w, 1, {});
    w.writeU8(wire::kMsgRowData);
    w.writeBytesWithLength(std::string("\xC1\x03", 2));
    writeLong(w, std::string(kLargeValueBytes * 3, 'y'), 32767);
    h.serve(w.data().substr(0, w.data().size() - 100000));  // then the stream ends

    StatementReply reply(h.caps);
    Result<ExecuteResult> r =
        executeStatement(h.channel, "SELECT ID, DOC FROM T", StatementKind::Query, 2, reply);
    EXPECT_FALSE(r);
    ASSERT_EQ(reply.rowCount(), 1u);
    EXPECT_EQ(valueAt(reply, 0, 0), std::string("\xC1\x02", 2));
    EXPECT_EQ(valueAt(reply, 0, 1), "first");
}

}  // namespace
}  // namespace dw::ttc
