/*
 * Checks that true encodes as 01 01 and false as 00, and that decoding goes by the last byte.
 */
#include "database/types/boolean.h"

#include <gtest/gtest.h>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;

TEST(Boolean, LastByteDecides) {
    EXPECT_TRUE(decodeBoolean(encodeBoolean(true)).value());
    EXPECT_FALSE(decodeBoolean(encodeBoolean(false)).value());
    EXPECT_EQ(test::toHex(encodeBoolean(true)), "01 01");
    EXPECT_EQ(test::toHex(encodeBoolean(false)), "00");
    EXPECT_TRUE(decodeBoolean(hexBytes("01")).value());
    EXPECT_FALSE(decodeBoolean(hexBytes("01 00")).value());
    // A last byte of 02 is false, so being nonzero is not enough.
    EXPECT_FALSE(decodeBoolean(hexBytes("02")).value());
    EXPECT_FALSE(decodeBoolean("").ok());
}

}  // namespace
}  // namespace dw
