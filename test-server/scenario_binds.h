// What a scenario statement answers to its bind variables: the direction of
// each bind of a PL/SQL block and the value an out bind returns, the rows
// each execution of an array DML affects, the errors of a batch, and the
// queries a block returns as implicit results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dw::testserver {

enum class BindDirection : uint8_t { Out = 16, In = 32, InOut = 48 };

struct ScenarioBind {
    BindDirection direction = BindDirection::In;
    std::optional<std::string> value;  // out and in/out: the readable value returned (none: null)
    // A DML RETURNING ... INTO bind: no value is sent for it, and it returns
    // one value a row the statement affects.
    bool returning = false;
    std::vector<std::optional<std::string>> returned;
};

struct BatchError {
    uint32_t row = 0;       // 0-based execution
    int code = 0;
    std::string message;    // "ORA-nnnnn: ..."
};

struct BindReplies {
    std::vector<ScenarioBind> binds;            // PL/SQL: one entry a bind position
    std::vector<int64_t> rowCounts;             // DML: rows of each execution, cycled
    std::vector<BatchError> batchErrors;        // DML: executions that fail when the client asks for batch errors
    std::vector<std::string> implicitResults;   // PL/SQL: scenario queries returned as implicit results
    bool flushOutBinds = false;                 // PL/SQL: the out values wait for the client's flush request
};

}  // namespace dw::testserver
