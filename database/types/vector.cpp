/*
 * Reads and builds the binary image of a vector: a 9-byte big-endian header, an optional 8-byte
 * norm, then the elements. decodeVectorImage checks the header step by step and returns raw bytes
 * for INT8 vectors, but only a description such as "VECTOR(3, FLOAT32)" for floating-point ones.
 * The three typed encoders turn their elements into bytes and share encodeVectorImage, which
 * applies the same norm rule as the decoder.
 */
#include "database/types/vector.h"

#include "database/types/binary_float.h"

namespace dw {

namespace {

constexpr uint8_t kSupportedVersion = 0;
constexpr uint8_t kVectorFormatBinary = 5;
constexpr size_t kHeaderSize = 9;  // magic, version, flags (2), format, count (4)
constexpr size_t kNormSize = 8;

Error unexpectedData() { return Error::protocol("unexpected data for vector type"); }

void writeBig(std::string& out, uint32_t value, size_t width) {
    for (size_t i = width; i-- > 0;) out.push_back(char(uint8_t(value >> (8 * i))));
}

uint32_t readBig(std::string_view b, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | uint8_t(b[at + i]);
    return value;
}

const char* formatName(uint8_t format) {
    return format == kVectorFormatFloat32 ? "FLOAT32" : "FLOAT64";
}

}  // namespace

Result<ColumnValue> decodeVectorImage(std::string_view image) {
    if (image.empty() || uint8_t(image[0]) != kVectorMagicByte) return unexpectedData();
    if (image.size() < 2) return unexpectedData();
    const uint8_t version = uint8_t(image[1]);
    // The version is checked before the full header length, so an image of another version gets
    // the version error even when it is short.
    if (version != kSupportedVersion) {
        return Error::protocol("vector version (" + std::to_string(version) + ") not supported");
    }
    if (image.size() < kHeaderSize) return unexpectedData();
    const uint16_t flags = uint16_t(readBig(image, 2, 2));
    const uint8_t format = uint8_t(image[4]);
    const uint32_t count = readBig(image, 5, 4);
    size_t offset = kHeaderSize;
    // The norm's value is not read, only stepped over, which moves the first element from offset 9
    // to 17.
    if (format == kVectorFormatBinary || (flags & kVectorFlagNorm)) offset += kNormSize;

    size_t elementSize = 0;
    switch (format) {
        case kVectorFormatInt8: elementSize = 1; break;
        case kVectorFormatFloat32: elementSize = 4; break;
        case kVectorFormatFloat64: elementSize = 8; break;
        default:
            return Error::protocol("unsupported format (" + std::to_string(format) + ")");
    }
    // Dividing the bytes left avoids the overflow that count * elementSize could have with a
    // 32-bit size_t, and the first test keeps the subtraction from wrapping. A 25-byte FLOAT32
    // image with a norm has 25 - 17 = 8 bytes left, room for 2 elements, so a count of 3 is
    // refused.
    if (offset > image.size() || (image.size() - offset) / elementSize < count) {
        return unexpectedData();
    }
    if (format == kVectorFormatInt8) {
        return ColumnValue(BytesValue{std::string(image.substr(offset, count))});
    }
    return ColumnValue(
        OtherValue{"VECTOR(" + std::to_string(count) + ", " + formatName(format) + ")"});
}

// elementCount is written as given and not compared with elementBytes, so the caller must keep the
// two in step.
std::string encodeVectorImage(uint8_t version, uint16_t flags, uint8_t format,
                              uint32_t elementCount, std::string_view elementBytes) {
    std::string image;
    image.push_back(char(kVectorMagicByte));
    image.push_back(char(version));
    writeBig(image, flags, 2);
    image.push_back(char(format));
    writeBig(image, elementCount, 4);
    if (format == kVectorFormatBinary || (flags & kVectorFlagNorm)) image.append(kNormSize, '\0');
    image += elementBytes;
    return image;
}

namespace {
constexpr uint16_t kEncoderFlags = kVectorFlagNormSource | kVectorFlagNorm;
}

std::string encodeInt8Vector(const std::vector<int8_t>& elements) {
    // Each int8_t becomes the char with the same bits, so -1 is stored as 0xFF.
    std::string bytes(elements.begin(), elements.end());
    return encodeVectorImage(kSupportedVersion, kEncoderFlags, kVectorFormatInt8,
                             uint32_t(elements.size()), bytes);
}

std::string encodeFloat32Vector(const std::vector<float>& elements) {
    std::string bytes;
    for (float f : elements) bytes += encodeBinaryFloat(f);
    return encodeVectorImage(kSupportedVersion, kEncoderFlags, kVectorFormatFloat32,
                             uint32_t(elements.size()), bytes);
}

std::string encodeFloat64Vector(const std::vector<double>& elements) {
    std::string bytes;
    for (double d : elements) bytes += encodeBinaryDouble(d);
    return encodeVectorImage(kSupportedVersion, kEncoderFlags, kVectorFormatFloat64,
                             uint32_t(elements.size()), bytes);
}

}  // namespace dw
