// Scenario reading and the encoding of scenario cell texts, against bytes
// worked out by hand.
#include <gtest/gtest.h>

#include "test-server/oson_encoder.h"
#include "test-server/reply_writer.h"
#include "test-server/scenario.h"
#include "test-server/value_encoder.h"

namespace dw::testserver {
namespace {

// Checks that scenario JSON is read into the expected structures or refused with an error naming
// the faulty item, and that cell texts and JSON documents are encoded to exact wire bytes. Two
// helpers build the expected byte strings and the column descriptions passed to the encoder. The
// tests share no state: each makes its own scenario, generator or column, and compares the result
// with values computed by hand, so a change of wire layout has to be worked out again here.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    // Appending one char at a time keeps zero bytes, where a string built from a C literal would
    // end at the first one. The cast keeps the low eight bits, so 0xC2 stays the byte C2 even
    // where char is signed.
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The fixed name C is what the error test looks for in its messages. The size matters for the
// blank-padded types: CHAR with size 4 turns "ab" into "ab" and two blanks.
Column column(const char* type, uint32_t size = 0) {
    Column c;
    c.name = "C";
    c.type = findType(type);
    c.size = size;
    return c;
}

// A 23 release describes a column's domain and annotations and a vector's
// fixed dimensions; a 19c client's field version leaves all of them out.
TEST(DescribeTest, DomainAnnotationsAndVectorDimensionsFollowTheFieldVersion) {
    // The annotations stand as K, then H in the JSON, but the expected bytes below hold H first,
    // so the order of the text does not carry over to the reply. H also has an empty value, which
    // is encoded as a zero length with no bytes after it.
    auto scenario = parseScenario(R"json({"statements": {"SELECT E, V FROM T": {"columns": [
      {"name": "E", "type": "VARCHAR2", "size": 10, "domain": {"schema": "HR", "name": "D"}, "annotations": {"K": "v", "H": ""}},
      {"name": "V", "type": "VECTOR", "vectorFormat": "float32", "dimensions": 2}]}}})json");
    ASSERT_TRUE(scenario);
    // This is a reference into the parsed scenario, so the scenario has to outlive both describe
    // calls.
    const std::vector<Column>& columns = (*scenario)->statements.at("SELECT E, V FROM T").columns;
    ReplyFormat format;
    format.fieldVersion = wire::kFieldVersion23_4;
    wire::WriteBuffer out;
    writeDescribeBody(out, format, columns);
    // After E's UDS flags: domain schema and name (UB4 length, the bytes with
    // their length byte), the annotations (count, a byte, count, a byte, then
    // name, value and flags each, then flags), no vector dimensions (0, format
    // 0, flexible).
    const std::string first = bytes({1, 2, 2, 'H', 'R', 1, 1, 1, 'D'}) + bytes({1, 2, 0, 1, 2, 0}) +
                              bytes({1, 1, 1, 'H', 0, 0}) + bytes({1, 1, 1, 'K', 1, 1, 1, 'v', 0}) + bytes({0}) +
                              bytes({0, 0, 1});
    // The search accepts the bytes at any position, so the fields in front of them can change
    // without breaking this test.
    EXPECT_NE(out.data().find(first), std::string::npos);
    // V: no domain, no annotations, 2 fixed dimensions, FLOAT32 (2), flags 0.
    EXPECT_NE(out.data().find(bytes({0, 0, 0, 1, 2, 2, 0})), std::string::npos);
    // The same columns are written again for the older field version. The schema name serves as
    // the marker for the domain, since neither column name contains HR.
    ReplyFormat older;
    older.fieldVersion = wire::kFieldVersion19_1;
    wire::WriteBuffer old;
    writeDescribeBody(old, older, columns);
    EXPECT_EQ(old.data().find("HR"), std::string::npos);
}

