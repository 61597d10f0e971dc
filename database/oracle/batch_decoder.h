// Turns the rows of a statement reply, read where they lie in the reply's
// cells, into column values with the type layer's decoders, under the
// connection's decoding context. The one decode path of a query's rows: the
// cursor decodes each batch with it, and so does the benchmark.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/column_value.h"
#include "common/result.h"
#include "common/value_sink.h"
#include "database/oracle/locator_resolver.h"
#include "database/ttc/messages/statement_reply.h"
#include "database/types/column_value_decoder.h"

namespace dw {

class BatchDecoder {
public:
    // Decodes under a copy of `context` (with converters of its own).
    explicit BatchDecoder(const DecodeContext& context) : context_(context) {}
    BatchDecoder(const BatchDecoder&) = delete;
    BatchDecoder& operator=(const BatchDecoder&) = delete;

    // Decodes every row that has arrived in `reply` into `out`, `width`
    // values per row, reading LOB content through locators with `readLob`,
    // then lets go of the rows (with `moreToCome` the newest stays as the row
    // that repeated columns of the next batch refer to). The slots of the
    // last batch are reused (see decodeRow). Returns the rows decoded. On
    // the first value that cannot be decoded or read nothing of the batch is
    // kept: the rows are let go and `out` is emptied.
    Result<size_t> decodeBatch(ttc::StatementReply& reply, size_t width, bool moreToCome,
                               const LobReader& readLob, std::vector<ColumnValue>& out);

    // How each column's values reach the decoders, as the columns of `reply`
    // are now described and defined (decodeBatch finds them for each batch).
    void findValueSources(const ttc::StatementReply& reply);
    // True when, as found last, some column's content is read through
    // locators (round trips of its own) rather than taken from the row.
    bool readsContentApart() const { return hasLocators_; }

    // Decodes row `row` of `reply` into `out`, one slot per column (null
    // where the row is shorter). Large values are taken rather than copied
    // where `moreToCome` allows it. The content behind the row's locators is
    // read first, all of it, then every value is decoded. The slots are
    // reused, so that a text value keeps the storage the slot had; a large
    // one is let go first.
    Status decodeRow(ttc::StatementReply& reply, size_t row, bool moreToCome, const LobReader& readLob,
                     std::span<ColumnValue> out);

    // Decodes row `row` of `reply` straight into `sink`, a value per slot of
    // `slots` (null where the row is shorter), as decodeRow would decode it;
    // `slots` hold the values that cannot be handed over from the row's
    // bytes. For batches whose content is all in the rows (readsContentApart
    // false, as found last). On failure the row's earlier values have
    // reached `sink`.
    Status deliverRow(ttc::StatementReply& reply, size_t row, bool moreToCome, std::span<ColumnValue> slots,
                      ValueSink& sink);

private:
    DecodeContext context_;
    std::vector<ValueSource> sources_;   // per column, for the batch being decoded
    std::vector<SinkRoute> routes_;      // per column, for the rows delivered to a sink
    bool hasLocators_ = false;           // some column's values are not inline
    std::vector<ResolvedValue> content_;  // per column, the content of the row being decoded
};

}  // namespace dw
