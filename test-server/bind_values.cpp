/*
 * Decodes bind metadata and rows of bind values from the client's stream. readBindMetadata yields
 * the types, flags and sizes that readBindRow needs to find its way through a row, so the metadata
 * has to be read first. For each value readScalar picks the layout by type and leaves most of the
 * byte reading to readLengthPrefixed. Read failures stay recorded in the ReadBuffer: the inner
 * readers return what they have, and readBindRow turns the failure into an error at the end.
 */
#include "test-server/bind_values.h"

#include <algorithm>
#include <cctype>

#include "database/types/charset_table.h"
#include "database/types/column_description.h"
#include "database/wire/ttc_constants.h"

namespace dw::testserver {

using wire::ReadBuffer;

namespace {

constexpr uint8_t kEscapeLength = 253;      // a null BOOLEAN: the escape, then one byte
constexpr uint32_t kMaxArrayElements = 65535;
// Limits the sum of all chunks of one value (1 GiB), not a single chunk.
constexpr size_t kMaxBindValue = size_t{1} << 30;
constexpr uint8_t kTypeBinaryInteger = 3;

// A value's bytes after their length prefix: short, chunked or null.
BindValue readLengthPrefixed(ReadBuffer& in, bool ub4ChunkLengths) {
    BindValue v;
    const uint8_t length = in.readU8();
    // Length 0 and the null indicator both mean null, so an empty short value cannot be told from
    // null.
    if (in.failed() || length == 0 || length == wire::kNullLengthIndicator) return v;
    if (length == kEscapeLength) {
        // The byte after the escape has to be consumed, or the next value would start one byte
        // early.
        in.readU8();
        return v;
    }
    v.null = false;
    if (length != wire::kLongLengthIndicator) {
        v.bytes = in.readBytes(length);
        return v;
    }
    for (;;) {
        // The width of the chunk length depends on the client. With one-byte lengths, 3 "abc" 2
        // "de" 0 yields "abcde".
        const uint32_t chunk = ub4ChunkLengths ? in.readUB4() : in.readU8();
        // A zero length ends the value. The check for failure ends the loop when the input runs
        // out in the middle of a value.
        if (chunk == 0 || in.failed()) break;
        // Checked before the append, so an oversized chunk length is refused without storing its
        // bytes.
        if (v.bytes.size() + chunk > kMaxBindValue) {
            in.failProtocol("bind value too long");
            break;
        }
        in.appendBytes(v.bytes, chunk);
    }
    return v;
}

BindValue readScalar(ReadBuffer& in, const BindMetadata& bind, bool ub4ChunkLengths) {
    switch (bind.type) {
    case oracle_type::kClob:
    case oracle_type::kBlob:
    case oracle_type::kBfile: {
        // A locator: its length, then its bytes with their own length.
        BindValue v;
        // This outer length only tells null from present; the length that counts for reading is
        // the one before the bytes.
        if (in.readUB4() == 0) return v;
        return readLengthPrefixed(in, ub4ChunkLengths);
    }
    case oracle_type::kJson:
    case oracle_type::kVector: {
        // A 40-byte locator that says the value is inline, then the image.
        BindValue v;
        if (in.readUB4() == 0) return v;
        // The locator is read and dropped only to reach the image behind it.
        readLengthPrefixed(in, ub4ChunkLengths);
        return readLengthPrefixed(in, ub4ChunkLengths);
    }
    case oracle_type::kCursor: {
        // A cursor count, then the cursor's id (none for a cursor not yet opened).
        BindValue v;
        if (in.readUB4() > 0) {
            v.null = false;
            // The id is kept as decimal text, so cursor 7 becomes "7".
            v.bytes = std::to_string(in.readUB4());
        }
        return v;
    }
    case oracle_type::kObject: {
        BindValue v;
        if (in.readUB4() > 0) in.skipBytesWithLength();  // type id
        if (in.readUB4() > 0) in.skipBytesWithLength();  // object id
        in.readUB4();                                     // snapshot
        in.readUB4();                                     // version
        // The packed length comes before the flags but its bytes come after them, so it is held
        // until the flags are read. Zero leaves the value null.
        const uint32_t packed = in.readUB4();
        in.readUB4();                                     // flags
        if (packed > 0) v = readLengthPrefixed(in, ub4ChunkLengths);
        return v;
    }
    default:
        return readLengthPrefixed(in, ub4ChunkLengths);
    }
}

// readScalar would read an unlisted type as a plain length-prefixed value, so readBindRow asks
// here first. A new type with its own layout needs a case in both switches.
bool knownType(uint8_t type) {
    switch (type) {
    case oracle_type::kVarchar: case oracle_type::kNumber: case kTypeBinaryInteger: case oracle_type::kLong:
    case oracle_type::kRowId: case oracle_type::kDate: case oracle_type::kRaw: case oracle_type::kLongRaw:
    case oracle_type::kChar: case oracle_type::kBinaryFloat: case oracle_type::kBinaryDouble:
    case oracle_type::kCursor: case oracle_type::kObject: case oracle_type::kClob: case oracle_type::kBlob:
    case oracle_type::kBfile: case oracle_type::kJson: case oracle_type::kVector: case oracle_type::kTimestamp:
    case oracle_type::kTimestampTz: case oracle_type::kIntervalYearToMonth: case oracle_type::kIntervalDayToSecond:
    case oracle_type::kUrowId: case oracle_type::kTimestampLtz: case oracle_type::kBoolean:
        return true;
    default:
        return false;
    }
}

// How many bytes a character of the database character set may take.
uint32_t expansionRatio(uint16_t charset) {
    if (charset == kCharsetIdAl32Utf8) return 4;
    if (charset == 871) return 3;  // UTF8
    // For other character sets isLongBind uses the buffer size unscaled.
    return 1;
}

}  // namespace

// A chunked value whose first chunk is empty comes back as an empty string, not as nullopt.
std::optional<std::string> readValueBytes(ReadBuffer& in, bool ub4ChunkLengths) {
    BindValue v = readLengthPrefixed(in, ub4ChunkLengths);
    if (v.null) return std::nullopt;
    return std::move(v.bytes);
}

// Fields that are not kept are still read, in wire order, because the next bind starts where this
// one ends.
BindMetadata readBindMetadata(ReadBuffer& in, uint8_t fieldVersion, bool sb1Universal) {
    BindMetadata b;
    b.type = in.readU8();
    b.flags = in.readU8();
    for (int i = 0; i < 2; ++i) {                   // precision, scale
        const uint8_t first = in.readU8();
        // With `sb1Universal` the first byte is a length, and at most two bytes are skipped after
        // it; otherwise it is the value itself and nothing follows.
        if (sb1Universal && first > 0) in.skip(std::min<uint8_t>(first, 2));
    }
    b.maxSize = in.readUB4();
    b.maxElements = in.readUB4();
    b.continuation = in.readUB8();
    if (in.readUB4() > 0) in.skipBytesWithLength();  // OID
    in.readUB2();                                   // version
    b.charset = in.readUB2();
    b.charsetForm = in.readU8();
    in.readUB4();                                   // LOB prefetch length
    // Older field versions do not send this field; reading it from them would eat into the next
    // bind.
    if (fieldVersion >= wire::kFieldVersion12_2) in.readUB4();  // column id
    return b;
}

bool isLongBind(const BindMetadata& bind, const BindLayout& layout) {
    if (bind.flags & kBindFlagArray) return false;
    const bool character = (bind.type == oracle_type::kVarchar || bind.type == oracle_type::kChar) &&
                           bind.charsetForm != kCharsetFormNational;
    // With a ratio of 4 and a limit of 32767, a buffer of 8000 gives 32000 and stays in place,
    // while 10000 gives 40000 and is long. The product is 64-bit because four times a large
    // maxSize overflows 32 bits.
    const uint64_t size = uint64_t{bind.maxSize} * (character ? expansionRatio(layout.databaseCharset) : 1);
    const bool stringLike = bind.type == oracle_type::kVarchar || bind.type == oracle_type::kChar ||
                            bind.type == oracle_type::kRaw || bind.type == oracle_type::kLong ||
                            bind.type == oracle_type::kLongRaw;
    return stringLike && size > layout.maxStringSize;
}

Result<std::vector<BindValue>> readBindRow(ReadBuffer& in, const std::vector<BindMetadata>& binds,
                                           const BindLayout& layout) {
    std::vector<BindValue> row(binds.size());
    // All types are checked before the first value is read, so an unknown type fails without
    // consuming input.
    for (const BindMetadata& bind : binds) {
        if (!knownType(bind.type)) {
            return Error::protocol("bind of unknown type " + std::to_string(bind.type));
        }
    }
    // Outside PL/SQL the long values come after all the others.
    for (int pass = 0; pass < 2; ++pass) {
        // For binds A (long), B and C the wire holds B, C, A. Values are still stored by bind
        // position, so the caller sees A first. In PL/SQL nothing is late and the second pass
        // reads nothing.
        for (size_t i = 0; i < binds.size() && !in.failed(); ++i) {
            const BindMetadata& bind = binds[i];
            const bool late = !layout.plsql && isLongBind(bind, layout);
            if (late != (pass == 1)) continue;
            if (bind.flags & kBindFlagArray) {
                const uint32_t count = in.readUB4();
                // A bind with maxElements 0 may still send one element.
                if (count > kMaxArrayElements || count > std::max<uint32_t>(bind.maxElements, 1)) {
                    in.failProtocol("bind array of " + std::to_string(count) + " elements");
                    break;
                }
                // An array without elements is not null; it just has an empty list.
                row[i].null = false;
                for (uint32_t e = 0; e < count && !in.failed(); ++e) {
                    row[i].elements.push_back(readScalar(in, bind, layout.ub4ChunkLengths));
                }
            } else {
                row[i] = readScalar(in, bind, layout.ub4ChunkLengths);
            }
        }
    }
    // A failed read discards the partly filled row.
    if (in.failed()) return in.error();
    return row;
}

// "  begin null; end;" yields BEGIN. Only leading whitespace is skipped, so text that starts with
// another non-letter yields an empty word and false. The casts to unsigned char are needed because
// the cctype functions are undefined for negative values.
bool isPlsqlText(const std::string& sql) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
        ++i;
    }
    return word == "BEGIN" || word == "DECLARE" || word == "CALL";
}

}  // namespace dw::testserver
