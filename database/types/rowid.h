// ROWID and UROWID values and their texts.
//
// A ROWID column value on the wire (in a fetch) is one length byte (neither 0 nor 255)
// followed by the TTC integers UB4 data object number, UB2 relative file number, one
// plain byte, UB4 block number and UB2 row number. The client reads those fields and
// hands them over packed (packRowId). A UROWID column value is a byte string whose
// first byte says what it holds: 1 is a physical address (object number UB4 at offset
// 1, file UB2 at 5, block UB4 at 7, row UB2 at 11, all big-endian), 2..5 a logical one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw {

struct RowId {
    uint32_t objectNumber = 0;  // the driver's "rba"
    uint16_t fileNumber = 0;    // relative file number (the driver's "partition id")
    uint8_t filler = 0;         // the byte between file and block
    uint32_t blockNumber = 0;
    uint16_t rowNumber = 0;     // the driver's "slot"
    bool operator==(const RowId&) const = default;
};

inline constexpr std::size_t kPackedRowIdSize = 13;

// 13 bytes: object (4), file (2), filler (1), block (4), row (2), big-endian.
std::string packRowId(const RowId& rowId);
// The inverse; a length other than 13 is a protocol error.
Result<RowId> unpackRowId(std::string_view packed);

// The 18-character extended text (AAASEBAAEAAAACrAAA), or nullopt (null) when every
// field, the filler included, is zero.
std::optional<std::string> rowIdText(const RowId& rowId);

// The text of a UROWID's bytes; nullopt (null) for zero bytes. Physical with a non-zero
// object number: the extended text; with object number zero: the restricted text
// "%08X.%04X.%04X" of block, row and file. Logical (first byte 2, 3, 4, 5): the type
// character '*', '-', '(' or ')' followed by the unpadded Base64 (RFC 4648 alphabet)
// of the bytes after the first. Any other first byte, or a physical address shorter
// than 13 bytes: the unpadded Base64 of the bytes after the first, without a type
// character. Never fails.
std::optional<std::string> urowIdText(std::string_view bytes);

// Encoders for the test server.
// The ROWID fields as they follow the length byte on the wire (TTC integers).
std::string encodeRowIdFields(const RowId& rowId);
// A physical UROWID: the byte 1 and the 12 address bytes (the filler is not stored).
std::string encodePhysicalUrowId(const RowId& rowId);

}  // namespace dw