TEST(ScenarioTest, ReadsStatementsUsersListenerAndFaults) {
    // Names are written here in mixed or lower case and looked up below in upper case, so the
    // reader has to fold user, service and SID names. Statement texts are not folded.
    auto scenario = parseScenario(R"json({
      "database": {"version": "23.4.0.24.5", "dbTimeZone": "-05:00", "charset": "ZHS16GBK",
                   "systimestampZone": "Asia/Shanghai"},
      "users": [{"name": "Demo", "password": "pw", "verifier": "11g", "locked": true}],
      "listener": {"services": {"demo": "accept",
                                "old": {"action": "redirect", "address": "(ADDRESS=(PORT=${PORT}))"}},
                   "sids": {"orcl": {"action": "refuse", "text": "(ERR=12505)"}}},
      "statements": {
        "SELECT 1 FROM DUAL": {"columns": [{"name": "X", "type": "number"}], "rows": [["1"], [null]],
                               "queryId": 77, "faults": {"dropAfterRows": 1}},
        "DELETE FROM T": {"rowCount": 4}
      },
      "faults": {"dropAt": "auth", "delayMs": 5}
    })json");
    ASSERT_TRUE(scenario) << scenario.error().text;
    const Scenario& s = *scenario.value();
    EXPECT_EQ(s.database.versionParts[0], 23);
    // The version text is split at its dots: 23.4.0.24.5 gives 23 at index 0 and 5 at index 4.
    EXPECT_EQ(s.database.versionParts[4], 5);
    EXPECT_EQ(s.database.dbTimeZone, "-05:00");
    EXPECT_EQ(s.database.charsetId, 852);
    const User* user = s.findUser("DEMO");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->verifier, VerifierKind::V11g);
    EXPECT_TRUE(user->locked);
    EXPECT_EQ(s.services.at("OLD").action, ListenerAction::Redirect);
    EXPECT_EQ(s.sids.at("ORCL").text, "(ERR=12505)");
    // The JSON does not set this itself. With a listener section that lists its services, a name
    // outside the list is not accepted.
    EXPECT_FALSE(s.acceptUnknownServices);
    const Statement* query = s.findStatement("SELECT 1 FROM DUAL");
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(query->isQuery);
    // A JSON null becomes a cell of its own kind, so that it can be told apart from a text cell.
    EXPECT_EQ(query->rows[1][0].kind, Cell::Kind::Null);
    EXPECT_EQ(query->queryId, 77u);
    // These faults belong to the one statement. Those checked at the end of the test come from the
    // top level of the scenario.
    EXPECT_EQ(query->faults->dropAfterRows, 1);
    EXPECT_EQ(s.findStatement("select 1 from dual"), nullptr);  // exact text only
    EXPECT_EQ(s.findStatement("DELETE FROM T")->rowCount, 4);
    EXPECT_EQ(s.faults.dropAt, Phase::Auth);
    EXPECT_EQ(s.faults.delayMs, 5);
}

TEST(ScenarioTest, FaultyScenariosNameTheItem) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // The expected fragment tells which check has to report the fault. In the case with two cells
    // for one DATE column, "x" is no date either, but the cell count is what must be named.
    const Case cases[] = {
        {"[1]", "not a JSON object"},
        {R"json({"statements": {"Q": {"columns": [{"name": "A", "type": "NUMBR"}]}}})json", "unknown column type \"NUMBR\""},
        {R"json({"statements": {"Q": {"columns": [{"name": "A", "type": "DATE"}], "rows": [["x", "y"]]}}})json",
         "one cell per column"},
        {R"json({"statements": {"Q": {"columns": [{"name": "A", "type": "RAW"}], "rows": [[{"wire": "ABC"}]]}}})json",
         "even-length hex"},
        {R"json({"statements": {"Q": {"columns": [{"name": "A", "type": "CLOB"}], "rows": [[{"xml_lob": "<a/>"}]]}}})json",
         "needs an XMLTYPE column"},
        {R"json({"statements": {"Q": {"columns": [{"name": "A", "type": "XMLTYPE"}],
             "rows": [[{"xml_lob": "<a/>", "utf16": "yes"}]]}}})json", "\"xml_lob\" and \"utf16\" (boolean)"},
        {R"json({"faults": {"dropAt": "lunch"}})json", "unknown phase \"lunch\""},
        {R"json({"database": {"charset": "KLINGON8"}})json", "unknown character set \"KLINGON8\""},
        {R"json({"database": {"systimestampZone": "Mars/Olympus"}})json", "systimestampZone"},
        {R"json({"database": {"maxStringSize": "LARGE"}})json", "\"STANDARD\" or \"EXTENDED\""},
        {R"json({"listener": {"services": {"x": {"action": "redirect"}}}})json", "needs an \"address\""},
        {R"json({"users": [{"name": "u", "password": "p", "verifier": "10g"}]})json", "verifier"},
        {R"json({"statements": {"Q": {"columns": [{"name": "A", "type": "NUMBER"}],
             "generate": {"count": 5, "columns": [{"kind": "random"}]}}}})json", "unknown generator kind"},
    };
    // A failed ASSERT leaves the whole test function, so the cases after it do not run. The trace
    // shows which JSON was being read at that point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto scenario = parseScenario(c.json);
        ASSERT_FALSE(scenario);
        EXPECT_NE(scenario.error().text.find(c.expected), std::string::npos) << scenario.error().text;
    }
}

