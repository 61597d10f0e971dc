// Writer of TTC message bytes, the mirror of ReadBuffer. Builds one message
// payload in memory; the sender splits it into data packets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dw::wire {

// Size of the chunks of a long byte string.
inline constexpr size_t kChunkSize = 32767;

class WriteBuffer {
public:
    void writeU8(uint8_t value) { data_.push_back(static_cast<char>(value)); }
    void writeU16BE(uint16_t value);
    void writeU32BE(uint32_t value);
    void writeU64BE(uint64_t value);
    void writeU16LE(uint16_t value);
    void writeU32LE(uint32_t value);

    // TTC variable-length integers (see ReadBuffer).
    void writeUB2(uint16_t value) { writeUB8(value); }
    void writeUB4(uint32_t value) { writeUB8(value); }
    void writeUB8(uint64_t value);
    void writeSB4(int32_t value) { writeSB8(value); }
    void writeSB8(int64_t value);

    void writeBytes(std::string_view bytes) { data_.append(bytes); }
    // Length-prefixed: one length byte up to 252 bytes, chunks beyond.
    void writeBytesWithLength(std::string_view bytes);
    // A key/value pair as the login messages carry it: key, value (each a UB4
    // length and the bytes), then the pair's flags.
    void writeKeyValue(std::string_view key, std::string_view value, uint32_t flags = 0);
    // UB4 length, then the length-prefixed bytes when not empty.
    void writeStringWithUB4Length(std::string_view bytes);
    void writeNull() { writeU8(0xFF); }

    const std::string& data() const { return data_; }
    std::string take() { return std::move(data_); }
    size_t size() const { return data_.size(); }
    void clear() { data_.clear(); }

private:
    std::string data_;
};

}  // namespace dw::wire
