// The reply to a statement call (execute or fetch): column descriptions,
// rows, and the cursor's state. Rows are kept as raw value bytes; turning
// them into values is the caller's business.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "database/ttc/channel.h"
#include "database/types/column_description.h"
#include "database/types/lob_fetch_mode.h"

namespace dw::ttc {

// One row: per column the value's bytes, or nullopt for null.
using RawRow = std::vector<std::optional<std::string>>;

class StatementReply : public ReplyHandler {
public:
    explicit StatementReply(const Capabilities& caps) : caps_(caps) {}

    Handled handle(uint8_t type, ReadBuffer& in, CallOutcome& outcome) override;
    void handleParameters(ReadBuffer& in, CallOutcome& outcome) override;

    bool described() const { return described_; }
    // True when the columns include LOB-like types whose rows the server sends
    // only after the client has defined how it wants them.
    bool needsDefine() const;
    // Defines LOB columns as LONG / LONG RAW so their content travels in the
    // row (LobFetchMode::Inline), or as themselves so the rows carry locators
    // (LobFetchMode::Post). Returns the define type per column (for the
    // execute call).
    std::vector<uint8_t> defineLobs(LobFetchMode mode);
    // True when the column's values are locators whose content is read apart.
    bool carriesLocators(size_t column) const;
    const std::vector<ColumnDescription>& columns() const { return columns_; }
    std::deque<RawRow>& rows() { return rows_; }
    // Takes the oldest row that has arrived. Repeated columns of a later reply
    // refer to the newest row, so with `moreToCome` the last one leaves a copy
    // behind; the rows before it are handed over without one.
    RawRow takeRow(bool moreToCome);
    // Drops the rows that have arrived; the newest stays as the row that
    // repeated columns of the next reply refer to.
    void dropRows();
    // Before a new call on the same cursor that asks for `rows` rows: a
    // reply with more rows than that is a protocol error.
    void startCall(uint32_t rows) {
        bitVector_.reset();
        rowLimit_ = rows_.size() + rows;
        callRows_ = 0;
        callBytes_ = 0;
    }
    // Rows and value bytes that arrived with the current call.
    size_t callRows() const { return callRows_; }
    size_t callBytes() const { return callBytes_; }

private:
    void readDescribeInfo(ReadBuffer& in);
    ColumnDescription readColumnInfo(ReadBuffer& in);
    void readRowHeader(ReadBuffer& in);
    void readRowData(ReadBuffer& in);
    std::optional<std::string> readColumnValue(ReadBuffer& in, const ColumnDescription& column,
                                               int wireType);
    void readIoVector(ReadBuffer& in);
    void readImplicitResultSets(ReadBuffer& in);
    bool isDuplicate(size_t column) const;

    const Capabilities& caps_;
    bool described_ = false;
    std::vector<ColumnDescription> columns_;
    std::vector<int> wireTypes_;  // how each column travels (differs after a define)
    bool defined_ = false;
    std::deque<RawRow> rows_;
    RawRow previous_;  // the newest row once the rows have been taken
    size_t callRows_ = 0;
    size_t callBytes_ = 0;
    std::optional<std::string> bitVector_;
    size_t rowLimit_ = 0;
};

}  // namespace dw::ttc
