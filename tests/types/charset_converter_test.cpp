/*
 * Checks conversion between server character sets and UTF-8, through the one-call functions and
 * through a converter that is opened once and reused. Server sets are named by numeric id, and an
 * id without a converter must come back as an error. Malformed UTF-16 is repaired with U+FFFD
 * instead of failing, and AL32UTF8 passes through unchanged.
 */
#include "database/types/charset_converter.h"

#include <gtest/gtest.h>

#include "database/types/charset_table.h"
#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;

constexpr int kWe8Iso8859P1 = 31;
constexpr int kZhs16Gbk = 852;

TEST(CharsetConverter, ConvertsToUtf8AndBack) {
    const struct {
        int charsetId;
        const char* wire;
        const char* utf8;
    } cases[] = {
        {kWe8Iso8859P1, "63 61 66 E9", "caf\xC3\xA9"},
        {kZhs16Gbk, "D6 D0 CE C4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {kCharsetIdAl16Utf16, "00 41 D8 3D DE 00", "A\xF0\x9F\x98\x80"},
        // CESU-8 writes a supplementary character as two encoded surrogates.
        {kCharsetIdUtf8, "ED A0 BD ED B8 80", "\xF0\x9F\x98\x80"},
        {kCharsetIdAl32Utf8, "61 62 20 20 20", "ab   "},
    };
    // Each row is run both ways, so its wire bytes must be exactly what the encoder writes. In the
    // UTF-16 row, U+1F600 is the surrogate pair D83D DE00.
    for (const auto& c : cases) {
        EXPECT_EQ(convertToUtf8(c.charsetId, hexBytes(c.wire)).value(), c.utf8) << c.charsetId;
        EXPECT_EQ(test::toHex(convertFromUtf8(c.charsetId, c.utf8).value()), c.wire)
            << c.charsetId;
    }
}

TEST(CharsetConverter, PassesAl32Utf8ThroughAndReplacesBrokenInput) {
    // AL32UTF8 is not touched, even where it is not valid UTF-8.
    const std::string raw("a\xFF\x00z", 4);
    // raw was built with an explicit length, so the zero byte inside it is part of the check.
    EXPECT_EQ(convertToUtf8(kCharsetIdAl32Utf8, raw).value(), raw);
    // A lone high surrogate in UTF-16 becomes U+FFFD; so does a trailing odd byte.
    EXPECT_EQ(convertToUtf8(kCharsetIdAl16Utf16, hexBytes("D8 3D 00 41")).value(),
              "\xEF\xBF\xBD" "A");
    EXPECT_EQ(convertToUtf8(kCharsetIdAl16Utf16, hexBytes("00 41 00")).value(),
              "A\xEF\xBF\xBD");
}

TEST(CharsetConverter, LongInputAcrossInternalChunks) {
    // Surrogate pairs that straddle the converter's input and output chunk boundaries.
    std::string utf16;
    std::string expected;
    // 40001 pairs make 160004 bytes of input and as many of output; the closing z shows that
    // nothing is lost after the last pair.
    for (int i = 0; i < 40001; ++i) {
        utf16 += hexBytes("D8 3D DE 00");
        expected += "\xF0\x9F\x98\x80";
    }
    utf16 += hexBytes("00 7A");
    expected += "z";
    EXPECT_EQ(convertToUtf8(kCharsetIdAl16Utf16, utf16).value(), expected);
}

TEST(CharsetConverter, ReusableConverterAndUnsupportedSets) {
    auto converter = CharsetConverter::open(kWe8Iso8859P1);
    ASSERT_TRUE(converter.ok());
    EXPECT_EQ(converter->toUtf8("\xE9").value(), "\xC3\xA9");
    // The second call must not be affected by anything the first left in the converter.
    EXPECT_EQ(converter->toUtf8("\xFC").value(), "\xC3\xBC");

    EXPECT_TRUE(isCharsetSupported(kCharsetIdAl32Utf8));
    EXPECT_TRUE(isCharsetSupported(kCharsetIdAl16Utf16));
    EXPECT_FALSE(isCharsetSupported(2));     // WE8DEC: no converter
    EXPECT_FALSE(isCharsetSupported(9999));  // no such set
    EXPECT_FALSE(CharsetConverter::open(2).ok());
    EXPECT_FALSE(convertToUtf8(9999, "x").ok());
}

TEST(CharsetConverter, ServerCharsetsThatCannotBeReadFailTheConnection) {
    EXPECT_TRUE(checkServerCharsets(kCharsetIdAl32Utf8, kCharsetIdAl16Utf16).ok());
    EXPECT_TRUE(checkServerCharsets(852, 871).ok());  // ZHS16GBK, UTF8
    // The first id is checked as the database set and the second as the national set; the message
    // says charset or ncharset accordingly.
    Status database = checkServerCharsets(2, kCharsetIdAl16Utf16);
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(database.error().text, "the server use charset with id: 2 which is not supported by the driver");
    Status national = checkServerCharsets(kCharsetIdAl32Utf8, 9999);
    ASSERT_FALSE(national.ok());
    EXPECT_EQ(national.error().text, "the server use ncharset with id: 9999 which is not supported by the driver");
}

}  // namespace
}  // namespace dw
