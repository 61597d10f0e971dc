#include "database/types/rowid.h"

#include <gtest/gtest.h>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;
using test::toHex;

TEST(RowId, ExtendedTextAndNull) {
    RowId rowId{73985, 4, 0, 171, 0};
    EXPECT_EQ(rowIdText(rowId), "AAASEBAAEAAAACrAAA");
    EXPECT_EQ(unpackRowId(packRowId(rowId)).value(), rowId);
    // Every field at its maximum: the top digits of each number.
    EXPECT_EQ(rowIdText(RowId{0xFFFFFFFF, 0xFFFF, 0, 0xFFFFFFFF, 0xFFFF}), "D/////P//D/////P//");
    EXPECT_EQ(rowIdText(RowId{}), std::nullopt);
    // The filler byte alone makes it non-null.
    EXPECT_EQ(rowIdText(RowId{0, 0, 1, 0, 0}), "AAAAAAAAAAAAAAAAAA");
    EXPECT_FALSE(unpackRowId("short").ok());
}

TEST(RowId, WireFieldsForTheServer) {
    // UB4 73985 (3 bytes), UB2 4 (1 byte), filler, UB4 171, UB2 0 (length 0).
    EXPECT_EQ(toHex(encodeRowIdFields(RowId{73985, 4, 0, 171, 0})),
              "03 01 21 01 01 04 00 01 AB 00");
}

TEST(RowId, UrowIdTexts) {
    const RowId physical{73985, 4, 0, 171, 0};
    EXPECT_EQ(urowIdText(encodePhysicalUrowId(physical)), "AAASEBAAEAAAACrAAA");
    EXPECT_EQ(urowIdText(encodePhysicalUrowId(RowId{0, 4, 0, 418, 31})), "000001A2.001F.0004");
    EXPECT_EQ(toHex(encodePhysicalUrowId(RowId{0, 4, 0, 418, 31})),
              "01 00 00 00 00 00 04 00 00 01 A2 00 1F");
    EXPECT_EQ(urowIdText(""), std::nullopt);

    // Logical addresses: type character then unpadded Base64 of the rest ("Man" -> TWFu).
    EXPECT_EQ(urowIdText(std::string("\x02Man", 4)), "*TWFu");
    EXPECT_EQ(urowIdText(std::string("\x03Ma", 3)), "-TWE");
    EXPECT_EQ(urowIdText(std::string("\x04M", 2)), "(TQ");
    EXPECT_EQ(urowIdText(std::string("\x05", 1)), ")");
    EXPECT_EQ(urowIdText(hexBytes("02 FB FF")), "*+/8");
    // Unknown kinds and truncated physical ones still give a text.
    EXPECT_EQ(urowIdText(std::string("\x09Man", 4)), "TWFu");
    EXPECT_EQ(urowIdText(hexBytes("01 00 00")), "AAA");
}

}  // namespace
}  // namespace dw
