// Bounds-checked reader of TTC message bytes, shared by the client and the test server.
//
// Reads never run past the data: when the current packet is used up, the
// refill hook supplies the next packet's payload, so a message may span
// packets. The first failure is sticky: later reads return zero values and
// `failed()` stays true, so a decoder checks once per message (and in every
// loop whose count came from the wire) instead of after every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw::wire {

// TTC length prefixes of byte strings.
inline constexpr uint8_t kMaxShortLength = 252;       // a single length byte up to this
inline constexpr uint8_t kLongLengthIndicator = 254;  // chunks of UB4 length + data, then UB4 0
inline constexpr uint8_t kNullLengthIndicator = 255;  // null value

// Largest byte string or chunked value accepted from the wire.
inline constexpr size_t kMaxValueSize = size_t{1} << 31;

class ReadBuffer {
public:
    // Returns the next packet's payload, or an error when none can be had.
    using Refill = std::function<Result<std::string>()>;

    explicit ReadBuffer(std::string data = {}, Refill refill = {});

    // Replaces the data (new packet) and clears nothing else.
    void reset(std::string data);
    void setRefill(Refill refill) { refill_ = std::move(refill); }

    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    Status status() const { return error_ ? Status(*error_) : Status(); }
    // Records a decoding failure found by the caller (keeps the first one).
    void fail(Error error);
    void failProtocol(std::string_view what);

    // Bytes left in the current packet (the refill hook may supply more).
    size_t remainingInPacket() const { return data_.size() - pos_; }
    // True when the current packet is used up and no more is needed.
    bool atPacketEnd() const { return pos_ >= data_.size(); }
    // Offset of the next byte in the whole message stream, for error texts.
    size_t offset() const { return consumed_ + pos_; }

    uint8_t readU8() {
        if (!error_ && pos_ < data_.size()) return static_cast<uint8_t>(data_[pos_++]);
        return readU8Refilled();
    }
    uint16_t readU16BE();
    uint32_t readU32BE();
    uint64_t readU64BE();
    uint16_t readU16LE();
    uint32_t readU32LE();

    // TTC variable-length integers: a length byte (bit 0x80 = negative for
    // signed forms) followed by that many big-endian bytes.
    uint16_t readUB2();
    uint32_t readUB4();
    uint64_t readUB8();
    int16_t readSB2();
    int32_t readSB4();
    int64_t readSB8();

    // Exactly `size` raw bytes.
    std::string readBytes(size_t size);
    // Appends exactly `size` raw bytes to `out`; false (and `out` partly
    // filled) on failure.
    bool appendBytes(std::string& out, size_t size);
    void skip(size_t size);

    // A length-prefixed byte string (short or chunked form); nullopt for null.
    std::optional<std::string> readBytesWithLength();
    // Appends a length-prefixed byte string (nothing for null) to `out`;
    // fails when `out` would grow past `limit` bytes.
    bool appendBytesWithLength(std::string& out, size_t limit);
    // A UB4 length followed, when it is positive, by a length-prefixed byte string.
    std::string readStringWithUB4Length();
    void skipBytesWithLength();

    // Reads the raw bytes of a chunked value after the long-length indicator.
    std::string readChunks();

private:
    bool ensure(size_t size);
    uint8_t readU8Refilled();
    uint64_t readVarInt(size_t maxSize, bool allowNegative, bool& negative);

    std::string data_;
    size_t pos_ = 0;
    size_t consumed_ = 0;
    Refill refill_;
    std::optional<Error> error_;
};

}  // namespace dw::wire
