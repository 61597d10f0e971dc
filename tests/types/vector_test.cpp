/*
 * Checks the binary image of a vector by encoding one, decoding it and comparing the result. An
 * image is a nine-byte header, an eight-byte norm if its flag is set, and then the elements. Int8
 * elements come out as raw bytes and float vectors as OtherValue, while malformed images give an
 * error text.
 */
#include "database/types/vector.h"

#include <gtest/gtest.h>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

TEST(Vector, Int8GivesOneBytePerElement) {
    // -2 travels as its two's complement byte FE.
    const std::string image = encodeInt8Vector({1, -2, 127});
    // magic, version 0, flags 0x0012, format 4, count 3, 8 bytes of norm, elements
    EXPECT_EQ(test::toHex(image),
              "DB 00 00 12 04 00 00 00 03 00 00 00 00 00 00 00 00 01 FE 7F");
    EXPECT_EQ(decodeVectorImage(image).value(), ColumnValue(BytesValue{"\x01\xFE\x7F"}));
    // Without the norm flag the elements follow the header at once.
    EXPECT_EQ(decodeVectorImage(encodeVectorImage(0, 0, kVectorFormatInt8, 2, "\x05\x06")).value(),
              ColumnValue(BytesValue{"\x05\x06"}));
    // A vector without elements is an empty bytes value, not an error.
    EXPECT_EQ(decodeVectorImage(encodeInt8Vector({})).value(), ColumnValue(BytesValue{}));
}

TEST(Vector, FloatVectorsAreOther) {
    auto f32 = decodeVectorImage(encodeFloat32Vector({1.5f, -2.0f}));
    ASSERT_TRUE(f32.ok());
    EXPECT_TRUE(std::holds_alternative<OtherValue>(*f32));
    auto f64 = decodeVectorImage(encodeFloat64Vector({0.25}));
    ASSERT_TRUE(f64.ok());
    EXPECT_TRUE(std::holds_alternative<OtherValue>(*f64));
}

TEST(Vector, MalformedImages) {
    // Format 5 with eight elements but one byte of data reports the format, so the format is
    // judged before the length. A count of 0xFFFFFFFF doubles asks for about 34 billion bytes
    // where 16 follow. The cut at 12 leaves three bytes after the header, too few for the norm.
    const std::pair<std::string, const char*> cases[] = {
        {"", "unexpected data for vector type"},
        {"\xDA", "unexpected data for vector type"},
        {"\xDB", "unexpected data for vector type"},
        {encodeVectorImage(1, 0, kVectorFormatInt8, 1, "\x01"), "vector version (1) not supported"},
        {encodeVectorImage(2, 0, kVectorFormatFloat32, 0, ""), "vector version (2) not supported"},
        {encodeVectorImage(0, 0, 5, 8, "\x01"), "unsupported format (5)"},
        {encodeVectorImage(0, 0, 0, 0, ""), "unsupported format (0)"},
        {encodeVectorImage(0, 0, kVectorFormatInt8, 10, "\x01\x02\x03"),
         "unexpected data for vector type"},
        {encodeVectorImage(0, 0, kVectorFormatFloat64, 0xFFFFFFFF, std::string(16, '\0')),
         "unexpected data for vector type"},
        {encodeVectorImage(0, kVectorFlagNorm, kVectorFormatInt8, 0, "").substr(0, 12),
         "unexpected data for vector type"},
        {std::string("\xDB\x00\x00\x00", 4), "unexpected data for vector type"},
    };
    for (const auto& [image, text] : cases) {
        auto result = decodeVectorImage(image);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error().text, text);
    }
}

}  // namespace
}  // namespace dw
