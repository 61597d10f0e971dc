#include "database/oracle/row_decoder.h"

#include "database/types/column_value_decoder.h"

namespace dw {

struct RowDecoder::Context {
    DecodeContext decode;
};

RowDecoder::RowDecoder(const DecodeSettings& settings) : context_(std::make_unique<Context>()) {
    DecodeContext& c = context_->decode;
    c.nationalCharsetId = settings.nationalCharsetId;
    c.clientCharsetId = settings.clientCharsetId;
    c.serverZone = settings.serverZone;
    c.databaseZone = settings.databaseZone;
    c.lobFetchMode = settings.lobsByLocator ? LobFetchMode::Post : LobFetchMode::Inline;
}

RowDecoder::~RowDecoder() = default;

Status RowDecoder::decode(const std::vector<ColumnDescription>& columns,
                          const std::vector<std::optional<std::string>>& raw,
                          std::vector<ColumnValue>& out) const {
    out.assign(columns.size(), NullValue{});
    for (size_t i = 0; i < columns.size() && i < raw.size(); ++i) {
        Result<ColumnValue> value = toColumnValue(columns[i], raw[i], context_->decode);
        if (!value) return value.takeError();
        out[i] = std::move(value.value());
    }
    return {};
}

Status RowDecoder::decode(const std::vector<ColumnDescription>& columns,
                          std::vector<std::optional<std::string>>&& raw,
                          std::span<ColumnValue> out) const {
    for (ColumnValue& v : out) v = NullValue{};
    for (size_t i = 0; i < columns.size() && i < raw.size() && i < out.size(); ++i) {
        Result<ColumnValue> value = toColumnValue(columns[i], std::move(raw[i]), context_->decode);
        if (!value) return value.takeError();
        out[i] = std::move(value.value());
    }
    return {};
}

int RowDecoder::charsetIdForForm(uint8_t charsetForm) const {
    return context_->decode.charsetIdForForm(charsetForm);
}

}  // namespace dw
