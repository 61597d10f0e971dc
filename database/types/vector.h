// VECTOR images, as read whole from a vector LOB.
//
// Layout: magic byte 219, version, flags (big-endian 16 bits), element format,
// element count (big-endian 32 bits), 8 bytes of norm when flag 0x0002 is set or the
// format is binary, then the elements (float32 and float64 in the BINARY_FLOAT /
// BINARY_DOUBLE byte order, int8 one byte each).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/column_value.h"
#include "common/result.h"

namespace dw {

inline constexpr uint8_t kVectorMagicByte = 219;
inline constexpr uint8_t kVectorFormatFloat32 = 2;
inline constexpr uint8_t kVectorFormatFloat64 = 3;
inline constexpr uint8_t kVectorFormatInt8 = 4;
inline constexpr uint16_t kVectorFlagNorm = 0x0002;
inline constexpr uint16_t kVectorFlagNormSource = 0x0010;

// The value of a vector image: int8 vectors give bytes (one byte per element), float32
// and float64 vectors give OtherValue. Errors (protocol): "unexpected data for vector
// type" (wrong first byte, or too short), "vector version (%d) not supported" (version
// not 0), "unsupported format (%d)".
Result<ColumnValue> decodeVectorImage(std::string_view image);

// Encoders for the test server (version 0, norm space reserved as the driver does).
std::string encodeInt8Vector(const std::vector<int8_t>& elements);
std::string encodeFloat32Vector(const std::vector<float>& elements);
std::string encodeFloat64Vector(const std::vector<double>& elements);
// Any header, for tests of malformed images: `elementBytes` is appended as given.
std::string encodeVectorImage(uint8_t version, uint16_t flags, uint8_t format,
                              uint32_t elementCount, std::string_view elementBytes);

}  // namespace dw
