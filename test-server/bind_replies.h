// The replies a real server gives to statements with binds beyond a query's
// rows, as a scenario names them: the out binds of a PL/SQL block (an IO
// vector message naming each bind's direction, then a row of the out
// values), the row count of each execution of an array DML, batch errors,
// and implicit results.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "database/wire/write_buffer.h"
#include "test-server/bind_values.h"
#include "test-server/reply_writer.h"
#include "test-server/scenario_binds.h"
#include "test-server/value_writer.h"

namespace dw::testserver {

// Reads a statement's "binds", "flushOutBinds", "rowCounts", "batchErrors"
// and "implicitResults"; errors name `where`.
Status parseBindReplies(const nlohmann::json& statement, BindReplies& replies, const std::string& where);

// The IO vector message and the row of out values of a PL/SQL block bound
// with `binds`: nothing when the scenario names no directions. With `flush`
// the IO vector ends with the flush-out-binds message instead (the values
// go in the reply to the client's flush, writeOutValues). A value the bind's
// type cannot hold is an error.
Status writeOutBinds(wire::WriteBuffer& out, const BindReplies& replies, const std::vector<BindMetadata>& binds,
                     ValueWriter& values, bool flush = false);
Status writeOutValues(wire::WriteBuffer& out, const BindReplies& replies, const std::vector<BindMetadata>& binds,
                      ValueWriter& values);

// The rows that `executions` executions affect (the statement's rowCount each
// when it names no rowCounts).
int64_t rowCountOf(const BindReplies& replies, int64_t rowCount, uint32_t executions, std::vector<uint64_t>* each);

// The return-parameter message with the row count of each execution (the
// client asked for array DML row counts), after the al8o4 array that names
// the cursor.
void writeArrayRowCounts(wire::WriteBuffer& out, uint32_t cursorId, const std::vector<uint64_t>& counts);

}  // namespace dw::testserver
