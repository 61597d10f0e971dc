// Readers of the client's requests after the function code: login calls,
// execute and re-execute, fetch, LOB operations and piggybacked calls. Each
// reads the whole request (the fields the server has no use for too) and
// fails with the buffer's error when the request is cut short.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/wire/read_buffer.h"
#include "test-server/pipeline.h"
#include "test-server/bind_values.h"

namespace dw::testserver {

// Both authentication phases.
struct AuthRequest {
    std::string user;
    uint32_t mode = 0;                          // ttc::kAuthMode* bits
    std::map<std::string, std::string> values;  // the key/value pairs
};
// `ub4ChunkLengths`: a long value's chunks carry UB4 lengths (the client
// offered 32K chunks in its runtime capabilities); else 1-byte lengths, as
// the 11.2 JDBC thin driver sends them.
Result<AuthRequest> readAuthRequest(wire::ReadBuffer& in, bool textsWithLength, bool ub4ChunkLengths = true);

// How the client defined one column: its wire type (0: as described) and
// whether it asked for the LOB length and chunk size before each locator
// (the LOB prefetch continuation flag; without it a LOB value is the locator
// alone).
struct ColumnDefine {
    uint8_t type = 0;
    bool lobPrefetch = false;
};

// Execute (kFuncExecute) and the re-executes, which carry no SQL and no
// defines: their options are the execute and, with fetch, the fetch bits.
struct ExecuteRequest {
    uint32_t options = 0;           // ttc::kExec* bits
    uint32_t cursorId = 0;
    uint32_t numIters = 0;          // rows to fetch with the execute
    uint32_t numBinds = 0;
    uint32_t executions = 0;        // al8i4[1]: rows of bind values that follow
    uint32_t dmlOptions = 0;        // al8i4[9]: ttc::kExecDmlRowcounts, implicit results
    std::vector<BindMetadata> binds;  // how each bind variable is bound
    std::string sql;
    std::vector<ColumnDefine> defines;  // how each column is defined
};
Result<ExecuteRequest> readExecuteRequest(wire::ReadBuffer& in, uint8_t function, uint8_t fieldVersion,
                                          bool textsWithLength, bool sb1Universal = false);

struct FetchRequest {
    uint32_t cursorId = 0;
    uint32_t count = 0;
};
Result<FetchRequest> readFetchRequest(wire::ReadBuffer& in);

// A call piggybacked before the main call. Closing and cancelling cursors
// name the cursors; the other kinds are read and passed over.
struct PiggybackRequest {
    uint8_t function = 0;
    std::vector<uint32_t> cursorIds;
    PipelineBegin pipeline;  // kFuncPipelineBegin: the pipeline's mode
    std::string locators;           // LOB operation: the locators, one after the other
};
// Fails (Protocol) on a kind the server does not know.
// Releasing temporary LOBs names their locators (kLocatorSize bytes each).
Result<PiggybackRequest> readPiggyback(wire::ReadBuffer& in, uint8_t fieldVersion);

struct LobRequest {
    uint32_t operation = 0;         // ttc::kLobOp*
    std::string locator;            // the source locator
    uint64_t offset = 0;            // 1-based source offset
    uint64_t destinationOffset = 0; // create temporary: the LOB's type code
    std::string data;               // write: the bytes written
    uint64_t amount = 0;
    bool sendAmount = false;        // the client wants the amount back
    bool hasBool = false;           // the client wants a boolean result back
};
// `ub4ChunkLengths`: a long write's chunks carry UB4 lengths (the thin
// drivers), else one-byte lengths (the JDBC thin driver).
Result<LobRequest> readLobRequest(wire::ReadBuffer& in, bool ub4ChunkLengths = true);

}  // namespace dw::testserver