TEST(ScenarioTest, GeneratorsMakeEachRowFromItsNumber) {
    // Row numbers start at 1 and the first row gets the start value itself: row 4 is 10 + 3 * -3 =
    // 1.
    Generator sequence;
    sequence.start = 10;
    sequence.step = -3;
    EXPECT_EQ(sequence.cellFor(1).text, "10");
    EXPECT_EQ(sequence.cellFor(4).text, "1");

    Generator text;
    text.kind = Generator::Kind::Text;
    text.prefix = "row-";
    EXPECT_EQ(text.cellFor(12).text, "row-12");

    // The values repeat by row number: with two values, row 3 takes index (3 - 1) % 2 = 0 and row
    // 4 index 1. A default-constructed Cell is a null.
    Generator cycle;
    cycle.kind = Generator::Kind::Cycle;
    cycle.values = {Cell{Cell::Kind::Text, "a"}, Cell{}};
    EXPECT_EQ(cycle.cellFor(3).text, "a");
    EXPECT_EQ(cycle.cellFor(4).kind, Cell::Kind::Null);

    Generator date;
    date.kind = Generator::Kind::Date;
    date.startEpochSeconds = 951782400;  // 2000-02-29 00:00:00 UTC
    // One day plus 1:01:01, so the second row crosses from the leap day into March and changes
    // each part of the time as well.
    date.stepSeconds = 86400 + 3661;
    EXPECT_EQ(date.cellFor(1).text, "2000-02-29 00:00:00");
    EXPECT_EQ(date.cellFor(2).text, "2000-03-01 01:01:01");
    // One second before the epoch has to round down to the previous day. Division that truncates
    // toward zero would give day 0 with a negative time of day.
    date.startEpochSeconds = -1;
    EXPECT_EQ(date.cellFor(1).text, "1969-12-31 23:59:59");
}

