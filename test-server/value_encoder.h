// Turns the readable cell texts of a scenario into the bytes of Oracle's wire
// forms (without the length prefix): "123.45" for NUMBER, "2024-03-15 05:07:09.5
// -03:30" for TIMESTAMP WITH TIME ZONE, "+01-06" for intervals, hex for RAW.
#pragma once

#include <string>
#include <string_view>

#include "common/column_value.h"
#include "common/result.h"
#include "test-server/scenario.h"
#include "database/types/charset_table.h"

namespace dw::testserver {

// The character sets in which character data is sent: the one the client asked
// for in the data-types negotiation (for the database character set forms) and
// the database's national character set (AL16UTF16 = UTF-16BE by default).
struct CharsetTarget {
    uint16_t client = kCharsetIdAl32Utf8;     // UTF-8 as written in the scenario
    uint16_t national = kCharsetIdAl16Utf16;
};

// The value bytes of a non-null text cell for a column. For LOB columns this is the
// content (CLOB and character data in the client character set, NCLOB and NCHAR
// data in the national one, bytes for BLOB). Errors name the column and the text.
Result<std::string> encodeCellText(const Column& column, const std::string& text,
                                   const CharsetTarget& charsets = {});

// "YYYY-MM-DD[ HH:MM[:SS[.fffffffff]]][ +HH:MM|Z]"; `hasOffset` tells whether a
// zone offset was given.
Result<TimestampValue> parseTimestampText(std::string_view text, bool& hasOffset);

// UTF-8 to UTF-16 big-endian; invalid UTF-8 is an error.
Result<std::string> utf8ToUtf16Be(std::string_view text);
// Number of characters (code points) of UTF-8 text.
size_t utf8Length(std::string_view text);
// Byte offset of the character `chars` characters into UTF-8 text (clamped).
size_t utf8Offset(std::string_view text, size_t chars);

// The default size in bytes reported for a column without one.
uint32_t defaultColumnSize(const Column& column);

}  // namespace dw::testserver
