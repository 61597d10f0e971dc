/*
 * Converts a row's raw bytes column by column, stopping at the first value that fails. One
 * overload copies from the raw row and sizes its output; the other consumes the row and fills
 * slots the caller provides.
 */
#include "database/oracle/row_decoder.h"

namespace dw {

Status RowDecoder::decode(const std::vector<ColumnDescription>& columns,
                          const std::vector<std::optional<std::string>>& raw,
                          std::vector<ColumnValue>& out) const {
    out.assign(columns.size(), NullValue{});
    for (size_t i = 0; i < columns.size() && i < raw.size(); ++i) {
        Result<ColumnValue> value = toColumnValue(columns[i], raw[i], context_);
        if (!value) return value.takeError();
        out[i] = std::move(value.value());
    }
    return {};
}

Status RowDecoder::decode(const std::vector<ColumnDescription>& columns,
                          std::vector<std::optional<std::string>>&& raw, std::span<const int> contentCharsets,
                          std::span<ColumnValue> out) const {
    // Clearing first keeps values of the previous row out of reused slots: with five columns and
    // three raw values, the last two stay null.
    for (ColumnValue& v : out) v = NullValue{};
    for (size_t i = 0; i < columns.size() && i < raw.size() && i < out.size(); ++i) {
        const int charsetId = i < contentCharsets.size() ? contentCharsets[i] : 0;
        Result<ColumnValue> value = toColumnValue(columns[i], std::move(raw[i]), context_, charsetId);
        if (!value) return value.takeError();
        out[i] = std::move(value.value());
    }
    return {};
}

}  // namespace dw
