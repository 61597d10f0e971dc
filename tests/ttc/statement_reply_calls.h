// Calls of a query's life over the in-memory client (execute, then fetches on
// its cursor) and the values of the rows as the reply holds them.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/statement_reply.h"
#include "tests/ttc/client_over_memory.h"

namespace dw::ttc {

// Serves `data` in packets of `size` bytes.
inline void serveInPieces(ClientOverMemory& h, std::string_view data, size_t size) {
    for (size_t at = 0; at < data.size(); at += size) h.serve(data.substr(at, size));
}

// Value `i` of row `row` as bytes, "<null>" for null.
inline std::string valueAt(const StatementReply& reply, size_t row, size_t i) {
    if (row >= reply.rowCount()) return "<no such row>";
    const std::span<const Cell> cells = reply.rowCells(row);
    if (i >= cells.size()) return "<no such value>";
    const Cell& cell = cells[i];
    return cell.kind == Cell::Kind::Null ? "<null>" : std::string(reply.bytes(cell));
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
