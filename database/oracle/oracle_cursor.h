// The cursor over a query's rows: pipelined fetching sized by the bytes of
// each reply, LOB content read through locators, and the decoding of each
// batch into values.
#pragma once

#include <cstdint>
#include <memory>

#include "common/console.h"
#include "database/database_client.h"
#include "database/oracle/oracle_connection.h"
#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/statement_reply.h"

namespace dw {

// Takes over a query's first reply and decodes the rows that came with it; a
// value that cannot be decoded fails the query. What the server tells the
// user on the way (the query id) goes to `notes`.
Result<std::unique_ptr<ResultCursor>> openOracleCursor(std::shared_ptr<OracleConnection> connection,
                                                       const QueryDeadline& deadline,
                                                       std::unique_ptr<ttc::StatementReply> reply,
                                                       ttc::ExecuteResult first, uint32_t rowsPerFetch,
                                                       Console& notes);

// Writes the query id a reply carries, if any, to `notes`.
void noteQueryId(Console& notes, const ttc::CallOutcome& outcome);

}  // namespace dw
