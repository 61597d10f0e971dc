/*
 * Appends integers and byte strings to one in-memory payload, in the order of the calls. The
 * fixed-width writers split a value into halves until single bytes reach writeU8. The
 * variable-length ones all pass through writeMagnitude, which puts a count byte before the value,
 * and the string writers build their lengths from those.
 */
#include "database/wire/write_buffer.h"

#include <algorithm>

#include "database/wire/read_buffer.h"

namespace dw::wire {

void WriteBuffer::writeU16BE(uint16_t value) {
    writeU8(static_cast<uint8_t>(value >> 8));
    writeU8(static_cast<uint8_t>(value));
}

void WriteBuffer::writeU32BE(uint32_t value) {
    writeU16BE(static_cast<uint16_t>(value >> 16));
    writeU16BE(static_cast<uint16_t>(value));
}

void WriteBuffer::writeU64BE(uint64_t value) {
    writeU32BE(static_cast<uint32_t>(value >> 32));
    writeU32BE(static_cast<uint32_t>(value));
}

void WriteBuffer::writeU16LE(uint16_t value) {
    writeU8(static_cast<uint8_t>(value));
    writeU8(static_cast<uint8_t>(value >> 8));
}

void WriteBuffer::writeU32LE(uint32_t value) {
    writeU16LE(static_cast<uint16_t>(value));
    writeU16LE(static_cast<uint16_t>(value >> 16));
}

namespace {

// Big-endian bytes of `value` in the shortest of 1, 2, 4 or 8 bytes.
void writeMagnitude(WriteBuffer& out, uint64_t value, uint8_t signBit) {
    // Zero is a lone 0 byte with no magnitude after it.
    if (value == 0) {
        out.writeU8(0);
    } else if (value <= 0xFF) {
        out.writeU8(1 | signBit);
        out.writeU8(static_cast<uint8_t>(value));
    } else if (value <= 0xFFFF) {
        // 300 becomes 02 01 2C.
        out.writeU8(2 | signBit);
        out.writeU16BE(static_cast<uint16_t>(value));
    } else if (value <= 0xFFFFFFFF) {
        // There is no three-byte form: 65536 takes four and becomes 04 00 01 00 00.
        out.writeU8(4 | signBit);
        out.writeU32BE(static_cast<uint32_t>(value));
    } else {
        out.writeU8(8 | signBit);
        out.writeU64BE(value);
    }
}

}  // namespace

void WriteBuffer::writeUB8(uint64_t value) {
    writeMagnitude(*this, value, 0);
}

void WriteBuffer::writeSB8(int64_t value) {
    if (value < 0) {
        // Negating as unsigned keeps the lowest int64_t, whose magnitude has no int64_t form, from
        // overflowing. -5 becomes 81 05.
        writeMagnitude(*this, 0 - static_cast<uint64_t>(value), 0x80);
    } else {
        writeMagnitude(*this, static_cast<uint64_t>(value), 0);
    }
}

void WriteBuffer::writeBytesWithLength(std::string_view bytes) {
    if (bytes.size() <= kMaxShortLength) {
        writeU8(static_cast<uint8_t>(bytes.size()));
        writeBytes(bytes);
        return;
    }
    // 40000 bytes become the indicator, a chunk of 32767, a chunk of 7233 and a zero length.
    writeU8(kLongLengthIndicator);
    while (!bytes.empty()) {
        size_t chunk = std::min(bytes.size(), kChunkSize);
        writeUB4(static_cast<uint32_t>(chunk));
        writeBytes(bytes.substr(0, chunk));
        bytes.remove_prefix(chunk);
    }
    // Ends the chunk list; the loop never writes an empty chunk, so a zero length is unambiguous.
    writeUB4(0);
}

void WriteBuffer::writeStringWithUB4Length(std::string_view bytes) {
    writeUB4(static_cast<uint32_t>(bytes.size()));
    // The length stands twice for a short string: "abc" becomes 01 03, then 03 and its bytes. An
    // empty one is the single 0 byte of its UB4 length.
    if (!bytes.empty()) writeBytesWithLength(bytes);
}

void WriteBuffer::writeKeyValue(std::string_view key, std::string_view value, uint32_t flags) {
    writeStringWithUB4Length(key);
    writeStringWithUB4Length(value);
    writeUB4(flags);
}

}  // namespace dw::wire
