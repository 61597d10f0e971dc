/*
 * Checks how one column's raw bytes become a ColumnValue. The column description picks the
 * decoding by type code, while the context supplies what the bytes do not say: time zones,
 * character sets and the LOB fetch mode. Tests set up the context first, then send bytes through
 * decode() when a failure is expected or value() when it is not. Null handling, error texts,
 * character set choice and the handing over of buffers each have their own test.
 */
#include "database/types/column_value_decoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "database/types/binary_float.h"
#include "database/types/boolean.h"
#include "database/types/charset_table.h"
#include "database/types/datetime.h"
#include "database/types/interval.h"
#include "database/types/number.h"
#include "database/types/rowid.h"
#include "database/types/vector.h"
#include "tests/types/test_bytes.h"
#include "tests/support/decoded_value.h"

namespace dw {
namespace {

using test::hexBytes;
using test::ts;

// maxBytes follows maxChars at four bytes a character, so the default is 10 characters and 40
// bytes, and passing 0 makes both limits zero.
ColumnDescription column(int typeCode, uint32_t maxChars = 10,
                         uint8_t form = kCharsetFormDatabase) {
    ColumnDescription c;
    c.name = std::string("C");
    c.typeCode = typeCode;
    c.charsetForm = form;
    c.maxBytes = maxChars * 4;
    c.maxChars = maxChars;
    return c;
}

class ColumnValueDecoderTest : public ::testing::Test {
protected:
    Result<ColumnValue> decode(const ColumnDescription& c, std::optional<std::string> raw,
                               int contentCharsetId = 0) {
        return testing::decodedValue(c, raw, context, contentCharsetId);
    }
    // A failed decode is reported with its error text and then replaced by a marker value, so the
    // caller can still compare. EXPECT is used because ASSERT needs a function returning void.
    ColumnValue value(const ColumnDescription& c, std::optional<std::string> raw, int contentCharsetId = 0) {
        auto result = decode(c, std::move(raw), contentCharsetId);
        EXPECT_TRUE(result.ok()) << "type " << c.typeCode << ": "
                                 << (result.ok() ? "" : result.error().text);
        return result.ok() ? *result : ColumnValue(OtherValue{"decode failed"});
    }
    // gtest builds a new fixture for each test, so zones, character sets and modes set here do not
    // leak into the next one.
    DecodeContext context;
};

TEST_F(ColumnValueDecoderTest, KindOfEachColumnType) {
    // The two zones differ so that a mix-up shows: DATE and TIMESTAMP take the server zone, the
    // local time zone types take the database zone.
    context.serverZone = TimeZone::fixedOffset(8 * 3600);
    context.databaseZone = TimeZone::fixedOffset(-5 * 3600);
    const auto dateBytes = hexBytes("78 7C 03 0F 0B 01 01");  // 2024-03-15 10:00:00
    const auto tstzBytes =
        encodeTimestampTz(ts(2024, 3, 15, 5, 7, 9, 500000000, -12600)).value();
    const auto timestamp = ts(2024, 3, 15, 10, 0, 0, 0, 0);
    // Only the offset changes; the clock digits stay 10:00, because the zone is attached to the
    // value and not applied to it.
    auto at = [&](int32_t offset) {
        TimestampValue v = timestamp;
        v.offsetSeconds = offset;
        return v;
    };

    // Some expected values can be worked by hand. NUMBER C4 02 is digit 1 times 100 to the power
    // 3, or 1000000. In the UROWID text, block 418 is 1A2, row 31 is 1F and the file is 4. ROWID
    // text is base 64: AAASEB is 18 * 4096 + 4 * 64 + 1 = 73985. An empty BLOB is an empty value,
    // not null. A BFILE or cursor yields just a label, and a vector in the default fetch mode
    // keeps its bytes undecoded.
    const struct {
        int code;
        std::string raw;
        ColumnValue expected;
    } cases[] = {
        {oracle_type::kVarchar, "abc", TextValue{"abc"}},
        {oracle_type::kChar, "ab   ", TextValue{"ab   "}},
        {oracle_type::kLong, "long text", TextValue{"long text"}},
        {oracle_type::kNumber, hexBytes("C4 02"), TextValue{"1000000"}},
        {oracle_type::kBinaryFloat, encodeBinaryFloat(0.1f), 0.1f},
        {oracle_type::kBinaryDouble, encodeBinaryDouble(1e6), 1e6},
        {oracle_type::kDate, dateBytes, at(8 * 3600)},
        {oracle_type::kTimestamp, dateBytes, at(8 * 3600)},
        {oracle_type::kTimestampExternal, dateBytes, at(8 * 3600)},
        {oracle_type::kTimestampLtz, dateBytes, at(-5 * 3600)},
        {oracle_type::kTimestampLtzExternal, dateBytes, at(-5 * 3600)},
        {oracle_type::kTimestampTz, tstzBytes, ts(2024, 3, 15, 5, 7, 9, 500000000, -12600)},
        {oracle_type::kTimestampTzExternal, tstzBytes, ts(2024, 3, 15, 5, 7, 9, 500000000, -12600)},
        {oracle_type::kIntervalYearToMonth, encodeIntervalYearToMonth(true, 0, 6).value(),
         TextValue{"-00-06"}},
        {oracle_type::kIntervalDayToSecond,
         encodeIntervalDayToSecond(false, 1, 2, 3, 4, 500000000).value(),
         TextValue{"+01 02:03:04.500000"}},
        {oracle_type::kRaw, std::string("\x00\xFF,", 3), BytesValue{std::string("\x00\xFF,", 3)}},
        {oracle_type::kLongRaw, "\x01\x02", BytesValue{"\x01\x02"}},
        {oracle_type::kClob, "clob", TextValue{"clob"}},
        {oracle_type::kBlob, "\x7F", BytesValue{"\x7F"}},
        {oracle_type::kBlob, "", BytesValue{""}},
        {oracle_type::kBfile, "locator", OtherValue{"BFILE"}},
        {oracle_type::kRowId, packRowId(RowId{73985, 4, 0, 171, 0}),
         TextValue{"AAASEBAAEAAAACrAAA"}},
        {oracle_type::kUrowId, encodePhysicalUrowId(RowId{0, 4, 0, 418, 31}),
         TextValue{"000001A2.001F.0004"}},
        {oracle_type::kBoolean, encodeBoolean(true), true},
        {oracle_type::kBoolean, encodeBoolean(false), false},
        {oracle_type::kCursor, "", OtherValue{"CURSOR"}},
        {oracle_type::kVector, "inline bytes", BytesValue{"inline bytes"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value(column(c.code), c.raw), c.expected) << "type " << c.code;
    }
}

TEST_F(ColumnValueDecoderTest, NullRules) {
    // A null value is null for every type, covered or not, and never fails.
    for (int code : {1, 2, 12, 23, 96, 109, 112, 119, 127, 181, 208, 252, 999}) {
        // 999 has no decoder and fails on real bytes, so null must be settled before the type is
        // rejected.
        EXPECT_EQ(value(column(code), std::nullopt), ColumnValue(NullValue{})) << code;
    }
    // Zero-length character columns and RAW(0) are null whatever arrives.
    EXPECT_EQ(value(column(oracle_type::kVarchar, 0), "x"), ColumnValue(NullValue{}));
    EXPECT_EQ(value(column(oracle_type::kChar, 0), "x"), ColumnValue(NullValue{}));
    // maxChars stays at 10 here: for RAW it is the byte limit that makes the column null.
    ColumnDescription raw0 = column(oracle_type::kRaw);
    raw0.maxBytes = 0;
    EXPECT_EQ(value(raw0, "x"), ColumnValue(NullValue{}));
    // Empty CLOB, zero-length UROWID, all-zero ROWID.
    EXPECT_EQ(value(column(oracle_type::kClob), ""), ColumnValue(NullValue{}));
    EXPECT_EQ(value(column(oracle_type::kUrowId), ""), ColumnValue(NullValue{}));
    EXPECT_EQ(value(column(oracle_type::kRowId), packRowId(RowId{})), ColumnValue(NullValue{}));
    // Zero bytes of a fixed-form type.
    EXPECT_EQ(value(column(oracle_type::kNumber), ""), ColumnValue(NullValue{}));
    EXPECT_EQ(value(column(oracle_type::kDate), ""), ColumnValue(NullValue{}));
}

TEST_F(ColumnValueDecoderTest, FailuresEndTheFetchWithFixedTexts) {
    // C1 00 fails because a positive digit byte is at least 1, 0D is month 13, and the last row is
    // a seven-byte date with no zone bytes.
    const struct {
        int code;
        std::string raw;
        const char* text;
    } cases[] = {
        {oracle_type::kJson, "{}", "unable to decode oracle type TYPE(119) to its primitive value"},
        {999, "x", "unable to decode oracle type TYPE(999) to its primitive value"},
        {oracle_type::kNumber, hexBytes("C1 00"), "invalid NUMBER"},
        {oracle_type::kDate, hexBytes("78 7C 0D 0F 0B 01 01"),
         "abnormal data representation for date"},
        {oracle_type::kTimestampTz, hexBytes("78 7C 03 0F 0B 01 01"),
         "abnormal data representation for date"},
    };
    for (const auto& c : cases) {
        auto result = decode(column(c.code), c.raw);
        ASSERT_FALSE(result.ok()) << c.code;
        EXPECT_EQ(result.error().text, c.text);
    }
    EXPECT_FALSE(decode(column(oracle_type::kRowId), "short").ok());
}

TEST_F(ColumnValueDecoderTest, CharacterSetsByFormClientSetAndContent) {
    context.databaseCharsetId = *oracleCharsetIdByName("WE8ISO8859P1");
    context.nationalCharsetId = kCharsetIdAl16Utf16;
    // E9 is e with an acute accent in ISO 8859-1, and its UTF-8 form is C3 A9.
    EXPECT_EQ(value(column(oracle_type::kVarchar), "\xE9"), ColumnValue(TextValue{"\xC3\xA9"}));
    EXPECT_EQ(value(column(oracle_type::kVarchar, 10, kCharsetFormNational), hexBytes("00 E9")),
              ColumnValue(TextValue{"\xC3\xA9"}));
    // maxChars is 0, yet the text arrives: the zero-length rule for VARCHAR and CHAR does not
    // apply to a CLOB.
    EXPECT_EQ(value(column(oracle_type::kClob, 0, kCharsetFormNational), hexBytes("4E 2D")),
              ColumnValue(TextValue{"\xE4\xB8\xAD"}));

    // LOB content read as UTF-16 through a locator.
    EXPECT_EQ(value(column(oracle_type::kClob), hexBytes("00 41"), kCharsetIdAl16Utf16),
              ColumnValue(TextValue{"A"}));

    // A client character set replaces the database set, not the national one.
    context.clientCharsetId = *oracleCharsetIdByName("ZHS16GBK");
    // D6 D0 is one GBK character, U+4E2D; read in the database set it would give two.
    EXPECT_EQ(value(column(oracle_type::kChar), hexBytes("D6 D0")),
              ColumnValue(TextValue{"\xE4\xB8\xAD"}));
    EXPECT_EQ(value(column(oracle_type::kVarchar, 10, kCharsetFormNational), hexBytes("00 E9")),
              ColumnValue(TextValue{"\xC3\xA9"}));

    ColumnDescription xml = column(oracle_type::kObject);
    // An object column is decoded as a document because of this type name; POINT_T below gives
    // only an OtherValue.
    xml.typeName = "XMLTYPE";
    // The document (taken out of its image or read through its locator) is
    // text in the client character set, whatever the column's form, or in
    // the set it was read in.
    xml.charsetForm = kCharsetFormNational;
    EXPECT_EQ(value(xml, hexBytes("3C 61 3E D6 D0 3C 2F 61 3E")), ColumnValue(TextValue{"<a>\xE4\xB8\xAD</a>"}));
    // The content set given with the call wins over the client set that was used just before.
    EXPECT_EQ(value(xml, hexBytes("00 3C 00 62 00 2F 00 3E"), kCharsetIdAl16Utf16), ColumnValue(TextValue{"<b/>"}));
    ColumnDescription other = column(oracle_type::kObject);
    other.typeName = "POINT_T";
    EXPECT_TRUE(std::holds_alternative<OtherValue>(value(other, "image")));

    context.databaseCharsetId = 2;  // WE8DEC: no converter
    // Clearing the client set matters: with it in place the database set would not be consulted
    // and the decode would succeed.
    context.clientCharsetId = 0;
    auto unsupported = decode(column(oracle_type::kVarchar), "x");
    EXPECT_FALSE(unsupported.ok());
}

TEST_F(ColumnValueDecoderTest, TakingTheBytesGivesTheSameValuesWithoutACopyOfUtf8Text) {
    // The text must be long: a short std::string usually keeps its characters inside the object,
    // so a move would change their address.
    const std::string longText(100000, 'x');
    const std::string latin1 = "caf\xE9";
    const int latin1Id = *oracleCharsetIdByName("WE8ISO8859P1");
    const struct {
        ColumnDescription column;
        std::optional<std::string> raw;
        int contentCharsetId = 0;
    } cases[] = {
        {column(oracle_type::kVarchar), "short"},
        {column(oracle_type::kLong), longText},
        {column(oracle_type::kClob), longText},
        {column(oracle_type::kVarchar), latin1, latin1Id},
        {column(oracle_type::kRaw), std::string("\x00\x01\x02", 3)},
        {column(oracle_type::kLongRaw), longText},
        {column(oracle_type::kBlob), longText},
        {column(oracle_type::kNumber), hexBytes("C1 02")},
        {column(oracle_type::kDate), hexBytes("78 7D 0C 0F 0B 1F 3C")},
        {column(oracle_type::kClob), std::string()},
        {column(oracle_type::kVarchar), std::nullopt},
    };
    for (const auto& [c, raw, charsetId] : cases) {
        SCOPED_TRACE("type " + std::to_string(c.typeCode));
        Result<ColumnValue> copied = testing::decodedValue(c, raw, context, charsetId);
        Result<ColumnValue> taken = testing::decodedValue(c, std::optional<std::string>(raw), context, charsetId);
        ASSERT_TRUE(copied.ok());
        ASSERT_TRUE(taken.ok());
        EXPECT_EQ(*copied, *taken);
    }
    // UTF-8 content and bytes become the value as they are, not copied.
    for (int type : {oracle_type::kLong, oracle_type::kClob, oracle_type::kBlob}) {
        std::optional<std::string> raw = longText;
        const char* held = raw->data();
        Result<ColumnValue> taken = testing::decodedValue(column(type), std::move(raw), context);
        ASSERT_TRUE(taken.ok());
        const std::string& out = type == oracle_type::kBlob ? std::get<BytesValue>(*taken).bytes
                                                            : std::get<TextValue>(*taken).utf8;
        // Equal addresses prove that the buffer itself was handed over; equal text would not.
        EXPECT_EQ(out.data(), held) << "type " << type;
    }
}

TEST_F(ColumnValueDecoderTest, VectorInPostModeIsDecoded) {
    context.lobFetchMode = LobFetchMode::Post;
    // In Post mode the vector is parsed, and int8 elements come out as two's complement bytes: 3
    // and -1 give 03 FF. Float32 elements give an OtherValue instead.
    EXPECT_EQ(value(column(oracle_type::kVector), encodeInt8Vector({3, -1})),
              ColumnValue(BytesValue{"\x03\xFF"}));
    EXPECT_TRUE(std::holds_alternative<OtherValue>(
        value(column(oracle_type::kVector), encodeFloat32Vector({1.0f}))));
    auto bad = decode(column(oracle_type::kVector), "not a vector");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text, "unexpected data for vector type");
}

TEST_F(ColumnValueDecoderTest, ServerZoneRegionCountsAsUtcWhenOffsetIsZero) {
    context.serverZone = TimeZone::resolve("Europe/London").value();
    const auto winter = hexBytes("78 7C 01 0F 0B 01 01");  // 2024-01-15 10:00 (GMT)
    const auto summer = hexBytes("78 7C 07 0F 0B 01 01");  // 2024-07-15 10:00 (BST)
    // The offset is looked up for each value at its own clock time, so one zone gives 0 in January
    // and 3600 in July.
    EXPECT_EQ(value(column(oracle_type::kDate), winter),
              ColumnValue(ts(2024, 1, 15, 10, 0, 0, 0, 0)));
    EXPECT_EQ(value(column(oracle_type::kDate), summer),
              ColumnValue(ts(2024, 7, 15, 10, 0, 0, 0, 3600)));
}

TEST(DecodeContext, CopiesDoNotShareConverters) {
    DecodeContext original;
    original.databaseCharsetId = kCharsetIdAl16Utf16;
    // This decode comes before the copy so that the original has already been used for a
    // conversion when it is copied.
    ASSERT_TRUE(testing::decodedValue(column(oracle_type::kVarchar), hexBytes("00 41"), original).ok());
    DecodeContext copy = original;
    EXPECT_EQ(testing::decodedValue(column(oracle_type::kVarchar), hexBytes("00 42"), copy).value(),
              ColumnValue(TextValue{"B"}));
}

}  // namespace
}  // namespace dw
