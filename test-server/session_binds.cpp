// The session's side of bind variables: reading the rows of values after an
// execute call, the echo query's answer made from them, and the replies a
// scenario statement gives to its binds (out binds, implicit results, array
// DML row counts, batch errors).
#include <cstdlib>

#include "database/wire/ttc_constants.h"
#include "test-server/bind_echo.h"
#include "test-server/bind_replies.h"
#include "test-server/session.h"

namespace dw::testserver {

using wire::ReadBuffer;
using wire::WriteBuffer;

namespace {

constexpr int kErrNotAllBound = 1008;
constexpr int kErrInvalidTtcLength = 3146;
constexpr const char* kInvalidTtcLengthText = "ORA-03146: invalid buffer length for TTC field";

// The error number of a text that starts with "ORA-nnnnn", else `fallback`.
int codeOf(const std::string& text, int fallback) {
    return text.rfind("ORA-", 0) == 0 ? std::atoi(text.c_str() + 4) : fallback;
}

}  // namespace

BindLayout Session::bindLayout(const Cursor& cursor) const {
    BindLayout layout;
    layout.maxStringSize = format_.maxStringSize;
    layout.databaseCharset = scenario().database.charsetId;
    layout.plsql = isPlsqlText(cursor.sql);
    layout.ub4ChunkLengths = format_.ub4ChunkLengths;
    return layout;
}

Result<bool> Session::takeBindRows(ReadBuffer& in, uint8_t function, const ExecuteRequest& request,
                                   uint32_t cursorId, Cursor& cursor) {
    const bool declared = function == wire::kFuncExecute && !request.binds.empty();
    if (declared) cursor.binds = request.binds;
    // A define call carries no binds: the values of the execution stay. The
    // 11.2 JDBC driver re-executes with the values alone, bound as before.
    if (cursor.echo && cursor.binds.empty() && (request.options & wire::kExecExecute)) {
        // An echo query executed without binds has nothing to answer.
        if (Status st = replyError(kErrNotAllBound, "ORA-01008: not all variables bound", 0, cursorId); !st) {
            return st.takeError();
        }
        return false;
    }
    if (cursor.binds.empty() || (!declared && in.atPacketEnd())) return true;
    // One row of values for each execution; a query executes once.
    const Statement& statement = *cursor.statement;
    uint32_t expected = statement.isQuery || request.executions == 0 ? 1 : request.executions;
    const BindLayout layout = bindLayout(cursor);
    // A re-execution sends no values for the binds the block only writes
    // (the IO vector of the first execution named them), no execution any
    // for the binds of a RETURNING clause.
    std::vector<BindMetadata> sent;
    std::vector<size_t> positions;
    const std::vector<ScenarioBind>& directions = statement.bindReplies.binds;
    for (size_t i = 0; i < cursor.binds.size(); ++i) {
        const bool named = directions.size() == cursor.binds.size();
        const bool outOnly = named && (directions[i].returning || (function != wire::kFuncExecute &&
                                                                   directions[i].direction == BindDirection::Out));
        if (outOnly) continue;
        sent.push_back(cursor.binds[i]);
        positions.push_back(i);
    }
    std::vector<std::vector<BindValue>> rows;
    while (rows.size() < expected && !in.atPacketEnd()) {
        const uint8_t type = in.readU8();
        if (in.failed()) return in.error();
        if (type != wire::kMsgRowData) {
            if (Status st = replyError(kErrInvalidTtcLength, kInvalidTtcLengthText, 0, cursorId); !st) {
                return st.takeError();
            }
            return false;
        }
        Result<std::vector<BindValue>> row = readBindRow(in, sent, layout);
        if (!row) {
            if (row.error().kind != ErrorKind::Protocol) return row.takeError();
            if (Status st = replyError(kErrInvalidTtcLength, kInvalidTtcLengthText, 0, cursorId); !st) {
                return st.takeError();
            }
            return false;
        }
        std::vector<BindValue> full(cursor.binds.size());
        for (size_t k = 0; k < positions.size(); ++k) full[positions[k]] = std::move((*row)[k]);
        rows.push_back(std::move(full));
    }
    cursor.executions = static_cast<uint32_t>(rows.size());
    if (rows.empty() && !layout.plsql) {
        if (Status st = replyError(kErrNotAllBound, "ORA-01008: not all variables bound", 0, cursorId); !st) {
            return st.takeError();
        }
        return false;
    }
    if (cursor.echo) {
        std::optional<std::vector<std::string>> names = bindEchoColumns(cursor.sql);
        Result<Statement> echo = makeBindEcho(cursor.sql, names.value_or(std::vector<std::string>{}), cursor.binds,
                                              rows, layout, format_, lobs_);
        if (!echo) {
            const std::string& text = echo.error().text;
            int code = codeOf(text, wire::kErrInconsistentDataTypes);
            if (Status st = replyError(code, text, 0, cursorId); !st) return st.takeError();
            return false;
        }
        // Other bind types make other columns: the reply describes them anew.
        bool changed = cursor.echo->columns.size() != echo->columns.size();
        for (size_t i = 0; !changed && i < echo->columns.size(); ++i) {
            changed = cursor.echo->columns[i].type != echo->columns[i].type;
        }
        cursor.describeAgain = changed && !cursor.echo->columns.empty();
        *cursor.echo = std::move(*echo);
        cursor.statement = cursor.echo.get();
    }
    return true;
}

Status Session::replyWithBinds(WriteBuffer& out, const ExecuteRequest& request, uint32_t cursorId, Cursor& cursor) {
    const Statement& statement = *cursor.statement;
    const BindReplies& replies = statement.bindReplies;
    const bool flush = replies.flushOutBinds && !replies.binds.empty();
    if (Status st = writeOutBinds(out, replies, cursor.binds, values_, flush); !st) {
        return replyError(codeOf(st.error().text, 6502), st.error().text, 0, cursorId);
    }
    if (flush) {
        // The flush message ends this response; the client asks for the
        // values with a message of its own.
        if (Status sent = io_.sendData(out); !sent) return sent;
        Result<std::string> request = io_.nextDataPayload();
        if (!request) return request.takeError();
        if (request->empty() || static_cast<uint8_t>((*request)[0]) != wire::kMsgFlushOutBinds) {
            return Error::protocol("expected the client's flush of out binds");
        }
        out.clear();
        if (Status st = writeOutValues(out, replies, cursor.binds, values_); !st) {
            return replyError(codeOf(st.error().text, 6502), st.error().text, 0, cursorId);
        }
    }
    if (!replies.implicitResults.empty()) {
        // Each a cursor over a query of the scenario: its describe information and id.
        out.writeU8(wire::kMsgImplicitResultset);
        out.writeUB4(static_cast<uint32_t>(replies.implicitResults.size()));
        for (const std::string& sql : replies.implicitResults) {
            const Statement* query = scenario().findStatement(sql);
            if (!query || !query->isQuery) return replyError(900, "ORA-00900: invalid SQL statement", 0, cursorId);
            out.writeU8(0);
            writeDescribeBody(out, format_, query->columns);
            out.writeUB2(static_cast<uint16_t>(openCursor(*query, query->sql)));
        }
    }
    // An array DML: the row count of each execution, and the executions that
    // fail: all of them named when the client asked for batch errors, else
    // the call stops at the first.
    const uint32_t executions = std::max<uint32_t>(cursor.executions, 1);
    std::vector<BatchError> failed;
    for (const BatchError& e : replies.batchErrors) {
        if (e.row < executions) failed.push_back(e);
    }
    const bool batch = (request.options & wire::kExecBatchErrors) != 0;
    if (!failed.empty() && !batch) {
        const BatchError& first = failed.front();
        std::vector<uint64_t> before;
        int64_t done = rowCountOf(replies, statement.rowCount, first.row, &before);
        if (first.row == 0) done = 0;
        writeError(out, format_, {first.code, first.message, 0, cursorId, static_cast<uint64_t>(done)});
        return io_.sendData(out);
    }
    std::vector<uint64_t> each;
    const int64_t total = rowCountOf(replies, statement.rowCount, executions, &each);
    if (request.dmlOptions & wire::kExecDmlRowcounts) writeArrayRowCounts(out, cursorId, each);
    ErrorReply end{0, "", 0, cursorId, static_cast<uint64_t>(total)};
    if (!failed.empty()) end.batchErrors = &failed;
    writeError(out, format_, end);
    return io_.sendData(out);
}

}  // namespace dw::testserver
