/*
 * Looks up character sets in a constant table, by name or by id, with a linear scan in which the
 * first matching row wins. Returned names point into that table, so callers do not free them.
 */
#include "database/types/charset_table.h"

namespace dw {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters alone, so the result does not depend on the locale.
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

const detail::OracleCharsetRow* rowById(int id) {
    for (std::size_t i = 0; i < detail::kOracleCharsetRowCount; ++i) {
        if (detail::kOracleCharsetRows[i].id == id) return &detail::kOracleCharsetRows[i];
    }
    return nullptr;
}

}  // namespace

std::optional<int> oracleCharsetIdByName(std::string_view name) {
    for (std::size_t i = 0; i < detail::kOracleCharsetRowCount; ++i) {
        if (equalsIgnoringCase(detail::kOracleCharsetRows[i].name, name)) {
            return detail::kOracleCharsetRows[i].id;
        }
    }
    return std::nullopt;
}

const char* oracleCharsetName(int id) {
    const detail::OracleCharsetRow* row = rowById(id);
    return row ? row->name : nullptr;
}

const char* icuConverterName(int id) {
    const detail::OracleCharsetRow* row = rowById(id);
    // nullptr has two causes the caller cannot tell apart here: the id has no row, or its row has
    // no converter name.
    return row ? row->icuName : nullptr;
}

}  // namespace dw