TEST(ValueEncoderTest, TextsBecomeWireBytes) {
    struct Case {
        const char* type;
        uint32_t size;
        const char* text;
        std::string expected;
    };
    // Dates hold century and year plus 100 and the time parts plus 1, so 2024 is 120, 124 and
    // 05:07:09 is 6, 8, 10. Intervals add 0x80000000 to the four-byte fields and 60 to the small
    // ones: 6 months are 66, and half a second is 500000000 nanoseconds, 0x1DCD6500, sent as
    // 0x9DCD6500. The emoji U+1F600 lies outside the 16-bit range and becomes the surrogate pair
    // D83D DE00.
    const Case cases[] = {
        // 123.45 = 1.2345 x 100^1: exponent byte 0xC1 + 1, base-100 digits 1, 23, 45 plus one.
        {"NUMBER", 0, "123.45", bytes({0xC2, 0x02, 0x18, 0x2E})},
        {"VARCHAR2", 10, "é", "\xC3\xA9"},
        {"CHAR", 4, "ab", "ab  "},
        {"NCHAR", 2, "é", bytes({0x00, 0xE9, 0x00, 0x20})},
        {"NVARCHAR2", 5, "😀", bytes({0xD8, 0x3D, 0xDE, 0x00})},
        {"DATE", 0, "2024-03-15 05:07:09", bytes({120, 124, 3, 15, 6, 8, 10})},
        // 05:07:09.5 at -03:30 is 08:37:09.5 UTC; zone bytes -3 + 20 and -30 + 60.
        {"TIMESTAMP WITH TIME ZONE", 0, "2024-03-15 05:07:09.5 -03:30",
         bytes({120, 124, 3, 15, 9, 38, 10, 0x1D, 0xCD, 0x65, 0x00, 17, 30})},
        // Region form, by name or id: the UTC instant, then Europe/Berlin's id 383
        // (flag | 383 >> 6, (383 & 63) << 2).
        {"TIMESTAMP WITH TIME ZONE", 0, "2024-03-15 05:07:09 region=Europe/Berlin",
         bytes({120, 124, 3, 15, 6, 8, 10, 0, 0, 0, 0, 0x85, 0xFC})},
        {"TIMESTAMP WITH TIME ZONE", 0, "2024-03-15 05:07:09 region=383",
         bytes({120, 124, 3, 15, 6, 8, 10, 0, 0, 0, 0, 0x85, 0xFC})},
        {"INTERVAL YEAR TO MONTH", 0, "+01-06", bytes({0x80, 0, 0, 1, 66})},
        {"INTERVAL DAY TO SECOND", 0, "+01 02:03:04.5", bytes({0x80, 0, 0, 1, 62, 63, 64, 0x9D, 0xCD, 0x65, 0x00})},
        {"RAW", 0, "00FFa0", bytes({0x00, 0xFF, 0xA0})},
        // ROWID fields as TTC integers: object 1, file 2, filler, block 3, row 4.
        {"ROWID", 0, "AAAAABAACAAAAADAAE", bytes({1, 1, 1, 2, 0, 1, 3, 1, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        // No character sets are passed, so the defaults apply: é becomes two UTF-8 bytes in
        // VARCHAR2 but one UTF-16 unit, high byte first, in NCHAR.
        Result<std::string> encoded = encodeCellText(column(c.type, c.size), c.text);
        ASSERT_TRUE(encoded) << encoded.error().text;
        EXPECT_EQ(*encoded, c.expected);
    }
}

TEST(ValueEncoderTest, CharacterDataInTheTargetCharacterSets) {
    CharsetTarget gbk{852, 871};  // ZHS16GBK for the client, UTF8 as the national set
    // An encoding error is returned as text, so a failing comparison prints the reason and the
    // result's value is read only when there is one.
    auto encoded = [](const Column& c, const std::string& text, const CharsetTarget& charsets) {
        Result<std::string> result = encodeCellText(c, text, charsets);
        return result ? result.value() : "error: " + result.error().text;
    };
    EXPECT_EQ(encoded(column("VARCHAR2", 10), "中文", gbk), bytes({0xD6, 0xD0, 0xCE, 0xC4}));
    // Padding counts characters, not bytes: one character of two bytes and two blanks fill CHAR(3)
    // with four bytes.
    EXPECT_EQ(encoded(column("CHAR", 3), "中", gbk), bytes({0xD6, 0xD0, 0x20, 0x20}));
    EXPECT_EQ(encoded(column("NVARCHAR2", 10), "é", gbk), "\xC3\xA9");
    EXPECT_EQ(encoded(column("NCLOB"), "é", CharsetTarget{}), bytes({0x00, 0xE9}));  // AL16UTF16 by default
}

TEST(ValueEncoderTest, BadTextsAreErrorsNamingTheColumn) {
    struct Case {
        const char* type;
        const char* text;
    };
    // Most of these are near misses, such as month 13, hour 25, an offset without minutes or an
    // odd number of hex digits. Region 8192 is the first id that does not fit: the two zone bytes
    // hold 7 + 6 = 13 bits, which end at 8191.
    const Case cases[] = {
        {"NUMBER", "12x"},          {"DATE", "2024-13-01"},        {"DATE", "yesterday"},
        {"TIMESTAMP WITH TIME ZONE", "2024-01-01 00:00:00 +5"},   {"INTERVAL YEAR TO MONTH", "1 year"},
        {"INTERVAL DAY TO SECOND", "+01 25:00:00"},               {"RAW", "ABC"},
        {"ROWID", "short"},         {"BOOLEAN", "maybe"},          {"BINARY_DOUBLE", "1.5x"},
        {"TIMESTAMP WITH TIME ZONE", "2024-01-01 00:00:00 region=Mars/Olympus_Mons"},
        {"TIMESTAMP WITH TIME ZONE", "2024-01-01 00:00:00 region=8192"},
        {"TIMESTAMP WITH TIME ZONE", "2024-01-01 00:00:00 region="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        Result<std::string> encoded = encodeCellText(column(c.type), c.text);
        ASSERT_FALSE(encoded);
        EXPECT_NE(encoded.error().text.find("column C"), std::string::npos) << encoded.error().text;
    }
}

TEST(OsonEncoderTest, ImagesWorkedOutByHand) {
    // A scalar: magic, version 1, flags (scalar, 32-bit tree size), tree size 4:
    // a NUMBER node with its length 2 and 42 = exponent 0xC1, digit 42 + 1.
    Result<std::string> scalar = encodeOson("42");
    ASSERT_TRUE(scalar);
    EXPECT_EQ(*scalar, bytes({0xFF, 0x4A, 0x5A, 0x01, 0x10, 0x10, 0, 0, 0, 4, 0x34, 0x02, 0xC1, 0x2B}));

    // {"a": true}: one field name "a" (id 1); the tree holds the object node
    // (count 1, field id 1, child offset 11) and then the child, true.
    Result<std::string> object = encodeOson(R"json({"a": true})json");
    ASSERT_TRUE(object);
    // The sizes and offsets depend on each other. The names segment is a length byte and one
    // letter, 2 bytes. The object node takes 1 + 4 + 2 + 4 = 11 bytes, so its child starts at
    // offset 11 and the tree is 12 bytes long.
    EXPECT_EQ(*object, bytes({0xFF, 0x4A, 0x5A, 0x01, 0x3D, 0x06,  // header, flags
                              0x00, 0x01,                          // field names
                              0, 0, 0, 2,                          // names segment size
                              0, 0, 0, 12,                         // tree segment size
                              0, 0,                                // tiny nodes
                              0x61,                                // hash id of "a"
                              0, 0, 0, 0,                          // offset of "a" in the segment
                              0x01, 'a',                           // names segment
                              0xB0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 11, // object node
                              0x31}));                             // true

    EXPECT_FALSE(encodeOson("{broken"));
    // This is valid JSON, but the number lies beyond the range of an Oracle NUMBER, which ends
    // below 1e126.
    EXPECT_FALSE(encodeOson("[1e999]"));
    // A field name is stored behind a single length byte, as in the image above, so 255 bytes is
    // the longest that fits and 256 must be refused.
    EXPECT_FALSE(encodeOson("{\"" + std::string(256, 'k') + "\": 1}"));
}

TEST(ValueEncoderTest, Utf8Helpers) {
    // The characters take 1, 2, 4 and 1 bytes. Lengths and offsets count whole characters, so the
    // emoji counts once and character 2 starts at byte 1 + 2 = 3.
    std::string text = "aΩ😀b";
    EXPECT_EQ(utf8Length(text), 4u);
    EXPECT_EQ(utf8Offset(text, 2), 3u);
    // An index past the last character gives the end of the text, 8 bytes here.
    EXPECT_EQ(utf8Offset(text, 9), text.size());
    // C3 announces a second byte that does not follow, and FF cannot occur in UTF-8 at all.
    EXPECT_FALSE(utf8ToUtf16Be("\xC3"));
    EXPECT_FALSE(utf8ToUtf16Be("\xFF"));
}

}  // namespace
}  // namespace dw::testserver
