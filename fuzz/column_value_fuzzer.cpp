// Decodes arbitrary value bytes as a column of a fuzzer-chosen type. The first
// bytes pick the column's description; the rest are the value. A value read
// from a row is also handed to a sink (as later batches are written), which
// must get what decodeInto gives, or the same failure.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/value_sink.h"
#include "database/types/column_value_decoder.h"

namespace {

// Keeps the values it is handed.
class KeptValues final : public dw::ValueSink {
public:
    void null() override { values.emplace_back(dw::NullValue{}); }
    void text(std::string_view utf8) override { values.emplace_back(dw::TextValue{std::string(utf8)}); }
    void bytes(std::string_view bytes) override { values.emplace_back(dw::BytesValue{std::string(bytes)}); }
    void number(std::string_view text) override { values.emplace_back(dw::TextValue{std::string(text)}); }
    void timestamp(const dw::TimestampValue& value) override { values.emplace_back(value); }
    void value(const dw::ColumnValue& value) override { values.push_back(value); }
    std::vector<dw::ColumnValue> values;
};

// Equal values; floating-point ones bit for bit, so that a NaN equals itself.
bool sameValue(const dw::ColumnValue& a, const dw::ColumnValue& b) {
    if (const double* x = std::get_if<double>(&a)) {
        const double* y = std::get_if<double>(&b);
        return y && std::bit_cast<uint64_t>(*x) == std::bit_cast<uint64_t>(*y);
    }
    if (const float* x = std::get_if<float>(&a)) {
        const float* y = std::get_if<float>(&b);
        return y && std::bit_cast<uint32_t>(*x) == std::bit_cast<uint32_t>(*y);
    }
    return a == b;
}

// decodeTo agrees with decodeInto on `bytes`; a disagreement stops the fuzzer.
void checkSink(const dw::ColumnDescription& column, std::string_view bytes, dw::DecodeContext& context) {
    dw::ColumnValue decoded;
    const dw::Status into = dw::decodeInto(column, bytes, nullptr, context, 0, decoded);
    KeptValues sink;
    dw::ColumnValue slot = int64_t{7};
    const dw::Status to = dw::decodeTo(dw::sinkRoute(column, context), column, bytes, nullptr, context, slot, sink);
    if (into.ok() != to.ok()) __builtin_trap();
    if (!into.ok()) {
        if (into.error().text != to.error().text || !sink.values.empty()) __builtin_trap();
        return;
    }
    if (sink.values.size() != 1 || !sameValue(sink.values.front(), decoded)) __builtin_trap();
}

// Type codes the decoder knows, plus a few it must reject.
constexpr int kTypes[] = {1, 2, 8, 11, 12, 23, 24, 96, 100, 101, 102, 109, 112, 113, 114, 119,
                          127, 180, 181, 182, 183, 187, 188, 208, 231, 232, 252, 0, 3, 255};
// Database character sets worth decoding with (UTF-8, single-byte, multi-byte, UTF-16).
constexpr int kCharsets[] = {873, 871, 31, 178, 832, 846, 850, 2000, 1, 99999};

dw::DecodeContext& contextFor(uint8_t mode) {
    static dw::DecodeContext contexts[2];
    dw::DecodeContext& context = contexts[mode & 1];
    context.lobFetchMode = (mode & 1) ? dw::LobFetchMode::Post : dw::LobFetchMode::Inline;
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    dw::ColumnDescription column;
    column.name = "C";
    column.typeCode = kTypes[data[0] % std::size(kTypes)];
    column.charsetForm = (data[1] & 1) ? dw::kCharsetFormNational : dw::kCharsetFormDatabase;
    column.isJson = (data[1] & 2) != 0;
    column.typeName = (data[1] & 4) ? "XMLTYPE" : "SOME_TYPE";
    column.schemaName = "SYS";
    column.precision = static_cast<int16_t>(data[3] % 12);
    column.scale = static_cast<int16_t>(static_cast<int8_t>(data[3]) / 12);
    column.maxBytes = (data[1] & 16) ? 0 : 4000;
    column.maxChars = (data[1] & 16) ? 0 : 1000;

    dw::DecodeContext& context = contextFor(data[4]);
    context.databaseCharsetId = kCharsets[(data[2] >> 4) % std::size(kCharsets)];
    context.clientCharsetId = (data[4] & 2) ? kCharsets[(data[4] >> 2) % std::size(kCharsets)] : 0;

    const std::string_view bytes(reinterpret_cast<const char*>(data + 5), size - 5);
    const int contentCharsetId = (data[1] & 8) ? kCharsets[data[2] % std::size(kCharsets)] : 0;
    // Into a slot that held a value of another kind, then into the same slot
    // again (the cursor reuses its slots), the second time taking the bytes.
    dw::ColumnValue slot = (data[1] & 32) ? dw::ColumnValue(dw::TextValue{"previous"}) : dw::ColumnValue(int64_t{7});
    (void)dw::decodeInto(column, bytes, nullptr, context, contentCharsetId, slot);
    std::string owned(bytes);
    (void)dw::decodeInto(column, owned, &owned, context, contentCharsetId, slot);
    if (contentCharsetId == 0) checkSink(column, bytes, context);
    return 0;
}
