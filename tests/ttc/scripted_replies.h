// Replies to a query scripted with the test server's reply writers, the
// calls of a query's life over the in-memory client (execute, then fetches on
// its cursor) and the values of the rows as the reply holds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/statement_reply.h"
#include "test-server/reply_writer.h"
#include "tests/ttc/client_over_memory.h"

namespace dw::ttc {

inline const testserver::ReplyFormat kScriptFormat{.fieldVersion = wire::kFieldVersion19_1};

// The cursor id the scripted replies give a query.
inline constexpr uint16_t kScriptCursor = 5;

inline testserver::Column scriptColumn(std::string name, testserver::ColumnType type, uint32_t size = 0) {
    testserver::Column c;
    c.name = std::move(name);
    c.type = &testserver::typeInfo(type);
    c.size = size;
    return c;
}

// The end of a reply: more rows to come, or "no data found".
inline void endOfReply(wire::WriteBuffer& w, bool more) {
    testserver::writeError(w, kScriptFormat,
                           {more ? 0 : wire::kErrNoDataFound, more ? "" : "ORA-01403: no data found", 0,
                            kScriptCursor, 0});
}

// A LONG value in chunks of `chunk` bytes, with the indicator and return code after it.
inline void writeLong(wire::WriteBuffer& w, std::string_view value, size_t chunk = 32767) {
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

// Rows of "SELECT ID, DOC FROM T", ID a NUMBER, DOC a LONG.
inline void describeIdAndDoc(wire::WriteBuffer& w) {
    testserver::writeDescribe(w, kScriptFormat,
                              {scriptColumn("ID", testserver::ColumnType::Number),
                               scriptColumn("DOC", testserver::ColumnType::Long)});
}
// A row with both values: `id` as its wire bytes, `doc` in chunks of `chunk` bytes.
inline void writeIdAndDoc(wire::WriteBuffer& w, std::string_view id, std::string_view doc, size_t chunk = 32767) {
    testserver::writeRowHeader(w, 1, {});
    w.writeU8(wire::kMsgRowData);
    w.writeBytesWithLength(id);
    writeLong(w, doc, chunk);
}
// A row whose DOC repeats the newest row's: only ID is sent.
inline void writeIdRepeatingDoc(wire::WriteBuffer& w, std::string_view id) {
    testserver::writeRowHeader(w, 1, std::string("\x01", 1));
    w.writeU8(wire::kMsgRowData);
    w.writeBytesWithLength(id);
}

// Serves `data` in packets of `size` bytes.
inline void serveInPieces(ClientOverMemory& h, std::string_view data, size_t size) {
    for (size_t at = 0; at < data.size(); at += size) h.serve(data.substr(at, size));
}

// Two batches of "SELECT ID, DOC FROM T": IDs 1 and 2 with the LONG values
// `older` and `newest`, then ID 3 whose DOC repeats the newest row's.
inline void serveNewestDocRepeatedInTheNextBatch(ClientOverMemory& h, std::string_view older,
                                                 std::string_view newest) {
    wire::WriteBuffer first;
    describeIdAndDoc(first);
    writeIdAndDoc(first, std::string("\xC1\x02", 2), older);
    writeIdAndDoc(first, std::string("\xC1\x03", 2), newest);
    endOfReply(first, true);
    serveInPieces(h, first.data(), 8000);
    wire::WriteBuffer second;
    writeIdRepeatingDoc(second, std::string("\xC1\x04", 2));
    endOfReply(second, false);
    h.serve(second.data());
}

// Value `i` of row `row` as bytes, "<null>" for null.
inline std::string valueAt(const StatementReply& reply, size_t row, size_t i) {
    if (row >= reply.rowCount()) return "<no such row>";
    const std::span<const Cell> cells = reply.rowCells(row);
    if (i >= cells.size()) return "<no such value>";
    const Cell& cell = cells[i];
    return cell.kind() == Cell::Kind::Null ? "<null>" : std::string(reply.bytes(cell));
}

// Executes `sql` as a query asking for `rows` rows; the outcome goes to
// `result` when given. Fails with the call's error text.
inline ::testing::AssertionResult query(ClientOverMemory& h, StatementReply& reply, const char* sql,
                                        uint32_t rows, ExecuteResult* result = nullptr) {
    Result<ExecuteResult> r = executeStatement(h.channel, sql, StatementKind::Query, rows, reply);
    if (!r) return ::testing::AssertionFailure() << r.error().text;
    if (result) *result = *r;
    return ::testing::AssertionSuccess();
}

// Asks cursor `cursorId` for the next `rows` rows and reads them into `reply`.
inline ::testing::AssertionResult fetch(ClientOverMemory& h, StatementReply& reply, uint16_t cursorId,
                                        uint32_t rows, ExecuteResult* result = nullptr) {
    if (Status sent = sendFetch(h.channel, cursorId, rows); !sent) {
        return ::testing::AssertionFailure() << sent.error().text;
    }
    Result<ExecuteResult> r = receiveFetchReply(h.channel, cursorId, rows, reply);
    if (!r) return ::testing::AssertionFailure() << r.error().text;
    if (result) *result = *r;
    return ::testing::AssertionSuccess();
}

}  // namespace dw::ttc
