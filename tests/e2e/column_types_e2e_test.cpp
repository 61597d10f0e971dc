// Every group of column types exported by the real program from the test
// server: the CSV must hold exactly the texts written out below, and decoding
// failures must end the query or the fetch as the run expects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "common/text_format.h"
#include "tests/support/e2e_process.h"
#include "tests/support/one_task_run.h"

namespace {

using namespace std::chrono_literals;
using e2e::expectCsv;
using e2e::expectQueryFailure;
using e2e::kRows;
using e2e::kSummaryStart;
using e2e::RunResult;
using e2e::runTask;
using nlohmann::json;

json loadScenario(const std::string& name) {
    return json::parse(e2e::readFile(std::filesystem::path(SOURCE_DIR) / "tests/e2e/scenarios" / name));
}

// The run finished normally after `rows` rows.
void expectRows(const RunResult& r, long rows) {
    EXPECT_NE(r.console.find(kSummaryStart + std::to_string(rows) + kRows), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("[Error]"), std::string::npos) << r.console;
}

// The run wrote `rows` rows but did not finish because of `cause`: no summary,
// and the file is left under the partial name only.
void expectPartial(const RunResult& r, long rows, const std::string& cause, const std::string& csv) {
    EXPECT_NE(r.console.find(dw::formatText(dw::texts::kRunIncomplete, static_cast<long long>(rows), cause.c_str())),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find(kSummaryStart), std::string::npos) << r.console;
    EXPECT_FALSE(r.csv);
    ASSERT_TRUE(r.partial) << r.console;
    EXPECT_EQ(*r.partial, csv);
}

TEST(ColumnTypesEndToEnd, NumbersAreExactDecimalTextAndFloatsAreShortest) {
    json scenario = loadScenario("types_numbers.json");
    expectCsv(runTask(scenario, "SELECT N FROM NUMBERS"), 16,
              "N\n0\n1\n-1\n1000\n0.5\n0.05\n-0.001\n12.5\n100.25\n-98765.4321\n"
              "123456789012345678901234567890\n100000000000000000000\n0.000000000999\n"
              "Infinity\n-Infinity\n\n");
    // The same values from NUMBER, BINARY_DOUBLE and BINARY_FLOAT columns.
    expectCsv(runTask(scenario, "SELECT N, D, F FROM FLOATS"), 6,
              "N,D,F\n"
              "1000000,1e+06,1e+06\n"
              "Infinity,+Inf,+Inf\n"
              "-Infinity,-Inf,-Inf\n"
              "0.1,0.1,0.1\n"
              "1234567.5,1.2345675e+06,1e-05\n"
              ",NaN,NaN\n");
}

TEST(ColumnTypesEndToEnd, DatesAndTimestampsTakeTheirZones) {
    struct Case {
        const char* name;
        json database;
        std::string options;
        std::string csv;
    };
    const std::string header = "D,TS,TSTZ,TSLTZ\n";
    // Server zone +08:00 from SYSTIMESTAMP, database zone -05:00 announced.
    const std::string eastAndWest =
        header +
        "2024-03-15T10:00:00+08:00,2024-03-15T05:07:09.123456789+08:00,2024-03-15T05:07:09.5-03:30,"
        "2024-03-15T10:00:00-05:00\n"
        "2024-07-01T00:00:00+08:00,2024-03-15T05:07:09.5+08:00,2024-03-15T10:00:00+08:00,"
        "1999-12-31T23:59:59.000001-05:00\n"
        "0099-01-01T00:00:00+08:00,2024-03-15T05:07:09+08:00,2024-03-15T02:00:00Z,\n";
    // Server zone at offset zero, no database zone announced: both are UTC.
    const std::string utc =
        header +
        "2024-03-15T10:00:00Z,2024-03-15T05:07:09.123456789Z,2024-03-15T05:07:09.5-03:30,"
        "2024-03-15T10:00:00Z\n"
        "2024-07-01T00:00:00Z,2024-03-15T05:07:09.5Z,2024-03-15T10:00:00+08:00,"
        "1999-12-31T23:59:59.000001Z\n"
        "0099-01-01T00:00:00Z,2024-03-15T05:07:09Z,2024-03-15T02:00:00Z,\n";
    // SERVER LOCATION America/New_York: the region's offset at each value
    // (winter, summer daylight time, and local mean time in the year 99).
    const std::string newYork =
        header +
        "2024-03-15T10:00:00-04:00,2024-03-15T05:07:09.123456789-04:00,2024-03-15T05:07:09.5-03:30,"
        "2024-03-15T10:00:00Z\n"
        "2024-07-01T00:00:00-04:00,2024-03-15T05:07:09.5-04:00,2024-03-15T10:00:00+08:00,"
        "1999-12-31T23:59:59.000001Z\n"
        "0099-01-01T00:00:00-04:56,2024-03-15T05:07:09-04:00,2024-03-15T02:00:00Z,\n";
    const json eastWest = {{"systimestampZone", "+08:00"}, {"dbTimeZone", "-05:00"}};
    const json east = {{"systimestampZone", "+08:00"}};
    const Case cases[] = {
        {"server zone from SYSTIMESTAMP, database zone announced", eastWest, "", eastAndWest},
        {"offset zero and no database zone", json::object(), "", utc},
        {"SERVER LOCATION UTC wins over SYSTIMESTAMP", east, "?SERVER%20LOCATION=UTC", utc},
        {"SERVER LOCATION region", east, "?SERVER%20LOCATION=America/New_York", newYork},
        {"unknown SERVER LOCATION is skipped", eastWest, "?SERVER%20LOCATION=Mars/Olympus", eastAndWest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json scenario = loadScenario("types_datetime.json");
        scenario["database"] = c.database;
        expectCsv(runTask(scenario, "SELECT D, TS, TSTZ, TSLTZ FROM TIMES", c.options), 3, c.csv);
    }
}

TEST(ColumnTypesEndToEnd, IntervalsKeepSignAndWidths) {
    expectCsv(runTask(loadScenario("types_datetime.json"), "SELECT YM, DS FROM INTERVALS"), 4,
              "YM,DS\n"
              "+01-06,+01 02:03:04.500000\n"
              "-01-06,-00 02:00:00.000000\n"
              "-00-06,+00 00:00:00.000000\n"
              "+123-11,+100 00:00:00.999999\n");
}

TEST(ColumnTypesEndToEnd, CharRowIdRawBooleanAndLong) {
    const std::string rawRow1 = std::string("\"\0A,B\xFF\n\"", 8);
    expectCsv(runTask(loadScenario("types_misc.json"), "SELECT C, RID, URID, R, B, L FROM MISC"), 3,
              "C,RID,URID,R,B,L\n"
              "ab   ,AAASEBAAEAAAACrAAA,000001A2.001F.0004," + rawRow1 + ",true,\"line one\nline two\"\n"
              ",,AAASEBAAEAAAACrAAA,,false,\" leading blank\"\n"
              "abcde,AAAR3sAAEAAAACXAAA,,\"\"\"\",,\n");
}

TEST(ColumnTypesEndToEnd, LogicalUrowIdsGiveTextAndTheRunGoesOn) {
    // First byte 2: "*" and the Base64 of the rest; an unknown first byte: the Base64 alone.
    expectCsv(runTask(loadScenario("types_misc.json"), "SELECT URID, N FROM LOGICAL_ROWIDS"), 3,
              "URID,N\n*QUJDRA,1\nQUJD,2\n,3\n");
}

TEST(ColumnTypesEndToEnd, XmlTypeIsTextAndRegionsShowTheirOffsetAtTheInstant) {
    // Region 353 is Australia/Broken_Hill (+10:30 in March). Region 0 has no name and
    // PST none in the IANA database: those show their instant at Z.
    expectCsv(runTask(loadScenario("types_misc.json"), "SELECT DOC, TZ FROM XML_AND_REGIONS"), 5,
              "DOC,TZ\n\"<a b=\"\"1\"\">x, y</a>\",2024-03-15T15:37:09+10:30\n,\n"
              "<b/>,2024-07-01T14:00:00+02:00\n<c/>,2024-07-01T12:00:00Z\n<d/>,2024-07-01T12:00:00Z\n");
}

TEST(ColumnTypesEndToEnd, DuplicateColumnNamesStay) {
    expectCsv(runTask(loadScenario("types_misc.json"), "SELECT 1 AS X, 'a' AS X FROM DUAL"), 1, "X,X\n1,a\n");
}

TEST(ColumnTypesEndToEnd, EmptyAndNullLobsAreEmptyFieldsInBothLobModes) {
    for (const std::string options : {"", "?LOB%20FETCH=POST"}) {
        SCOPED_TRACE(options);
        expectCsv(runTask(loadScenario("types_misc.json"), "SELECT ID, DOC, BIN FROM DOCS", options), 3,
                  "ID,DOC,BIN\n1,,\n2,,\n3,\"text, with comma\"," + std::string("\"\0\xFF,A\"", 6) + "\n");
    }
}

TEST(ColumnTypesEndToEnd, VectorsReadThroughLocatorsGiveBytesOrNoText) {
    // One-byte elements are bytes, one per element; float vectors have no text.
    expectPartial(runTask(loadScenario("types_misc.json"), "SELECT ID, V8, VF FROM VECTORS", "?LOB%20FETCH=POST"),
                  3, "1 个值无法转换为文本，第一个在第 2 行第 3 列 (VF): cannot convert VECTOR(2, FLOAT32) to text",
                  "ID,V8,VF\n1,\"A\xFF,\",\n2,,\n3,B,\n");
}

TEST(ColumnTypesEndToEnd, FileColumnLeavesItsFieldEmptyAndTheFileUnfinished) {
    // A BFILE value has no text: its field stays empty.
    expectPartial(runTask(loadScenario("types_misc.json"), "SELECT ID, F, AFTER FROM FILES"), 2,
                  "1 个值无法转换为文本，第一个在第 1 行第 2 列 (F): cannot convert BFILE to text",
                  "ID,F,AFTER\n1,,x\n2,,y\n");
}

// A cursor expression's value has no text either.
TEST(ColumnTypesEndToEnd, CursorColumnLeavesItsFieldEmptyAndTheFileUnfinished) {
    expectPartial(runTask(loadScenario("types_misc.json"), "SELECT ID, CUR, AFTER FROM CURSORS"), 2,
                  "1 个值无法转换为文本，第一个在第 1 行第 2 列 (CUR): cannot convert CURSOR to text",
                  "ID,CUR,AFTER\n1,,x\n2,,y\n");
}

TEST(ColumnTypesEndToEnd, ChineseTextFromDatabaseAndNationalCharacterSets) {
    json scenario = loadScenario("types_charsets.json");
    scenario["database"] = {{"charset", "ZHS16GBK"}, {"ncharset", "AL16UTF16"}};
    expectCsv(runTask(scenario, "SELECT NAME, NNAME, NC FROM PEOPLE"), 3,
              "名字,NNAME,NC\n中文数据,汉字，全角,汉   \nascii,𠀀 beyond BMP,ab  \n,,\n");
}

TEST(ColumnTypesEndToEnd, ClientCharsetReadsGbkBytesOfAnAsciiDatabase) {
    json scenario = loadScenario("types_charsets.json");
    scenario["database"] = {{"charset", "US7ASCII"}};
    expectCsv(runTask(scenario, "SELECT NAME, NNAME FROM LEGACY", "?CHARSET=ZHS16GBK"), 2,
              "NAME,NNAME\n你好,汉字\nhello,x\n");
}

TEST(ColumnTypesEndToEnd, ServerCharsetsWithoutConverterFailTheQuery) {
    json scenario = loadScenario("types_charsets.json");
    scenario["database"] = {{"charsetId", 2}};  // WE8DEC
    expectQueryFailure(runTask(scenario, "SELECT NAME, NNAME, NC FROM PEOPLE"),
                       "the server use charset with id: 2 which is not supported by the driver");
}

TEST(ColumnTypesEndToEnd, UndecodableValuesFailTheQueryInTheFirstBatch) {
    struct Case {
        std::string sql;
        std::string text;
    };
    const Case cases[] = {
        {"SELECT ID, J FROM JSON_FIRST", "unable to decode oracle type TYPE(119) to its primitive value"},
        {"SELECT ID, N FROM BAD_NUMBER_FIRST", "invalid NUMBER"},
        {"SELECT ID, D FROM BAD_DATE_FIRST", "abnormal data representation for date"},
    };
    json scenario = loadScenario("types_failures.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        expectQueryFailure(runTask(scenario, c.sql), c.text);
    }
}

// A later batch that cannot be decoded: tests/e2e/export_failure_e2e_test.cpp.

TEST(ColumnTypesEndToEnd, LobContentThatCannotBeReadFailsTheQueryInsteadOfBecomingEmpty) {
    // Post mode: the second row's locator names no LOB the server holds.
    expectQueryFailure(runTask(loadScenario("types_failures.json"), "SELECT ID, DOC FROM LOST_LOB",
                               "?LOB%20FETCH=POST"),
                       "ORA-22275: invalid LOB locator specified error occur at position: 0");
}

TEST(ColumnTypesEndToEnd, AllNullJsonColumnExports) {
    expectCsv(runTask(loadScenario("types_failures.json"), "SELECT ID, J FROM JSON_NULLS"), 2, "ID,J\n1,\n2,\n");
}

TEST(ColumnTypesEndToEnd, LargeClobAndNclobArriveWholeInBothLobModes) {
    // About 3 MB of mixed one-, three- and four-byte characters, so that read
    // chunks end inside characters and inside UTF-16 surrogate pairs.
    std::string big;
    for (int i = 0; big.size() < 3'000'000; ++i) big += "row " + std::to_string(i) + ", 汉字 𠀀\n";
    json scenario = {{"users", {{{"name", "scott"}, {"password", "tiger"}}}},
                     {"statements",
                      {{"SELECT ID, DOC, NDOC FROM BIG",
                        {{"columns",
                          {{{"name", "ID"}, {"type", "NUMBER"}},
                           {{"name", "DOC"}, {"type", "CLOB"}},
                           {{"name", "NDOC"}, {"type", "NCLOB"}}}},
                         {"rows", {{"1", big, big}, {"2", "x", nullptr}}}}}}}};
    const std::string quoted = "\"" + big + "\"";
    const std::string expected = "ID,DOC,NDOC\n1," + quoted + "," + quoted + "\n2,x,\n";
    for (const std::string options : {"", "?LOB%20FETCH=POST"}) {
        SCOPED_TRACE(options);
        RunResult r = runTask(scenario, "SELECT ID, DOC, NDOC FROM BIG", options);
        expectRows(r, 2);
        ASSERT_TRUE(r.csv);
        EXPECT_EQ(r.csv->size(), expected.size());
        EXPECT_TRUE(*r.csv == expected) << "CSV differs from the expected content";
    }
}

TEST(ColumnTypesEndToEnd, NclobReadsTheSameForEitherNationalCharsetAndLobMode) {
    // The national set UTF8 (871) or AL16UTF16 (2000); the NCLOB content read
    // through its locator travels in UTF-16 either way, as its locator says.
    const json statement = {
        {"columns",
         {{{"name", "ID"}, {"type", "NUMBER"}},
          {{"name", "NDOC"}, {"type", "NCLOB"}},
          {{"name", "NV"}, {"type", "NVARCHAR2"}, {"size", 20}}}},
        {"rows", {{"1", "x", "x"}, {"2", "汉字 😀 é", "汉字 😀 é"}, {"3", nullptr, nullptr}}}};
    const std::string expected = "ID,NDOC,NV\n1,x,x\n2,汉字 😀 é,汉字 😀 é\n3,,\n";
    for (int ncharset : {871, 2000}) {
        for (const std::string options : {"", "?LOB%20FETCH=POST"}) {
            SCOPED_TRACE(std::to_string(ncharset) + " " + options);
            json scenario = {{"database", {{"ncharsetId", ncharset}}},
                             {"users", {{{"name", "scott"}, {"password", "tiger"}}}},
                             {"statements", {{"SELECT ID, NDOC, NV FROM N", statement}}}};
            expectCsv(runTask(scenario, "SELECT ID, NDOC, NV FROM N", options), 3, expected);
        }
    }
}

TEST(ColumnTypesEndToEnd, XmlTypeDocumentsInlineAndInLobsArriveWholeInBothLobModes) {
    // Over a million characters, so that the LOB is read in several pieces
    // that end inside characters and inside UTF-16 surrogate pairs.
    std::string big = "<doc>";
    for (int i = 0; big.size() < 1'700'000; ++i) big += "<r n=\"" + std::to_string(i) + "\">汉字 𠀀, é</r>\n";
    big += "</doc>";
    const std::string small = "<t>é中𠀀</t>";
    // Rows made as arrays: a braced two-element list starting with a string is read as an object.
    json rows = json::array();
    rows.push_back(json::array({"1", "<a b=\"1\">x, y</a>"}));
    rows.push_back(json::array({"2", {{"xml_lob", big}}}));
    rows.push_back(json::array({"3", {{"xml_lob", big}, {"utf16", true}}}));
    rows.push_back(json::array({"4", {{"xml_lob", small}}}));
    rows.push_back(json::array({"5", {{"xml_lob", small}, {"utf16", true}}}));
    rows.push_back(json::array({"6", nullptr}));
    rows.push_back(json::array({"7", {{"xml_lob", ""}}}));
    rows.push_back(json::array({"8", {{"xml_lob", "<x/>"}}}));
    json scenario = {{"users", {{{"name", "scott"}, {"password", "tiger"}}}},
                     {"statements",
                      {{"SELECT ID, DOC FROM XML_DOCS",
                        {{"columns", {{{"name", "ID"}, {"type", "NUMBER"}}, {{"name", "DOC"}, {"type", "XMLTYPE"}}}},
                         {"rows", rows}}}}}};
    std::string quotedBig = "\"";
    for (char c : big) quotedBig += c == '"' ? std::string("\"\"") : std::string(1, c);
    quotedBig += "\"";
    const std::string expected = "ID,DOC\n1,\"<a b=\"\"1\"\">x, y</a>\"\n2," + quotedBig + "\n3," + quotedBig +
                                 "\n4," + small + "\n5," + small + "\n6,\n7,\n8,<x/>\n";
    // Two rows per batch: documents are read after later batches too.
    for (const std::string options : {"?PREFETCH_ROWS=2", "?PREFETCH_ROWS=2&LOB%20FETCH=POST"}) {
        SCOPED_TRACE(options);
        RunResult r = runTask(scenario, "SELECT ID, DOC FROM XML_DOCS", options);
        expectRows(r, 8);
        ASSERT_TRUE(r.csv);
        EXPECT_EQ(r.csv->size(), expected.size());
        EXPECT_TRUE(*r.csv == expected) << "CSV differs from the expected content";
    }
}

}  // namespace
