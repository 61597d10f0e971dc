/*
 * Runs statements over the channel, fetches further rows, closes cursors and ends the session.
 * Calls that return rows share one pattern: write the request into a buffer, send it, tell the
 * StatementReply how many rows to expect, then read the reply and turn it into an ExecuteResult. A
 * query with LOB columns takes a second execute call on the same cursor, which says how those
 * columns are to travel. The cursor id ties the calls together: the first reply supplies it, and
 * the caller passes it back for later fetches and for closing.
 */
#include "database/ttc/messages/execute_message.h"

#include <cctype>

#include "database/types/type_traits.h"

namespace dw::ttc {
namespace {

std::string firstKeyword(std::string_view sql) {
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        // An opening parenthesis is passed over like a blank, so that a query written in
        // parentheses is still seen as one. The cast is needed because isspace is undefined for
        // negative char values.
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(') {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            // A line comment without a newline runs to the end of the text, which leaves the word
            // empty.
            size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    // Stops at the first character that is not a letter, so "SELECT*" still gives "SELECT".
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i]))));
        ++i;
    }
    return word;
}

// Fails only when the reply could not be read. An error sent by the server is left in
// outcome.error of a successful Result, so callers have to test both.
Result<ExecuteResult> finishCall(Channel& channel, StatementReply& reply, bool isQuery) {
    Result<CallOutcome> outcome = readReply(channel, reply);
    if (!outcome) return outcome.takeError();
    ExecuteResult result;
    result.outcome = std::move(outcome.value());
    // Assumes a query has more rows until the server says otherwise.
    result.moreRows = isQuery;
    result.cursorId = result.outcome.cursorId;
    if (result.outcome.error) {
        // For a query this code only marks the end of the rows, so it is turned into a normal
        // result. For other statements it stays an error, since a PL/SQL block can raise it for
        // real.
        if (result.outcome.error->code == wire::kErrNoDataFound && isQuery) {
            result.outcome.error.reset();
            result.moreRows = false;
        }
    }
    return result;
}

}  // namespace

// A text with no leading keyword, an empty one included, counts as Other.
StatementKind classifyStatement(std::string_view sql) {
    std::string word = firstKeyword(sql);
    if (word == "SELECT" || word == "WITH") return StatementKind::Query;
    if (word == "BEGIN" || word == "DECLARE" || word == "CALL") return StatementKind::PlSql;
    return StatementKind::Other;
}

