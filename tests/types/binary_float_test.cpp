/*
 * Checks the sortable byte form of BINARY_FLOAT and BINARY_DOUBLE. Known bytes pin the encoder and
 * decoder separately, so a mistake mirrored in both cannot hide. Round trips then cover zeros,
 * infinities and NaN, and the last tests check byte order and input length.
 */
#include "database/types/binary_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;
using test::toHex;

TEST(BinaryFloat, HandWorkedBytes) {
    // 1.0 is 3F800000 in IEEE; non-negative values get the sign bit set.
    EXPECT_EQ(toHex(encodeBinaryFloat(1.0f)), "BF 80 00 00");
    // -1.0 is BF800000; negative values are inverted.
    EXPECT_EQ(toHex(encodeBinaryFloat(-1.0f)), "40 7F FF FF");
    // 1.0 is 3FF0000000000000 as a double, and setting the sign bit turns 3F into BF.
    EXPECT_EQ(toHex(encodeBinaryDouble(1.0)), "BF F0 00 00 00 00 00 00");
    // -2.0 is C000000000000000; inverting every bit gives 3F followed by seven FF bytes.
    EXPECT_EQ(toHex(encodeBinaryDouble(-2.0)), "3F FF FF FF FF FF FF FF");
    EXPECT_EQ(decodeBinaryDouble(hexBytes("3F FF FF FF FF FF FF FF")).value(), -2.0);
    EXPECT_EQ(decodeBinaryFloat(hexBytes("40 7F FF FF")).value(), -1.0f);
}

TEST(BinaryFloat, RoundTripsSpecialValues) {
    const double doubles[] = {0.0, -0.0, 0.1, 1e6, -1.5e300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double d : doubles) {
        const double back = decodeBinaryDouble(encodeBinaryDouble(d)).value();
        EXPECT_EQ(back, d);
        // 0.0 == -0.0 holds, so only the sign bit tells whether negative zero survived.
        EXPECT_EQ(std::signbit(back), std::signbit(d)) << d;
    }
    const float floats[] = {0.0f, -0.0f, 0.1f, -3.25f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float f : floats) {
        const float back = decodeBinaryFloat(encodeBinaryFloat(f)).value();
        EXPECT_EQ(back, f);
        EXPECT_EQ(std::signbit(back), std::signbit(f)) << f;
    }
    // NaN never compares equal, not even to itself, so EXPECT_EQ could not be used.
    EXPECT_TRUE(std::isnan(decodeBinaryDouble(encodeBinaryDouble(NAN)).value()));
    EXPECT_TRUE(std::isnan(decodeBinaryFloat(encodeBinaryFloat(NAN)).value()));
    // The bytes Oracle stores for NaN (canonical quiet NaN with the sign bit set).
    EXPECT_TRUE(std::isnan(decodeBinaryFloat(hexBytes("FF C0 00 00")).value()));
}

TEST(BinaryFloat, SortableOrder) {
    // Byte order follows numeric order, which is the point of the encoding.
    EXPECT_LT(encodeBinaryDouble(-5.0), encodeBinaryDouble(-1.0));
    // -1.0 starts with 40 after inversion and 0.0 with 80, so negatives sort below zero.
    EXPECT_LT(encodeBinaryDouble(-1.0), encodeBinaryDouble(0.0));
    EXPECT_LT(encodeBinaryDouble(0.0), encodeBinaryDouble(2.0));
}

TEST(BinaryFloat, RejectsWrongLengths) {
    EXPECT_FALSE(decodeBinaryFloat(hexBytes("BF 80 00")).ok());
    // Eight bytes are too many for a float: the length must match exactly, not merely suffice.
    EXPECT_FALSE(decodeBinaryFloat(hexBytes("BF F0 00 00 00 00 00 00")).ok());
    EXPECT_FALSE(decodeBinaryDouble(hexBytes("BF 80 00 00")).ok());
    EXPECT_FALSE(decodeBinaryDouble("").ok());
}

}  // namespace
}  // namespace dw
