// One column value through the decoder the export uses: a null cell is null,
// other bytes go through decodeInto into a fresh value.
#pragma once

#include <optional>
#include <string>

#include "common/column_value.h"
#include "common/result.h"
#include "database/types/column_value_decoder.h"

namespace dw::testing {

inline Result<ColumnValue> decodedValue(const ColumnDescription& column, const std::optional<std::string>& raw,
                                        const DecodeContext& context, int contentCharsetId = 0) {
    ColumnValue value;
    if (!raw) return value;
    if (Status decoded = decodeInto(column, *raw, nullptr, context, contentCharsetId, value); !decoded) {
        return decoded.takeError();
    }
    return value;
}

// The same, letting the decoder take the bytes of text and byte values.
inline Result<ColumnValue> decodedValue(const ColumnDescription& column, std::optional<std::string>&& raw,
                                        const DecodeContext& context, int contentCharsetId = 0) {
    ColumnValue value;
    if (!raw) return value;
    if (Status decoded = decodeInto(column, *raw, &*raw, context, contentCharsetId, value); !decoded) {
        return decoded.takeError();
    }
    return value;
}

}  // namespace dw::testing
