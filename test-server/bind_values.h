// Bind variables of an execute: the metadata of each bind (in the execute
// message, laid out like a column define) and the rows of values (row-data
// messages after the call, one per execution). Values whose buffer is longer
// than the database's longest string come after the others in each row, as
// the server expects them outside PL/SQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/wire/read_buffer.h"

namespace dw::testserver {

inline constexpr uint8_t kBindFlagArray = 0x40;  // a PL/SQL array: an element count, then the elements

struct BindMetadata {
    uint8_t type = 0;         // wire type code
    uint8_t flags = 0;
    uint32_t maxSize = 0;     // buffer size in bytes
    uint32_t maxElements = 0; // arrays
    uint64_t continuation = 0;
    uint16_t charset = 0;
    uint8_t charsetForm = 0;  // 0 none, 1 database, 2 national
};

// One bind's metadata, or one define's: they share the layout. With
// `sb1Universal` (the JDBC thin driver) precision and scale carry a length
// byte before their value.
BindMetadata readBindMetadata(wire::ReadBuffer& in, uint8_t fieldVersion, bool sb1Universal = false);

struct BindValue {
    bool null = true;
    std::string bytes;    // the value's bytes (LOB: its locator; JSON, VECTOR: the image)
    std::vector<BindValue> elements;  // arrays
};

// What decides how a row of values is laid out.
struct BindLayout {
    uint32_t maxStringSize = 32767;  // longest VARCHAR2 of the database
    uint16_t databaseCharset = 873;  // character buffers may grow by its widest character
    bool plsql = false;              // PL/SQL takes long values in place
    bool ub4ChunkLengths = true;     // chunks of a long value carry UB4 lengths (else one byte)
};

// A value's bytes after their length prefix (short, or chunks after the
// long-length indicator with UB4 or one-byte lengths); nullopt for null.
std::optional<std::string> readValueBytes(wire::ReadBuffer& in, bool ub4ChunkLengths);

// True for a bind the database takes as a long value (LONG, LONG RAW).
bool isLongBind(const BindMetadata& bind, const BindLayout& layout);

// One row of values after its row-data message type. Fails (Protocol) on a
// type it cannot read or a value that breaks its own length.
Result<std::vector<BindValue>> readBindRow(wire::ReadBuffer& in, const std::vector<BindMetadata>& binds,
                                           const BindLayout& layout);

// The first word of a statement, upper-cased; BEGIN, DECLARE and CALL start PL/SQL.
bool isPlsqlText(const std::string& sql);

}  // namespace dw::testserver
