// One column value through the decoders the export uses: a null cell is null,
// other bytes go through decodeInto into a fresh value. Each value is also
// handed to a sink by decodeTo (as the rows of later batches are), and the
// two must agree: the same value, or the same failure.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/column_value.h"
#include "common/result.h"
#include "database/types/column_value_decoder.h"
#include "tests/support/row_values.h"

namespace dw::testing {

// The value decodeTo hands to a sink; a failure when it hands over other than one value.
inline Result<ColumnValue> sunkValue(const ColumnDescription& column, std::string_view raw,
                                     const DecodeContext& context) {
    RowValues sink;
    ColumnValue slot;
    if (Status decoded = decodeTo(sinkRoute(column, context), column, raw, nullptr, context, slot, sink); !decoded) {
        return decoded.takeError();
    }
    if (sink.values.size() != 1) return Error::generic("the sink got " + std::to_string(sink.values.size()) + " values");
    return sink.values.front();
}

inline void expectSunkTheSame(const ColumnDescription& column, std::string_view raw, const DecodeContext& context,
                              const Result<ColumnValue>& decoded) {
    const Result<ColumnValue> sunk = sunkValue(column, raw, context);
    if (decoded) {
        ASSERT_TRUE(sunk) << "type " << column.typeCode << ": " << sunk.error().text;
        EXPECT_TRUE(sunk.value() == decoded.value()) << "type " << column.typeCode << ": decodeTo differs";
    } else {
        ASSERT_FALSE(sunk) << "type " << column.typeCode << ": decodeTo did not fail";
        EXPECT_EQ(sunk.error().text, decoded.error().text) << "type " << column.typeCode;
    }
}

// decodeInto's value (taking the bytes from `owned` when given), checked against decodeTo's.
inline Result<ColumnValue> decodedAndSunk(const ColumnDescription& column, std::string_view raw, std::string* owned,
                                          const DecodeContext& context, int contentCharsetId) {
    // LOB content read apart never reaches a sink.
    if (contentCharsetId == 0) {
        ColumnValue copied;
        Status status = decodeInto(column, raw, nullptr, context, 0, copied);
        expectSunkTheSame(column, raw, context, status ? Result<ColumnValue>(std::move(copied)) : status.takeError());
    }
    ColumnValue value;
    if (Status decoded = decodeInto(column, raw, owned, context, contentCharsetId, value); !decoded) {
        return decoded.takeError();
    }
    return value;
}

inline Result<ColumnValue> decodedValue(const ColumnDescription& column, const std::optional<std::string>& raw,
                                        const DecodeContext& context, int contentCharsetId = 0) {
    if (!raw) return ColumnValue{};
    return decodedAndSunk(column, *raw, nullptr, context, contentCharsetId);
}

// The same, letting the decoder take the bytes of text and byte values.
inline Result<ColumnValue> decodedValue(const ColumnDescription& column, std::optional<std::string>&& raw,
                                        const DecodeContext& context, int contentCharsetId = 0) {
    if (!raw) return ColumnValue{};
    const std::string bytes = *raw;  // raw's own may be taken
    return decodedAndSunk(column, bytes, &*raw, context, contentCharsetId);
}

}  // namespace dw::testing
