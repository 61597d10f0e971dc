/*
 * Decodes the rows of a statement reply into reusable value slots, or hands them straight to a
 * sink. findValueSources settles per column where values come from and which route they take to a
 * sink; the row methods index those results by column. It must therefore run before deliverRow:
 * with no routes found, that method sends null for every slot. decodeBatch calls it itself,
 * decodes the rows in order and then releases them.
 */
#include "database/oracle/batch_decoder.h"

#include <algorithm>
#include <variant>

namespace dw {

Result<size_t> BatchDecoder::decodeBatch(ttc::StatementReply& reply, size_t width, bool moreToCome,
                                         const LobReader& readLob, std::vector<ColumnValue>& out) {
    const size_t rows = reply.rowCount();
    // One flat array: with a width of 4, row 2 starts at slot 8. Resizing keeps the existing
    // elements, and so their storage, for reuse.
    out.resize(rows * width);
    if (rows > 0) findValueSources(reply);
    for (size_t row = 0; row < rows; ++row) {
        Status decoded = decodeRow(reply, row, moreToCome, readLob, std::span<ColumnValue>(out).subspan(row * width, width));
        if (!decoded) {
            reply.releaseRows(false);
            out.clear();
            return decoded.takeError();
        }
    }
    reply.releaseRows(moreToCome);
    return rows;
}

void BatchDecoder::findValueSources(const ttc::StatementReply& reply) {
    const std::vector<ColumnDescription>& columns = reply.columns();
    sources_.clear();
    routes_.clear();
    hasLocators_ = false;
    for (size_t i = 0; i < columns.size(); ++i) {
        routes_.push_back(sinkRoute(columns[i], context_));
        sources_.push_back(valueSource(columns[i], reply.carriesLocators(i)));
        hasLocators_ = hasLocators_ || sources_.back() != ValueSource::Inline;
    }
    // Resized rather than cleared, so entries may still hold an earlier row's content until
    // resolveValue refills them.
    content_.resize(columns.size());
}

Status BatchDecoder::decodeRow(ttc::StatementReply& reply, size_t row, bool moreToCome, const LobReader& readLob,
                               std::span<ColumnValue> out) {
    const std::vector<ColumnDescription>& columns = reply.columns();
    const std::span<const ttc::Cell> cells = reply.rowCells(row);
    // With 5 slots, 5 columns but 3 cells this is 3, and slots 3 and 4 become null.
    const size_t present = std::min({out.size(), cells.size(), columns.size()});
    // What stands for content kept elsewhere becomes that content.
    const bool resolves = hasLocators_ && sources_.size() >= present && content_.size() >= present;
    // Runs over the whole row before a slot is touched, so a failed read leaves `out` as it was.
    // Null cells are skipped and their content_ entry may be stale; the loop below tests the cell
    // for null first and never reads it.
    if (resolves) {
        for (size_t i = 0; i < present; ++i) {
            if (sources_[i] == ValueSource::Inline || cells[i].kind() == ttc::Cell::Kind::Null) continue;
            if (Status resolved = resolveValue(columns[i], sources_[i], reply.bytes(cells[i]), readLob, content_[i]);
                !resolved) {
                return resolved;
            }
        }
    }
    const bool mayTake = reply.largeValuesMayBeTaken(row, moreToCome);
    for (size_t i = 0; i < out.size(); ++i) {
        if (holdsLargeStorage(out[i])) out[i] = NullValue{};
        if (i >= present || cells[i].kind() == ttc::Cell::Kind::Null) {
            out[i] = NullValue{};
            continue;
        }
        const ttc::Cell& cell = cells[i];
        if (resolves && sources_[i] != ValueSource::Inline) {
            ResolvedValue& content = content_[i];
            if (content.null) {
                out[i] = NullValue{};
                continue;
            }
            // The resolved bytes are passed both as the view and as a string the decoder may take,
            // since content_ belongs to this object and not to the reply. The charset comes with
            // the content; values inline in the row pass 0.
            Status decoded = decodeInto(columns[i], content.bytes, &content.bytes, context_, content.charsetId, out[i]);
            if (!decoded) return decoded;
            continue;
        }
        // Non-null only for a large cell in a row whose values the reply allows to be taken;
        // otherwise the decoder gets just the view.
        std::string* owned = cell.kind() == ttc::Cell::Kind::Large && mayTake ? &reply.largeValue(cell) : nullptr;
        if (Status decoded = decodeInto(columns[i], reply.bytes(cell), owned, context_, 0, out[i]); !decoded) {
            return decoded;
        }
    }
    return {};
}

Status BatchDecoder::deliverRow(ttc::StatementReply& reply, size_t row, bool moreToCome, std::span<ColumnValue> slots,
                                ValueSink& sink) {
    const std::vector<ColumnDescription>& columns = reply.columns();
    const std::span<const ttc::Cell> cells = reply.rowCells(row);
    // routes_ counts here too, as this method does not refresh it and indexes it below.
    const size_t present = std::min({slots.size(), cells.size(), columns.size(), routes_.size()});
    const bool mayTake = reply.largeValuesMayBeTaken(row, moreToCome);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i >= present || cells[i].kind() == ttc::Cell::Kind::Null) {
            // A missing cell still sends a null, so the sink's values stay aligned with the slots.
            sink.null();
            continue;
        }
        const ttc::Cell& cell = cells[i];
        std::string* owned = cell.kind() == ttc::Cell::Kind::Large && mayTake ? &reply.largeValue(cell) : nullptr;
        if (Status decoded = decodeTo(routes_[i], columns[i], reply.bytes(cell), owned, context_, slots[i], sink);
            !decoded) {
            return decoded;
        }
    }
    return {};
}

}  // namespace dw