namespace {

// What differs between the first execute call and the define call; writeExecute fills in the rest.
// The text and both vectors are borrowed and must live until writeExecute returns.
struct ExecuteCall {
    uint32_t options = 0;
    // Zero asks for a new cursor; another value reuses that cursor and leaves the SQL text out.
    uint16_t cursorId = 0;
    std::string_view sql;          // sent only for a new cursor
    // Sent as the number of rows to prefetch and, for a query on an existing cursor, also as the
    // execution count.
    uint32_t iterations = 1;
    bool isQuery = false;
    uint32_t dmlOptions = 0;
    const std::vector<ColumnDescription>* columns = nullptr;  // with defines
    // Runs parallel to `columns`: entry i is the type that column i is defined as. When it is set,
    // `columns` must be set too and be at least as long.
    const std::vector<uint8_t>* defines = nullptr;
};

// Writes the call as one run of fields without tags, so a field added, dropped or moved shifts all
// that follow. Pointer bytes of 1 announce data sent later, and that data comes in this order: SQL
// text, al8i4 values, defines.
void writeExecute(Channel& channel, wire::WriteBuffer& out, const ExecuteCall& call) {
    bool newCursor = call.cursorId == 0;
    size_t numDefines = call.defines ? call.defines->size() : 0;
    uint8_t fieldVersion = channel.caps().fieldVersion;
    channel.writeFunctionHeader(out, wire::kFuncExecute);
    out.writeUB4(call.options);                          // execute options
    out.writeUB4(call.cursorId);                         // cursor id
    out.writeU8(newCursor ? 1 : 0);                      // pointer (SQL text)
    out.writeUB4(newCursor ? static_cast<uint32_t>(call.sql.size()) : 0);  // SQL length
    out.writeU8(1);                                      // pointer (al8i4)
    // Must match the number of al8i4 values written below, indexes 0 to 12.
    out.writeUB4(13);                                    // al8i4 length
    out.writeU8(0);                                      // pointer (al8o4)
    out.writeU8(0);                                      // pointer (al8o4l)
    out.writeU8(0);                                      // prefetch buffer size
    out.writeUB4(call.iterations);                       // prefetch rows
    out.writeUB4(wire::kMaxLongLength);                        // maximum long size
    out.writeU8(0);                                      // pointer (binds)
    out.writeUB4(0);                                     // number of binds
    out.writeU8(0);                                      // pointer (al8pp)
    out.writeU8(0);                                      // pointer (al8txn)
    out.writeU8(0);                                      // pointer (al8txl)
    out.writeU8(0);                                      // pointer (al8kv)
    out.writeU8(0);                                      // pointer (al8kvl)
    out.writeU8(numDefines ? 1 : 0);                     // pointer (defines)
    out.writeUB4(static_cast<uint32_t>(numDefines));     // number of defines
    out.writeUB4(0);                                     // registration id
    out.writeU8(0);                                      // pointer (al8objlist)
    out.writeU8(1);                                      // pointer (al8objlen)
    out.writeU8(0);                                      // pointer (al8blv)
    out.writeUB4(0);                                     // al8blv
    out.writeU8(0);                                      // pointer (al8dnam)
    out.writeUB4(0);                                     // al8dnaml
    out.writeUB4(0);                                     // al8regid_msb
    if (fieldVersion >= wire::kFieldVersion12_1) {
        // The DML row counts came with 12.1: an 11.2 server reads the SQL next.
        out.writeU8(0);                                  // pointer (DML row counts)
        out.writeUB4(0);                                 // DML row counts length
        out.writeU8(0);                                  // pointer (DML row counts length)
    }
    // The fields grow with the server's version, and the innermost block is written only along
    // with this one. Sending them to an older server would make it read them as the SQL text or
    // the al8i4 values.
    if (fieldVersion >= wire::kFieldVersion12_2) {
        out.writeU8(0);                                  // pointer (SQL signature)
        out.writeUB4(0);                                 // SQL signature length
        out.writeU8(0);                                  // pointer (SQL id)
        out.writeUB4(0);                                 // SQL id size
        out.writeU8(0);                                  // pointer (SQL id length)
        if (fieldVersion >= wire::kFieldVersion12_2Ext1) {
            out.writeU8(0);                              // pointer (chunk ids)
            out.writeUB4(0);                             // number of chunk ids
        }
    }
    if (newCursor) {
        out.writeBytesWithLength(call.sql);              // SQL text
        out.writeUB4(1);                                 // al8i4[0] parse
    } else {
        out.writeUB4(0);                                 // al8i4[0] parse
    }
    // A new query sends 0, a query on an existing cursor its row count, and other statements 1.
    // With 100 rows to prefetch, the first call sends 0 here and the define call 100.
    out.writeUB4(call.isQuery ? (newCursor ? 0 : call.iterations) : 1);  // al8i4[1] execution count
    out.writeUB4(0);                                     // al8i4[2]
    out.writeUB4(0);                                     // al8i4[3]
    out.writeUB4(0);                                     // al8i4[4]
    out.writeUB4(0);                                     // al8i4[5] SCN part 1
    out.writeUB4(0);                                     // al8i4[6] SCN part 2
    out.writeUB4(call.isQuery ? 1 : 0);                  // al8i4[7] is query
    out.writeUB4(0);                                     // al8i4[8]
    out.writeUB4(call.dmlOptions);                       // al8i4[9] DML / implicit results
    out.writeUB4(0);                                     // al8i4[10]
    out.writeUB4(0);                                     // al8i4[11]
    out.writeUB4(0);                                     // al8i4[12]
    for (size_t i = 0; i < numDefines; ++i) {
        const ColumnDescription& c = (*call.columns)[i];
        uint8_t type = (*call.defines)[i];
        const TypeTraits& traits = typeTraits(type);
        out.writeU8(type);                               // data type
        out.writeU8(0x01);                               // flags: use indicators
        out.writeU8(0);                                  // precision
        out.writeU8(0);                                  // scale
        // A type that travels as LONG gets the general maximum, because the column's own maxBytes
        // is not the limit wanted for its content.
        out.writeUB4(traits.travelsAsLong ? wire::kMaxLongLength : c.maxBytes);  // maximum size
        out.writeUB4(0);                                 // max array elements
        out.writeUB4(traits.readThroughLocator ? wire::kLobPrefetchFlag : 0);  // cont flags
        out.writeUB4(0);                                 // OID
        out.writeUB2(0);                                 // version
        // Only columns with a character set form name a character set; the others send 0 for both.
        out.writeUB2(c.charsetForm != 0 ? channel.caps().clientCharsetId : 0);  // character set
        out.writeU8(c.charsetForm);                      // character set form
        out.writeUB4(0);                                 // LOB prefetch length
        // Belongs to each define, so it follows the same version test as the header fields; a
        // mismatch would misplace the next define.
        if (fieldVersion >= wire::kFieldVersion12_2) out.writeUB4(0);  // oaccolid
    }
}

}  // namespace

