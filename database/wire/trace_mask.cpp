#include "database/wire/trace_mask.h"

#include <cstdint>

#include "database/wire/read_buffer.h"
#include "database/wire/ttc_constants.h"

namespace dw::wire {
namespace {

// Login fields whose values are secret. They travel as key/value pairs: the
// key's length as a variable-length integer, the key with a length byte, the
// value's length likewise, the value (one length byte up to 252 bytes, else
// 0xFE and chunks), then a flags integer.
constexpr std::string_view kSecretKeys[] = {
    wire::kAuthSessionKey,       wire::kAuthVerifierData,    wire::kAuthPbkdf2CskSalt,
    wire::kAuthPbkdf2VgenCount,  wire::kAuthPbkdf2SderCount, wire::kAuthPbkdf2SpeedyKey,
    wire::kAuthPassword,         wire::kAuthNewPassword,     wire::kAuthServerResponse,
};

using wire::kLongLengthIndicator;
using wire::kMaxShortLength;
constexpr char kMask = '*';

class Masker {
public:
    explicit Masker(std::string& bytes) : bytes_(bytes) {}

    // Masks the value that follows a key ending at `pos`.
    void maskValueAt(size_t pos) {
        pos_ = pos;
        uint64_t length = 0;
        if (!readVarInt(length) || length == 0) return;
        uint8_t indicator = 0;
        if (!readByte(indicator)) return;
        if (indicator != kLongLengthIndicator) {
            mask(indicator <= kMaxShortLength ? indicator : bytes_.size());
            return;
        }
        for (;;) {  // chunks, each with its length as a variable-length integer
            uint64_t chunk = 0;
            if (!readVarInt(chunk) || chunk == 0) return;
            mask(chunk);
            if (pos_ >= bytes_.size()) return;
        }
    }

private:
    bool readByte(uint8_t& value) {
        if (pos_ >= bytes_.size()) return false;
        value = static_cast<uint8_t>(bytes_[pos_++]);
        return true;
    }
    // A count byte, then that many big-endian bytes.
    bool readVarInt(uint64_t& value) {
        uint8_t count = 0;
        if (!readByte(count)) return false;
        if (count & 0x80) count &= 0x7F;  // a sign bit never appears here; read the magnitude
        if (count > 8) return false;
        value = 0;
        for (uint8_t i = 0; i < count; ++i) {
            uint8_t b = 0;
            if (!readByte(b)) return false;
            value = (value << 8) | b;
        }
        return true;
    }
    void mask(uint64_t count) {
        size_t end = count > bytes_.size() - pos_ ? bytes_.size() : pos_ + static_cast<size_t>(count);
        for (; pos_ < end; ++pos_) bytes_[pos_] = kMask;
    }

    std::string& bytes_;
    size_t pos_ = 0;
};

}  // namespace

std::string maskLoginSecrets(std::string_view packet) {
    std::string bytes(packet);
    if (bytes.find("AUTH_") == std::string::npos) return bytes;  // the usual case: nothing to do
    Masker masker(bytes);
    for (std::string_view key : kSecretKeys) {
        for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
            // Only a whole key: its own length byte right in front of it.
            if (at == 0 || static_cast<uint8_t>(bytes[at - 1]) != key.size()) continue;
            masker.maskValueAt(at + key.size());
        }
    }
    return bytes;
}

}  // namespace dw::wire
