// The reply to a statement call (execute or fetch): column descriptions,
// rows, and the cursor's state. Rows are kept as raw value bytes; turning
// them into values is the caller's business.
//
// The value bytes of a batch go into one buffer that keeps its capacity from
// batch to batch; each value of a row is a place in it (or null). A value
// that grows past kLargeValueBytes (LONG-form LOB content arrives in chunks
// of unknown total) is kept apart, in pieces, and joined once it is whole, so
// that it is never held twice while it grows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/ttc/channel.h"
#include "database/types/column_description.h"
#include "database/types/lob_fetch_mode.h"

namespace dw::ttc {

// One row: per column the value's bytes, or nullopt for null.
using RawRow = std::vector<std::optional<std::string>>;

// Values up to this size stay in the batch's buffer.
inline constexpr size_t kLargeValueBytes = size_t{64} << 10;

// Where one value of a row lies: in the batch's buffer, among the large values
// of the batch, or nowhere (null).
struct Cell {
    enum class Kind : uint8_t { Null, Inline, Large };
    Kind kind = Kind::Null;
    size_t at = 0;    // offset in the batch's buffer, or index of the large value
    size_t size = 0;  // bytes
};

class StatementReply;

// The rows that have arrived and are not yet taken, as whole rows of bytes
// (for callers off the hot path).
class RowList {
public:
    explicit RowList(StatementReply& reply) : reply_(reply) {}
    size_t size() const;
    bool empty() const { return size() == 0; }
    RawRow operator[](size_t i) const;
    RawRow front() const { return (*this)[0]; }
    // Drops the rows; repeated columns of the next reply refer to the row
    // they referred to before these arrived.
    void clear();

    class Iterator {
    public:
        Iterator(const RowList& list, size_t i) : list_(&list), i_(i) {}
        RawRow operator*() const { return (*list_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i_ != other.i_; }

    private:
        const RowList* list_;
        size_t i_;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, size()); }

private:
    StatementReply& reply_;
};

class StatementReply : public ReplyHandler {
public:
    explicit StatementReply(const Capabilities& caps) : caps_(caps) {}

    Handled handle(uint8_t type, wire::ReadBuffer& in, CallOutcome& outcome) override;
    void handleParameters(wire::ReadBuffer& in, CallOutcome& outcome) override;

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
    RowList rows() { return RowList(*this); }
    // Takes the oldest row that has arrived. Repeated columns of a later reply
    // refer to the newest row, so with `moreToCome` the last one leaves a copy
    // behind; the rows before it are handed over without one.
    RawRow takeRow(bool moreToCome);
    // Drops the rows that have arrived; the newest stays as the row that
    // repeated columns of the next reply refer to.
    void dropRows();

    // The rows that have arrived, read in place: rowCount() rows of
    // columns().size() cells each. The bytes stay valid until the rows are
    // released, dropped or taken, or the next call starts.
    size_t rowCount() const { return (cells_.size() - firstCell_) / width(); }
    std::span<const Cell> rowCells(size_t row) const {
        return std::span<const Cell>(cells_).subspan(firstCell_ + row * width(), width());
    }
    // The bytes of an inline or large cell (empty for null).
    std::string_view bytes(const Cell& cell) const {
        if (cell.kind == Cell::Kind::Inline) return std::string_view(bytes_).substr(cell.at, cell.size);
        if (cell.kind == Cell::Kind::Large) return large_[cell.at];
        return {};
    }
    // The string of a large cell, which the caller may take once.
    std::string& largeValue(const Cell& cell) { return large_[cell.at]; }
    // True when the large values of `row` may be taken before releaseRows
    // (`moreToCome` as it will be passed): not so for the newest row, which
    // the repeated columns of the next reply may refer to.
    bool largeValuesMayBeTaken(size_t row, bool moreToCome) const {
        return !moreToCome || row + 1 < rowCount();
    }
    // Lets go of every row read in place; with `moreToCome` the newest stays
    // (as a copy) as the row that repeated columns of the next reply refer to.
    void releaseRows(bool moreToCome);

    // Before a new call on the same cursor that asks for `rows` rows: a
    // reply with more rows than that is a protocol error.
    void startCall(uint32_t rows) {
        bitVector_.reset();
        rowLimit_ = rowCount() + rows;
        callRows_ = 0;
        callBytes_ = 0;
    }
    // Rows and value bytes that arrived with the current call.
    size_t callRows() const { return callRows_; }
    size_t callBytes() const { return callBytes_; }

private:
    void readDescribeInfo(wire::ReadBuffer& in);
    ColumnDescription readColumnInfo(wire::ReadBuffer& in);
    void readRowHeader(wire::ReadBuffer& in);
    void readRowData(wire::ReadBuffer& in);
    Cell readColumnValue(wire::ReadBuffer& in, const ColumnDescription& column, int wireType);
    Cell readLengthPrefixed(wire::ReadBuffer& in);
    Cell readChunked(wire::ReadBuffer& in);
    Cell storeInline(std::string_view value);
    Cell storeLarge(std::string value);
    Cell repeatedValue(size_t rowStart, size_t column);
    std::optional<std::string> copyOf(const Cell& cell) const;
    // Keeps `row` (or nulls) as the reference of repeated columns, then
    // empties the batch's storage.
    void keepReferenceAndClear(std::optional<RawRow> row);
    RawRow takeNewestRow();
    size_t width() const { return columns_.empty() ? 1 : columns_.size(); }
    void readIoVector(wire::ReadBuffer& in);
    void readImplicitResultSets(wire::ReadBuffer& in);
    bool isDuplicate(size_t column) const;

    const Capabilities& caps_;
    bool described_ = false;
    std::vector<ColumnDescription> columns_;
    std::vector<int> wireTypes_;  // how each column travels (differs after a define)
    bool defined_ = false;
    std::string bytes_;               // the batch's inline value bytes
    std::vector<std::string> large_;  // the batch's large values
    std::vector<Cell> cells_;         // width() per row, oldest first
    size_t firstCell_ = 0;            // the cells before it were taken
    RawRow previous_;  // the newest row once the rows have been taken
    friend class RowList;
    size_t callRows_ = 0;
    size_t callBytes_ = 0;
    std::optional<std::string> bitVector_;
    size_t rowLimit_ = 0;
};

}  // namespace dw::ttc
