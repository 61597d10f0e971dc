// The Oracle character sets: name, numeric id and the ICU converter that handles each.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace dw {

// Oracle ids of the character sets the client treats specially.
inline constexpr int kCharsetIdUtf8 = 871;        // UTF8 (CESU-8)
inline constexpr int kCharsetIdAl32Utf8 = 873;    // AL32UTF8
inline constexpr int kCharsetIdAl16Utf16 = 2000;  // AL16UTF16 (UTF-16 big-endian)

// The id of the Oracle character set called `name` (compared case-insensitively), if known.
std::optional<int> oracleCharsetIdByName(std::string_view name);

// The Oracle name of character set `id` ("AL32UTF8"), or nullptr if the id is unknown.
const char* oracleCharsetName(int id);

// The ICU converter name for character set `id` ("UTF-8", "ibm-850"), or nullptr if the id
// is unknown or ICU has no converter for it.
const char* icuConverterName(int id);

namespace detail {
struct OracleCharsetRow {
    const char* name;
    int id;
    const char* icuName;  // nullptr: ICU cannot convert this set
};
extern const OracleCharsetRow kOracleCharsetRows[];
extern const std::size_t kOracleCharsetRowCount;
}  // namespace detail

}  // namespace dw
