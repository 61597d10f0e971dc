// Turns rows of value bytes into column values with the type layer's
// decoders, under the connection's decoding context.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/column_value.h"
#include "common/result.h"
#include "database/types/column_description.h"
#include "database/types/column_value_decoder.h"

namespace dw {

class RowDecoder {
public:
    // Decodes under a copy of `context` (with converters of its own).
    explicit RowDecoder(const DecodeContext& context) : context_(context) {}
    RowDecoder(const RowDecoder&) = delete;
    RowDecoder& operator=(const RowDecoder&) = delete;

    // Fills `out` with one value per column, or returns the failure of the
    // first value that cannot be decoded (which ends the fetch).
    Status decode(const std::vector<ColumnDescription>& columns,
                  const std::vector<std::optional<std::string>>& raw, std::vector<ColumnValue>& out) const;
    // The same, taking text and byte values out of `raw` instead of copying
    // them, into `out` (one slot per column, null when the row is shorter).
    // `contentCharsets` holds per column the character set of content read
    // through a locator in another set than the column's form names (0: by
    // the form; an empty span: all by the form).
    Status decode(const std::vector<ColumnDescription>& columns,
                  std::vector<std::optional<std::string>>&& raw, std::span<const int> contentCharsets,
                  std::span<ColumnValue> out) const;

    // One non-null value into `out`, reusing its storage (see decodeInto).
    Status decodeInto(const ColumnDescription& column, std::string_view bytes, std::string* owned,
                      ColumnValue& out) const {
        return dw::decodeInto(column, bytes, owned, context_, 0, out);
    }

private:
    DecodeContext context_;
};

}  // namespace dw
