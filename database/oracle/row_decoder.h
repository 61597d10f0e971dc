// Turns rows of raw value bytes into column values with the type layer's
// decoders, under the connection's decoding context.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/column_value.h"
#include "common/result.h"
#include "database/types/column_description.h"
#include "database/types/time_zone.h"

namespace dw {

struct DecodeSettings {
    int nationalCharsetId = 2000;
    int clientCharsetId = 0;          // 0: none named
    int nameCharsetId = 873;          // column names and server messages arrive in it
    TimeZone serverZone;              // DATE and TIMESTAMP values
    TimeZone databaseZone;            // TIMESTAMP WITH LOCAL TIME ZONE values
    bool lobsByLocator = false;
};

class RowDecoder {
public:
    explicit RowDecoder(const DecodeSettings& settings);
    ~RowDecoder();
    RowDecoder(const RowDecoder&) = delete;
    RowDecoder& operator=(const RowDecoder&) = delete;

    // Fills `out` with one value per column, or returns the failure of the
    // first value that cannot be decoded (which ends the fetch).
    Status decode(const std::vector<ColumnDescription>& columns,
                const std::vector<std::optional<std::string>>& raw, std::vector<ColumnValue>& out) const;
    // The same, taking text and byte values out of `raw` instead of copying
    // them, into `out` (one slot per column, null when the row is shorter).
    Status decode(const std::vector<ColumnDescription>& columns,
                  std::vector<std::optional<std::string>>&& raw, std::span<ColumnValue> out) const;

    // The character set id of data in `charsetForm` under this connection
    // (a named client character set replaces the database set).
    int charsetIdForForm(uint8_t charsetForm) const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace dw