// Makes one round trip, or two when the reply asks for defines. `reply` then holds the rows and
// columns of the last call.
Result<ExecuteResult> executeStatement(Channel& channel, std::string_view sql, StatementKind kind,
                                       uint32_t prefetchRows, StatementReply& reply,
                                       LobFetchMode lobFetchMode) {
    ExecuteCall call;
    call.isQuery = kind == StatementKind::Query;
    call.sql = sql;
    // The commit option is set for every kind of statement, so the caller has no separate commit
    // to send.
    call.options = wire::kExecParse | wire::kExecExecute | wire::kExecCommit;
    call.dmlOptions = wire::kExecImplicitResultset;
    if (call.isQuery) {
        call.iterations = prefetchRows;
        // With prefetchRows at 0 the query is parsed and executed, but no rows are asked for.
        if (prefetchRows > 0) call.options |= wire::kExecFetch;
    }
    if (kind != StatementKind::PlSql) call.options |= wire::kExecNotPlsql;
    wire::WriteBuffer out;
    writeExecute(channel, out, call);
    if (Status s = channel.send(out); !s) return s.takeError();
    // Has to come before the reply is read; a statement that is not a query expects 0 rows.
    reply.startCall(call.isQuery ? call.iterations : 0);
    Result<ExecuteResult> result = finishCall(channel, reply, call.isQuery);
    // Only a query that succeeded and whose reply asks for defines goes on to the second call.
    if (!result || result->outcome.error || !call.isQuery || !reply.needsDefine()) return result;

    // LOB columns: define them so that their content travels in the rows,
    // then fetch as usual.
    uint16_t cursorId = result->cursorId;
    reply.dropRows();  // rows sent before the define carry locators only
    std::vector<uint8_t> defines = reply.defineLobs(lobFetchMode);
    // A copy of its own, which stays valid while the define call is written.
    std::vector<ColumnDescription> columns = reply.columns();
    ExecuteCall define;
    define.isQuery = true;
    // Being set, it makes writeExecute send no SQL text and a parse value of 0. The options below
    // likewise leave out kExecParse and kExecExecute, as the first call has done both.
    define.cursorId = cursorId;
    // The first batch still comes with the query call.
    define.options = wire::kExecDefine | wire::kExecNotPlsql | wire::kExecCommit | (prefetchRows > 0 ? wire::kExecFetch : 0);
    define.iterations = prefetchRows;
    define.columns = &columns;
    define.defines = &defines;
    wire::WriteBuffer again;
    writeExecute(channel, again, define);
    if (Status s = channel.send(again); !s) return s.takeError();
    // Starts the count again, because the define call has a reply of its own.
    reply.startCall(prefetchRows);
    Result<ExecuteResult> defined = finishCall(channel, reply, true);
    // The second reply may come without a cursor id or query id. Those of the first call are kept,
    // so that the caller can still fetch from the cursor and close it.
    if (defined && defined->cursorId == 0) defined->cursorId = cursorId;
    if (defined && !defined->outcome.queryId) defined->outcome.queryId = result->outcome.queryId;
    return defined;
}

// Returns once the request is sent. Each successful call needs one receiveFetchReply with the same
// cursor and row count.
Status sendFetch(Channel& channel, uint16_t cursorId, uint32_t rows) {
    wire::WriteBuffer out;
    channel.writeFunctionHeader(out, wire::kFuncFetch);
    out.writeUB4(cursorId);  // cursor id
    out.writeUB4(rows);      // rows wanted
    return channel.send(out);
}

Result<ExecuteResult> receiveFetchReply(Channel& channel, uint16_t cursorId, uint32_t rows,
                                        StatementReply& reply) {
    // The reply object is first touched here and not in sendFetch, so rows of the previous batch
    // can still be used while the request is under way.
    reply.startCall(rows);
    Result<ExecuteResult> result = finishCall(channel, reply, true);
    // A fetch reply without a cursor id gets the one asked for, so results can be chained from
    // fetch to fetch.
    if (result && result->cursorId == 0) result->cursorId = cursorId;
    return result;
}

Result<ExecuteResult> fetchRows(Channel& channel, uint16_t cursorId, uint32_t rows,
                                StatementReply& reply) {
    // After a failed send there is no reply to wait for.
    if (Status s = sendFetch(channel, cursorId, rows); !s) return s.takeError();
    return receiveFetchReply(channel, cursorId, rows, reply);
}

// Only appends to `out`; the caller adds the call it travels with and sends both.
void writeCloseCursors(Channel& channel, wire::WriteBuffer& out, const std::vector<uint16_t>& cursors) {
    // With no cursors nothing at all is written, not even a header with a count of 0.
    if (cursors.empty()) return;
    channel.writeFunctionHeader(out, wire::kFuncCloseCursors, wire::kMsgPiggyback);
    out.writeU8(1);                                           // pointer
    out.writeUB4(static_cast<uint32_t>(cursors.size()));      // number of cursors
    for (uint16_t id : cursors) out.writeUB4(id);
}

Status logoff(Channel& channel, const std::vector<uint16_t>& cursorsToClose) {
    // Declines every message type, since a logoff brings no data of its own to read.
    class LogoffReply final : public ReplyHandler {
    public:
        Handled handle(uint8_t, wire::ReadBuffer&, CallOutcome&) override { return Handled::No; }
    } reply;
    wire::WriteBuffer out;
    // Goes into the buffer before the logoff, because the session is gone once that has been
    // handled.
    writeCloseCursors(channel, out, cursorsToClose);
    channel.writeFunctionHeader(out, wire::kFuncLogoff);
    if (Status s = channel.send(out); !s) return s;
    Result<CallOutcome> outcome = readReply(channel, reply);
    // Only a failed send or read is returned; an error inside the outcome is not passed on.
    if (!outcome) return outcome.takeError();
    return {};
}

}  // namespace dw::ttc
