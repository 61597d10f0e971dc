/*
 * Recognises XMLTYPE columns and splits their object image into a storage kind and a payload. A
 * cursor steps through the header fields in order, and each read reports failure rather than
 * running past the end. The parser answers such a failure with the default result, so a caller
 * sees Other and an empty payload.
 */
#include "database/types/xml_type.h"

#include <cstdint>
#include <optional>

namespace dw {

namespace {

constexpr uint8_t kNoPrefixSegment = 0x04;
constexpr uint8_t kLongLength = 0xFE;  // a 4-byte length follows
constexpr uint32_t kStoredAsLob = 0x0001;
constexpr uint32_t kStoredAsText = 0x0004;
constexpr uint32_t kSkipFourBytes = 0x100000;

class ImageReader {
public:
    explicit ImageReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<uint8_t> u8() {
        if (at_ >= bytes_.size()) return std::nullopt;
        return static_cast<uint8_t>(bytes_[at_++]);
    }
    std::optional<uint32_t> u32() {
        if (bytes_.size() - at_ < 4) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes_[at_++]);
        return v;
    }
    // One byte is the length itself unless it is 0xFE: the byte 0x2A gives 42, while FE 00 00 01
    // 2C gives 300.
    std::optional<uint32_t> length() {
        auto first = u8();
        if (!first) return std::nullopt;
        if (*first != kLongLength) return *first;
        return u32();
    }
    bool skip(size_t n) {
        if (bytes_.size() - at_ < n) return false;
        at_ += n;
        return true;
    }
    std::string_view rest() const { return bytes_.substr(at_); }

private:
    std::string_view bytes_;
    // Stays at or below bytes_.size(), which keeps the unsigned subtractions in u32() and skip()
    // from wrapping.
    size_t at_ = 0;
};

}  // namespace

bool isXmlType(const ColumnDescription& column) {
    return column.typeCode == oracle_type::kObject && column.typeName == "XMLTYPE";
}

XmlTypeImage parseXmlTypeImage(std::string_view image) {
    XmlTypeImage result;
    ImageReader in(image);
    auto flags = in.u8();
    // The calls consume bytes from left to right, so their order is the field order.
    if (!flags || !in.u8() || !in.length()) return result;  // flags, version, image length
    if ((*flags & kNoPrefixSegment) == 0) {
        auto prefix = in.length();
        if (!prefix || !in.skip(*prefix)) return result;
    }
    if (!in.skip(1)) return result;
    auto storage = in.u32();
    if (!storage) return result;
    if ((*storage & kSkipFourBytes) != 0 && !in.skip(4)) return result;
    // Text wins when both bits are set. An empty text payload is still Text.
    if ((*storage & kStoredAsText) != 0) {
        result.storage = XmlTypeImage::Storage::Text;
    } else if ((*storage & kStoredAsLob) != 0 && !in.rest().empty()) {
        result.storage = XmlTypeImage::Storage::Lob;
    } else {
        return result;
    }
    result.payload = std::string(in.rest());
    return result;
}

}  // namespace dw
