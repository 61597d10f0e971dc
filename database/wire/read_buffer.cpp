/*
 * Decodes integers and byte strings from a message that may arrive in several packets. Reads take
 * bytes at a cursor into the current data, and when those run out ensure() calls the refill hook
 * and moves the cursor onto the new payload. The variable-length integers supply the lengths that
 * the prefixed and chunked byte strings then copy by. The first error is kept and stops further
 * refills, so a value returned around a failure means nothing until the error state has been
 * checked.
 */
#include "database/wire/read_buffer.h"

#include <algorithm>
#include <cstring>

namespace dw::wire {

ReadBuffer::ReadBuffer(std::string data, Refill refill)
    : data_(std::move(data)), refill_(std::move(refill)) {}

void ReadBuffer::reset(std::string data) {
    // Only bytes already read are counted, so offset() runs on across packets; unread bytes of the
    // old data are dropped uncounted. A recorded error survives the reset.
    consumed_ += pos_;
    data_ = std::move(data);
    pos_ = 0;
}

void ReadBuffer::fail(Error error) {
    if (!error_) error_ = std::move(error);
}

void ReadBuffer::failProtocol(std::string_view what) {
    fail(Error::protocol(std::string(what) + " at offset " + std::to_string(offset())));
}

bool ReadBuffer::ensure(size_t size) {
    if (error_) return false;
    // Loops because one payload may be shorter than the need, or empty. With 1 byte unread and 4
    // wanted, a 2-byte payload gives 3 and a second refill follows.
    while (data_.size() - pos_ < size) {
        if (!refill_) {
            failProtocol("unexpected end of message");
            return false;
        }
        Result<std::string> next = refill_();
        if (!next) {
            fail(next.takeError());
            return false;
        }
        // Keep the unread tail and append the next packet (taken whole when
        // nothing is left of this one).
        consumed_ += pos_;
        if (pos_ >= data_.size()) {
            data_ = std::move(next.value());
        } else {
            data_.erase(0, pos_);
            data_.append(next.value());
        }
        pos_ = 0;
    }
    return true;
}

uint8_t ReadBuffer::readU8Refilled() {
    if (!ensure(1)) return 0;
    return static_cast<uint8_t>(data_[pos_++]);
}

uint16_t ReadBuffer::readU16BE() {
    if (!ensure(2)) return 0;
    auto b = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 2;
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t ReadBuffer::readU32BE() {
    // The high half is read in its own statement because C++ leaves the evaluation order of the
    // operands of | open. Each half calls ensure() itself, so the number may straddle packets.
    uint32_t high = readU16BE();
    return (high << 16) | readU16BE();
}

uint64_t ReadBuffer::readU64BE() {
    uint64_t high = readU32BE();
    return (high << 32) | readU32BE();
}

uint16_t ReadBuffer::readU16LE() {
    if (!ensure(2)) return 0;
    auto b = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 2;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ReadBuffer::readU32LE() {
    uint32_t low = readU16LE();
    // Widened before the shift: a uint16_t would promote to int, and 0x8000 << 16 does not fit
    // there.
    return low | (uint32_t{readU16LE()} << 16);
}

// The low seven bits of the first byte give the size and the top bit the sign; the magnitude is
// returned and the caller applies the sign. Bytes 82 01 02 give 258 with negative set, which
// readSB2() turns into -258. A size of 0 yields 0.
uint64_t ReadBuffer::readVarInt(size_t maxSize, bool allowNegative, bool& negative) {
    negative = false;
    uint8_t size = readU8();
    if (size & 0x80) {
        if (!allowNegative) {
            failProtocol("unexpected negative integer");
            return 0;
        }
        negative = true;
        size &= 0x7F;
    }
    if (size > maxSize) {
        failProtocol("integer of " + std::to_string(size) + " bytes is too large");
        return 0;
    }
    uint64_t value = 0;
    for (uint8_t i = 0; i < size; ++i) value = (value << 8) | readU8();
    return value;
}

uint16_t ReadBuffer::readUB2() {
    bool negative;
    return static_cast<uint16_t>(readVarInt(2, false, negative));
}

uint32_t ReadBuffer::readUB4() {
    bool negative;
    return static_cast<uint32_t>(readVarInt(4, false, negative));
}

uint64_t ReadBuffer::readUB8() {
    bool negative;
    return readVarInt(8, false, negative);
}

int16_t ReadBuffer::readSB2() {
    bool negative;
    auto value = static_cast<int64_t>(readVarInt(2, true, negative));
    return static_cast<int16_t>(negative ? -value : value);
}

int32_t ReadBuffer::readSB4() {
    bool negative;
    auto value = static_cast<int64_t>(readVarInt(4, true, negative));
    return static_cast<int32_t>(negative ? -value : value);
}

int64_t ReadBuffer::readSB8() {
    bool negative;
    uint64_t value = readVarInt(8, true, negative);
    // Negated as unsigned, so a magnitude of 2^63 becomes the smallest int64_t without signed
    // overflow.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::string ReadBuffer::readBytes(size_t size) {
    std::string out;
    if (!appendBytes(out, size)) return {};
    return out;
}

// Not inline: where the caller's size is known to be small (a one-byte
// length), an inline copy becomes a string instruction slower than memcpy.
bool ReadBuffer::appendBytes(std::string& out, size_t size) {
    if (size > kMaxValueSize) {
        failProtocol("byte string of " + std::to_string(size) + " bytes is too large");
        return false;
    }
    // Large values arrive over many packets: take what is here, then refill.
    if (size <= data_.size() - pos_) {
        out.append(data_, pos_, size);
        pos_ += size;
        return !error_;
    }
    if (out.empty()) out.reserve(size);
    while (size > 0 && !error_) {
        // Asks for one byte, not the whole rest, so each packet is copied out before the next
        // arrives and data_ does not grow to the size of the value.
        if (pos_ >= data_.size() && !ensure(1)) break;
        size_t take = std::min(size, data_.size() - pos_);
        out.append(data_, pos_, take);
        pos_ += take;
        size -= take;
    }
    return !error_;
}

void ReadBuffer::skip(size_t size) {
    while (size > 0 && !error_) {
        if (pos_ >= data_.size() && !ensure(1)) return;
        size_t take = std::min(size, data_.size() - pos_);
        pos_ += take;
        size -= take;
    }
}

std::string ReadBuffer::readChunks() {
    std::string out;
    while (!error_) {
        uint32_t chunk = readUB4();
        if (chunk == 0 || error_) break;
        // appendBytes() limits a single chunk; this check limits their sum.
        if (out.size() + chunk > kMaxValueSize) {
            failProtocol("chunked value is too large");
            break;
        }
        if (!appendBytes(out, chunk)) break;
    }
    if (error_) return {};
    return out;
}

std::optional<std::string> ReadBuffer::readBytesWithLength() {
    uint8_t length = readU8();
    // A zero length counts as null too, so an empty string is not told apart from null.
    if (error_ || length == 0 || length == kNullLengthIndicator) return std::nullopt;
    if (length == kLongLengthIndicator) return readChunks();
    return readBytes(length);
}

bool ReadBuffer::appendBytesWithLength(std::string& out, size_t limit) {
    const uint8_t length = readU8();
    if (error_ || length == 0 || length == kNullLengthIndicator) return !error_;
    const bool chunked = length == kLongLengthIndicator;
    for (;;) {
        const uint32_t size = chunked ? readUB4() : length;
        if (error_ || size == 0) break;
        // Bytes already in `out` count towards the limit. The min() keeps the subtraction from
        // wrapping: limit 10 with 4 bytes held leaves 6, with 12 held leaves 0.
        if (size > limit - std::min(limit, out.size())) {
            failProtocol("byte string longer than " + std::to_string(limit) + " bytes");
            break;
        }
        if (!appendBytes(out, size) || !chunked) break;
    }
    return !error_;
}

std::string ReadBuffer::readStringWithUB4Length() {
    uint32_t length = readUB4();
    // Zero means no byte string follows, so reading on would eat the next field. Otherwise the
    // number is only a presence test; the string's own prefix sets its size.
    if (length == 0 || error_) return {};
    return readBytesWithLength().value_or(std::string());
}

void ReadBuffer::skipBytesWithLength() {
    (void)readBytesWithLength();
}

}  // namespace dw::wire
