#include "database/oracle/locator_resolver.h"

#include <gtest/gtest.h>

#include <map>

#include "database/wire/ttc_constants.h"
#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;

ColumnDescription column(int typeCode, uint8_t form, std::string typeName = "") {
    ColumnDescription c;
    c.name = "C";
    c.typeCode = typeCode;
    c.charsetForm = form;
    c.typeName = std::move(typeName);
    return c;
}

// A locator of the usual length; `utf16` sets the flag that says its
// character content travels as UTF-16.
std::string locator(char id, bool utf16) {
    std::string bytes(20, id);
    bytes[wire::kLobLocOffsetFlag3] = static_cast<char>(utf16 ? wire::kLobLocFlagsVarLengthCharset : 0);
    return bytes;
}

// Serves the content of known locators and records what was read.
struct FakeLobs {
    std::map<std::string, std::string> content;
    std::vector<std::string> reads;
    LobReader reader() {
        return [this](const std::string& locator) -> Result<std::string> {
            reads.push_back(locator);
            auto found = content.find(locator);
            if (found == content.end()) return Error::protocol("no such LOB");
            return found->second;
        };
    }
};

TEST(LocatorResolver, SourcesByDefineAndXmlType) {
    EXPECT_EQ(valueSource(column(oracle_type::kClob, kCharsetFormDatabase), true), ValueSource::Locator);
    EXPECT_EQ(valueSource(column(oracle_type::kClob, kCharsetFormDatabase), false), ValueSource::Inline);
    EXPECT_EQ(valueSource(column(oracle_type::kObject, 0, "XMLTYPE"), false), ValueSource::XmlImage);
    EXPECT_EQ(valueSource(column(oracle_type::kObject, 0, "POINT_T"), false), ValueSource::Inline);
}

TEST(LocatorResolver, LocatorsBecomeContentWithTheCharsetItArrivedIn) {
    const std::vector<ColumnDescription> columns = {
        column(oracle_type::kNumber, 0),
        column(oracle_type::kClob, kCharsetFormDatabase),  // UTF-16 content
        column(oracle_type::kClob, kCharsetFormDatabase),  // content in the database set
        column(oracle_type::kClob, kCharsetFormNational),  // NCLOB in UTF-16, whatever the national set
        column(oracle_type::kClob, kCharsetFormNational),  // NCLOB in the national set
        column(oracle_type::kBlob, 0),
        column(oracle_type::kClob, kCharsetFormDatabase),  // null: nothing to read
    };
    const ValueSource sources[] = {ValueSource::Inline, ValueSource::Locator, ValueSource::Locator,
                                   ValueSource::Locator, ValueSource::Locator, ValueSource::Locator,
                                   ValueSource::Locator};
    FakeLobs lobs;
    lobs.content = {{locator('a', true), hexBytes("00 41")},
                    {locator('b', false), "b"},
                    {locator('c', true), hexBytes("00 43")},
                    {locator('e', false), "e"},
                    {locator('d', true), "\x01\x02"}};
    std::vector<std::optional<std::string>> row = {
        hexBytes("C1 02"), locator('a', true), locator('b', false), locator('c', true), locator('e', false),
        locator('d', true), std::nullopt};
    std::vector<int> charsets;
    ASSERT_TRUE(resolveLocators(columns, sources, row, charsets, lobs.reader()).ok());
    const std::vector<std::optional<std::string>> expected = {
        hexBytes("C1 02"), hexBytes("00 41"), "b", hexBytes("00 43"), "e", "\x01\x02", std::nullopt};
    EXPECT_EQ(row, expected);
    EXPECT_EQ(charsets, (std::vector<int>{0, wire::kCharsetUtf16, 0, wire::kCharsetUtf16, 0, 0, 0}));
    EXPECT_EQ(lobs.reads.size(), 5u);
}

TEST(LocatorResolver, XmlImagesAreParsedOnceIntoTheirDocument) {
    const ColumnDescription xml = column(oracle_type::kObject, kCharsetFormDatabase, "XMLTYPE");
    const std::vector<ColumnDescription> columns(5, xml);
    const ValueSource sources[5] = {ValueSource::XmlImage, ValueSource::XmlImage, ValueSource::XmlImage,
                                    ValueSource::XmlImage, ValueSource::XmlImage};
    const std::string utf16Locator = locator('x', true);
    FakeLobs lobs;
    lobs.content = {{"\xAA\xBB", "<lob/>"}, {utf16Locator, hexBytes("00 3C 00 62 00 2F 00 3E")}};
    std::vector<std::optional<std::string>> row = {
        hexBytes("84 01 FE 00 00 00 15 00 00 00 00 04 3C 61 3E D6 D0 3C 2F 61 3E"),  // text inside
        hexBytes("84 01 0E 00 00 00 00 01 AA BB"),                                    // a CLOB locator
        hexBytes("84 01 FE 00 00 00 20 00 00 00 00 01") + utf16Locator,               // UTF-16 CLOB
        hexBytes("84 01"),                                                           // broken image
        hexBytes("84 01 0A 00 00 00 00 02 AA"),                                       // unread storage
    };
    std::vector<int> charsets;
    ASSERT_TRUE(resolveLocators(columns, sources, row, charsets, lobs.reader()).ok());
    const std::vector<std::optional<std::string>> expected = {
        hexBytes("3C 61 3E D6 D0 3C 2F 61 3E"), "<lob/>", hexBytes("00 3C 00 62 00 2F 00 3E"), std::nullopt,
        std::nullopt};
    EXPECT_EQ(row, expected);
    EXPECT_EQ(charsets, (std::vector<int>{0, 0, wire::kCharsetUtf16, 0, 0}));
    EXPECT_EQ(lobs.reads, (std::vector<std::string>{"\xAA\xBB", utf16Locator}));
}

TEST(LocatorResolver, ContentThatCannotBeReadFailsTheRow) {
    const std::vector<ColumnDescription> columns = {column(oracle_type::kBlob, 0),
                                                    column(oracle_type::kBlob, 0)};
    const ValueSource sources[] = {ValueSource::Locator, ValueSource::Locator};
    FakeLobs lobs;  // knows no LOB
    std::vector<std::optional<std::string>> row = {locator('a', false), locator('b', false)};
    std::vector<int> charsets;
    Status resolved = resolveLocators(columns, sources, row, charsets, lobs.reader());
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().kind, ErrorKind::Protocol);
    EXPECT_EQ(resolved.error().text, "no such LOB");
    EXPECT_EQ(lobs.reads.size(), 1u);  // the first failure ends the row
}

}  // namespace
}  // namespace dw
