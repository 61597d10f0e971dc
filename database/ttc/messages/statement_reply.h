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

// Values up to this size stay in the batch's buffer.
inline constexpr size_t kLargeValueBytes = size_t{64} << 10;

// A batch's buffer holds at most this many bytes, so that a place in it fits
// a cell; a reply that would pass it is a protocol error.
inline constexpr size_t kMaxBatchBytes = UINT32_MAX;

// Where one value of a row lies: in the batch's buffer, among the large values
// of the batch, or nowhere (null). One word, since a batch holds one per value
// and each is made and read where the rows are parsed: the place (32 bits),
// the size of an inline value (at most kLargeValueBytes), the kind (2 bits).
class Cell {
public:
    enum class Kind : uint8_t { Null, Inline, Large };

    Cell() = default;
    static Cell inlined(size_t at, size_t size) { return Cell(Kind::Inline, at, size); }
    static Cell large(size_t index) { return Cell(Kind::Large, index, 0); }

    Kind kind() const { return static_cast<Kind>(word_ >> 62); }
    // The offset in the batch's buffer, or the index of the large value.
    size_t at() const { return static_cast<uint32_t>(word_); }
    // The bytes of an inline value (0 for the others).
    size_t size() const { return static_cast<size_t>((word_ >> 32) & kSizeMask); }

private:
    static constexpr uint64_t kSizeMask = (uint64_t{1} << 30) - 1;
    Cell(Kind kind, size_t at, size_t size)
        : word_((uint64_t{static_cast<uint8_t>(kind)} << 62) | ((uint64_t{size} & kSizeMask) << 32) |
                static_cast<uint32_t>(at)) {}

    uint64_t word_ = 0;  // a null
};
static_assert(sizeof(Cell) == sizeof(uint64_t));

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
    // Drops the rows that have arrived; the newest stays as the row that
    // repeated columns of the next reply refer to.
    void dropRows();

    // The rows that have arrived, read in place: rowCount() rows of
    // columns().size() cells each. The bytes stay valid until the rows are
    // released or dropped, or the next call starts.
    size_t rowCount() const { return cells_.size() / width(); }
    std::span<const Cell> rowCells(size_t row) const {
        return std::span<const Cell>(cells_).subspan(row * width(), width());
    }
    // The bytes of an inline or large cell (empty for null).
    std::string_view bytes(const Cell& cell) const {
        if (cell.kind() == Cell::Kind::Inline) return std::string_view(bytes_).substr(cell.at(), cell.size());
        if (cell.kind() == Cell::Kind::Large) return large_[cell.at()];
        return {};
    }
    // The string of a large cell, which the caller may take once.
    std::string& largeValue(const Cell& cell) { return large_[cell.at()]; }
    // True when the large values of `row` may be taken before releaseRows
    // (`moreToCome` as it will be passed): not so for the newest row, which
    // the repeated columns of the next reply may refer to.
    bool largeValuesMayBeTaken(size_t row, bool moreToCome) const {
        return !moreToCome || row + 1 < rowCount();
    }
    // Lets go of every row read in place; with `moreToCome` the newest stays
    // (as a copy) as the row that repeated columns of the next reply refer to,
    // without it nothing does.
    void releaseRows(bool moreToCome);

    // Before a new call on the same cursor that asks for `rows` rows: a
    // reply with more rows than that is a protocol error.
    void startCall(uint32_t rows) {
        bitVector_.reset();
        rowLimit_ = rowCount() + rows;
        callRows_ = 0;
        callBytes_ = 0;
    }
    // Rows that arrived with the current call, and the bytes they hold here:
    // their values' bytes and a cell per value.
    size_t callRows() const { return callRows_; }
    size_t callBytes() const { return callBytes_; }

private:
    void readDescribeInfo(wire::ReadBuffer& in);
    ColumnDescription readColumnInfo(wire::ReadBuffer& in);
    void readRowHeader(wire::ReadBuffer& in);
    void readRowData(wire::ReadBuffer& in);
    // Finds the columns whose values travel as nothing but length-prefixed
    // bytes (numbers, text, dates, ...), read without looking at their type.
    void findPlainColumns();
    Cell readColumnValue(wire::ReadBuffer& in, const ColumnDescription& column, int wireType);
    Cell readLengthPrefixed(wire::ReadBuffer& in);
    Cell readChunked(wire::ReadBuffer& in);
    Cell storeInline(std::string_view value);
    Cell storeLarge(std::string value);
    Cell repeatedValue(size_t rowStart, size_t column);
    // Makes the newest row the reference of repeated columns, or (`keep`
    // false, or no rows) leaves the reference as it is; then empties the
    // batch's storage.
    void keepNewestAndClear(bool keep);
    // The reference of repeated columns: all null.
    void forgetReference();
    size_t width() const { return columns_.empty() ? 1 : columns_.size(); }
    void readIoVector(wire::ReadBuffer& in);
    void readImplicitResultSets(wire::ReadBuffer& in);
    bool isDuplicate(size_t column) const;

    const Capabilities& caps_;
    bool described_ = false;
    std::vector<ColumnDescription> columns_;
    std::vector<int> wireTypes_;  // how each column travels (differs after a define)
    std::vector<bool> plain_;     // per column, from findPlainColumns
    bool defined_ = false;
    std::string bytes_;               // the batch's inline value bytes
    std::vector<std::string> large_;  // the batch's large values
    std::vector<Cell> cells_;         // width() per row, oldest first
    // The newest row of the batches let go, which repeated columns of the
    // next batch's first row refer to: its cells point into previousBytes_
    // and previousLarge_ as a batch's cells point into bytes_ and large_.
    std::vector<Cell> previousCells_;
    std::string previousBytes_;
    std::vector<std::string> previousLarge_;
    size_t callRows_ = 0;
    size_t callBytes_ = 0;
    std::optional<std::string> bitVector_;
    size_t rowLimit_ = 0;
};

}  // namespace dw::ttc
