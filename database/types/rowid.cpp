/*
 * Converts row addresses between a RowId, fixed-width big-endian bytes, length-prefixed integers
 * and text. The byte layouts share the field order object, file, block, row, and differ in whether
 * the filler byte is kept and how wide each integer is. unpackRowId and urowIdText check the
 * length before readBig touches the bytes, because the small helpers do no checking. Both text
 * functions meet in extendedText, while UROWIDs that are not a complete physical address become
 * Base64.
 */
#include "database/types/rowid.h"

#include <cstdio>

namespace dw {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPhysicalUrowId = 1;
constexpr size_t kPhysicalUrowIdSize = 13;

// Has no bounds check, so the caller must make sure that at + width lies within b. The uint8_t
// cast stops a negative char from being sign-extended over the higher bytes, and a width above 4
// would shift the leading bytes out.
uint32_t readBig(std::string_view b, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | uint8_t(b[at + i]);
    return value;
}

void writeBig(std::string& out, uint32_t value, size_t width) {
    for (size_t i = width; i-- > 0;) out.push_back(char(uint8_t(value >> (8 * i))));
}

// `width` base-64 digits of `value`, most significant first.
void appendBase64Number(std::string& out, uint32_t value, int width) {
    // Each digit takes 6 bits, so bits above 6 * width are dropped: value 65 with width 2 gives
    // digits 1 and 1, "BB".
    for (int i = width - 1; i >= 0; --i) out.push_back(kBase64Alphabet[(value >> (6 * i)) & 0x3F]);
}

std::string extendedText(uint32_t object, uint16_t file, uint32_t block, uint16_t row) {
    std::string text;
    text.reserve(18);
    // Six digits hold 36 bits and three hold 18, so the 32-bit and 16-bit fields fit without loss,
    // and 6 + 3 + 6 + 3 makes 18 characters.
    appendBase64Number(text, object, 6);
    appendBase64Number(text, file, 3);
    appendBase64Number(text, block, 6);
    appendBase64Number(text, row, 3);
    return text;
}

// RFC 4648 Base64 without padding.
void appendBase64(std::string& out, std::string_view bytes) {
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group =
            (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
            uint8_t(bytes[i + 2]);
        appendBase64Number(out, group, 4);
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The 8 bits are moved up to fill 12, two whole digits: the byte 0x01 becomes 0x010,
        // digits 0 and 16, "AQ".
        appendBase64Number(out, uint32_t(uint8_t(bytes[i])) << 4, 2);
    } else if (rest == 2) {
        const uint32_t pair = (uint32_t(uint8_t(bytes[i])) << 8) | uint8_t(bytes[i + 1]);
        appendBase64Number(out, pair << 2, 3);
    }
}

// TTC variable-length integer: a length byte, then the value's significant bytes.
void appendTtcInteger(std::string& out, uint32_t value) {
    // Zero has no significant bytes, so it goes out as the single length byte 0; 300 goes out as
    // 02 01 2C.
    size_t width = 0;
    for (uint32_t v = value; v != 0; v >>= 8) ++width;
    out.push_back(char(width));
    writeBig(out, value, width);
}

}  // namespace

std::string packRowId(const RowId& rowId) {
    std::string packed;
    packed.reserve(kPackedRowIdSize);
    writeBig(packed, rowId.objectNumber, 4);
    writeBig(packed, rowId.fileNumber, 2);
    packed.push_back(char(rowId.filler));
    writeBig(packed, rowId.blockNumber, 4);
    writeBig(packed, rowId.rowNumber, 2);
    return packed;
}

Result<RowId> unpackRowId(std::string_view packed) {
    if (packed.size() != kPackedRowIdSize) return Error::protocol("invalid ROWID");
    RowId rowId;
    rowId.objectNumber = readBig(packed, 0, 4);
    rowId.fileNumber = uint16_t(readBig(packed, 4, 2));
    rowId.filler = uint8_t(packed[6]);
    rowId.blockNumber = readBig(packed, 7, 4);
    rowId.rowNumber = uint16_t(readBig(packed, 11, 2));
    return rowId;
}

std::optional<std::string> rowIdText(const RowId& r) {
    if (r == RowId{}) return std::nullopt;
    return extendedText(r.objectNumber, r.fileNumber, r.blockNumber, r.rowNumber);
}

std::optional<std::string> urowIdText(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const uint8_t kind = uint8_t(bytes[0]);
    // The size test keeps the fixed offsets below in range; bytes after the 13th are ignored.
    if (kind == kPhysicalUrowId && bytes.size() >= kPhysicalUrowIdSize) {
        const uint32_t object = readBig(bytes, 1, 4);
        const uint16_t file = uint16_t(readBig(bytes, 5, 2));
        const uint32_t block = readBig(bytes, 7, 4);
        const uint16_t row = uint16_t(readBig(bytes, 11, 2));
        if (object != 0) return extendedText(object, file, block, row);
        char text[32];
        std::snprintf(text, sizeof text, "%08X.%04X.%04X", unsigned(block), unsigned(row),
                      unsigned(file));
        return std::string(text);
    }
    static const char kLogicalTypeChars[] = {'*', '-', '(', ')'};
    std::string text;
    if (kind >= 2 && kind <= 5) text.push_back(kLogicalTypeChars[kind - 2]);
    appendBase64(text, bytes.substr(1));
    return text;
}

std::string encodeRowIdFields(const RowId& rowId) {
    std::string out;
    appendTtcInteger(out, rowId.objectNumber);
    appendTtcInteger(out, rowId.fileNumber);
    out.push_back(char(rowId.filler));
    appendTtcInteger(out, rowId.blockNumber);
    appendTtcInteger(out, rowId.rowNumber);
    return out;
}

std::string encodePhysicalUrowId(const RowId& rowId) {
    std::string out(1, char(kPhysicalUrowId));
    writeBig(out, rowId.objectNumber, 4);
    writeBig(out, rowId.fileNumber, 2);
    writeBig(out, rowId.blockNumber, 4);
    writeBig(out, rowId.rowNumber, 2);
    return out;
}

}  // namespace dw
