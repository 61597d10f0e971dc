// Executes one SQL text on a new cursor: parse, execute, commit, and for a
// query the describe information and the first batch of rows.
#pragma once

#include <string_view>

#include "common/result.h"
#include "database/ttc/channel.h"
#include "database/ttc/messages/statement_reply.h"

namespace dw::ttc {

enum class StatementKind { Query, PlSql, Other };

// Looks at the first keyword (after blanks and comments) the way the server
// will: SELECT / WITH is a query, BEGIN / DECLARE / CALL a PL/SQL block.
StatementKind classifyStatement(std::string_view sql);

struct ExecuteResult {
    CallOutcome outcome;
    uint16_t cursorId = 0;
    bool moreRows = false;  // a query whose rows are not all fetched yet
};

// Sends the execute call with `sql` unchanged and reads its reply into `reply`.
// LOB columns are then defined to travel inline (LONG / LONG RAW) or, in post
// mode, as locators whose content the caller reads apart.
Result<ExecuteResult> executeStatement(Channel& channel, std::string_view sql, StatementKind kind,
                                       uint32_t prefetchRows, StatementReply& reply,
                                       LobFetchMode lobFetchMode = LobFetchMode::Inline);

// Asks for the next `rows` rows of an open cursor.
Result<ExecuteResult> fetchRows(Channel& channel, uint16_t cursorId, uint32_t rows,
                                StatementReply& reply);

// The two halves of fetchRows, for a caller that asks for the next rows early
// and reads the reply later: no other call may use the channel in between.
Status sendFetch(Channel& channel, uint16_t cursorId, uint32_t rows);
Result<ExecuteResult> receiveFetchReply(Channel& channel, uint16_t cursorId, uint32_t rows,
                                        StatementReply& reply);

// Closes cursors (best effort, no reply of its own: travels as a piggyback
// in front of the next call, here the logoff).
void writeCloseCursors(Channel& channel, wire::WriteBuffer& out, const std::vector<uint16_t>& cursors);

// Ends the session.
Status logoff(Channel& channel, const std::vector<uint16_t>& cursorsToClose);

}  // namespace dw::ttc
