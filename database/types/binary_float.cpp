/*
 * Converts floats and doubles to and from Oracle's big-endian sortable bytes. Encoding takes the
 * IEEE bits, makes them sortable and writes them out; decoding checks the length, then runs the
 * same steps backwards.
 */
#include "database/types/binary_float.h"

#include <bit>
#include <cstdint>

namespace dw {

namespace {

// Oracle's order-preserving form: set the sign bit of non-negative values, invert
// every bit of negative ones. Decoding undoes it.
template <class Bits>
Bits toSortable(Bits ieee) {
    constexpr Bits signBit = Bits(1) << (sizeof(Bits) * 8 - 1);
    // 1.0f, 0x3F800000, becomes 0xBF800000, and -1.0f, 0xBF800000, becomes 0x407FFFFF, so the
    // negative value sorts first as unsigned bytes.
    return (ieee & signBit) ? Bits(~ieee) : Bits(ieee | signBit);
}

template <class Bits>
Bits fromSortable(Bits stored) {
    constexpr Bits signBit = Bits(1) << (sizeof(Bits) * 8 - 1);
    // The test is reversed from toSortable: here a set top bit marks a non-negative value.
    return (stored & signBit) ? Bits(stored & ~signBit) : Bits(~stored);
}

template <class Bits>
Bits readBigEndian(std::string_view bytes) {
    Bits value = 0;
    // Without the uint8_t cast, a signed char of 0x80 or more would sign-extend and overwrite the
    // higher bytes.
    for (char c : bytes) value = Bits((value << 8) | uint8_t(c));
    return value;
}

template <class Bits>
std::string writeBigEndian(Bits value) {
    std::string bytes(sizeof(Bits), '\0');
    for (size_t i = 0; i < sizeof(Bits); ++i) {
        bytes[sizeof(Bits) - 1 - i] = char(uint8_t(value >> (8 * i)));
    }
    return bytes;
}

}  // namespace

Result<float> decodeBinaryFloat(std::string_view bytes) {
    if (bytes.size() != 4) return Error::protocol("invalid BINARY_FLOAT length");
    return std::bit_cast<float>(fromSortable(readBigEndian<uint32_t>(bytes)));
}

Result<double> decodeBinaryDouble(std::string_view bytes) {
    if (bytes.size() != 8) return Error::protocol("invalid BINARY_DOUBLE length");
    return std::bit_cast<double>(fromSortable(readBigEndian<uint64_t>(bytes)));
}

std::string encodeBinaryFloat(float value) {
    return writeBigEndian(toSortable(std::bit_cast<uint32_t>(value)));
}

std::string encodeBinaryDouble(double value) {
    return writeBigEndian(toSortable(std::bit_cast<uint64_t>(value)));
}

}  // namespace dw
