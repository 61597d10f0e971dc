// Column values of the rows a server sends, in the wire form of each type:
// plain values with a length prefix, LOBs as locators (kept in the LOB store)
// or inline when the client defined them as LONG, JSON and vectors inline
// like LOB values, XMLTYPE object images, ROWIDs and REF CURSORs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "database/wire/write_buffer.h"
#include "test-server/lob_store.h"
#include "test-server/reply_writer.h"
#include "test-server/request_reader.h"
#include "test-server/scenario.h"

namespace dw::testserver {

class ValueWriter {
public:
    // Opens a cursor over a query for a REF CURSOR value and returns its id.
    using OpenCursor = std::function<uint32_t(const Statement&)>;

    ValueWriter(const Scenario& scenario, const ReplyFormat& format, LobStore& lobs, OpenCursor openCursor)
        : scenario_(scenario), format_(format), lobs_(lobs), openCursor_(std::move(openCursor)) {}

    // One value as the client defined the column (a default ColumnDefine: as
    // described, no LOB prefetch). A cell the column cannot hold is an error.
    Status writeValue(wire::WriteBuffer& out, const Column& column, const ColumnDefine& define, const Cell& cell);
    // The row data message of row `row` (0-based) of `statement`.
    Status writeRow(wire::WriteBuffer& out, const Statement& statement, const std::vector<ColumnDefine>& defines,
                    int64_t row);

private:
    // The wire bytes of each value of a constant or cycle column, made on first
    // use for the client's define of the column.
    struct RepeatedValues {
        int define = -1;  // the define's type, with 0x100 for LOB prefetch
        std::vector<std::optional<std::string>> bytes;
    };

    // A generated value written the cheap way: repeated values from their
    // cached bytes, sequence numbers, texts and dates encoded straight into
    // `out`. False when only writeValue can make the value.
    Result<bool> writeGenerated(wire::WriteBuffer& out, const Statement& statement, size_t column,
                                const ColumnDefine& define, int64_t row);

    const Scenario& scenario_;
    const ReplyFormat& format_;
    LobStore& lobs_;
    OpenCursor openCursor_;
    std::unordered_map<const Statement*, std::vector<RepeatedValues>> repeated_;
    std::string text_;  // a generated text value, reused from row to row
};

}  // namespace dw::testserver
