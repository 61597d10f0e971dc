// The values a cursor hands over for its current row, gathered as ColumnValues.
#pragma once

#include <string_view>
#include <vector>

#include "common/column_value.h"
#include "common/value_sink.h"
#include "database/database_client.h"

namespace dw::testing {

class RowValues final : public ValueSink {
public:
    void null() override { values.emplace_back(NullValue{}); }
    void text(std::string_view utf8) override { values.emplace_back(TextValue{std::string(utf8)}); }
    void bytes(std::string_view bytes) override { values.emplace_back(BytesValue{std::string(bytes)}); }
    void number(std::string_view text) override { values.emplace_back(TextValue{std::string(text)}); }
    void timestamp(const TimestampValue& value) override { values.emplace_back(value); }
    void value(const ColumnValue& value) override { values.push_back(value); }

    std::vector<ColumnValue> values;
};

// The values of the row `cursor` has moved to; empty when they cannot be decoded.
inline std::vector<ColumnValue> rowValues(ResultCursor& cursor) {
    RowValues row;
    if (!cursor.deliverRow(row)) return {};
    return std::move(row.values);
}

}  // namespace dw::testing
