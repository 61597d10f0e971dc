// One export of every column type against each release profile of the test
// server (which refuses any column type missing from the client's data types
// list), and the database time zone of TIMESTAMP WITH LOCAL TIME ZONE values
// as TZ_EX or the DBTIMEZONE query announces it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "common/console_texts.h"
#include "common/text_format.h"
#include "tests/support/e2e_process.h"
#include "tests/support/one_task_run.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using e2e::expectCsv;
using e2e::runTask;

json scenarioWith(const json& database, const json& statements, const char* verifier = "12c") {
    return {{"database", database},
            {"users", json::array({{{"name", "scott"}, {"password", "tiger"}, {"verifier", verifier}}})},
            {"statements", statements}};
}

const char* const kEveryTypeSql = "SELECT * FROM EVERY_TYPE";

json everyTypeStatement() {
    json columns = json::array({
        {{"name", "V"}, {"type", "VARCHAR2"}, {"size", 20}},
        {{"name", "NV"}, {"type", "NVARCHAR2"}, {"size", 20}},
        {{"name", "C"}, {"type", "CHAR"}, {"size", 4}},
        {{"name", "NC"}, {"type", "NCHAR"}, {"size", 3}},
        {{"name", "N"}, {"type", "NUMBER"}},
        {{"name", "BF"}, {"type", "BINARY_FLOAT"}},
        {{"name", "BD"}, {"type", "BINARY_DOUBLE"}},
        {{"name", "D"}, {"type", "DATE"}},
        {{"name", "TS"}, {"type", "TIMESTAMP"}, {"scale", 9}},
        {{"name", "TSTZ"}, {"type", "TIMESTAMP WITH TIME ZONE"}, {"scale", 9}},
        {{"name", "TSLTZ"}, {"type", "TIMESTAMP WITH LOCAL TIME ZONE"}, {"scale", 6}},
        {{"name", "YM"}, {"type", "INTERVAL YEAR TO MONTH"}, {"precision", 3}},
        {{"name", "DS"}, {"type", "INTERVAL DAY TO SECOND"}, {"precision", 3}, {"scale", 9}},
        {{"name", "R"}, {"type", "RAW"}, {"size", 16}},
        {{"name", "L"}, {"type", "LONG"}},
        {{"name", "CL"}, {"type", "CLOB"}},
        {{"name", "NCL"}, {"type", "NCLOB"}},
        {{"name", "BL"}, {"type", "BLOB"}},
        {{"name", "RID"}, {"type", "ROWID"}},
        {{"name", "UR"}, {"type", "UROWID"}},
        {{"name", "B"}, {"type", "BOOLEAN"}},
        {{"name", "J"}, {"type", "JSON"}},
        {{"name", "VEC"}, {"type", "VECTOR"}, {"vectorFormat", "float32"}},
        {{"name", "X"}, {"type", "XMLTYPE"}},
    });
    json rows = json::array({
        json::array({"中文 text", "汉字", "ab", "x", "-98765.4321", "0.1", "1234567.5", "2024-03-15 10:00:00",
                     "2024-03-15 05:07:09.123456789", "2024-03-15 05:07:09.5 -03:30", "2024-03-15 10:00:00",
                     "+01-06", "+01 02:03:04.5", "414243", "line one\nline two", "clob, text",
                     "nclob 汉字", "442C45", "AAASEBAAEAAAACrAAA", "AAAAAAAAEAAAAGiAAf", true, nullptr,
                     nullptr, "<a b=\"1\">x</a>"}),
        json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr}),
    });
    return {{kEveryTypeSql, {{"columns", columns}, {"rows", rows}}}};
}

TEST(ReleaseProfilesEndToEnd, EveryColumnTypeExportsAlikeOnEveryRelease) {
    // Server zone +08:00 (SYSTIMESTAMP), database zone -05:00. (Raw bytes are
    // written as they are; an inline VECTOR would be raw bytes too, so it is null.)
    const std::string csv =
        "V,NV,C,NC,N,BF,BD,D,TS,TSTZ,TSLTZ,YM,DS,R,L,CL,NCL,BL,RID,UR,B,J,VEC,X\n"
        "中文 text,汉字,ab  ,x  ,-98765.4321,0.1,1.2345675e+06,2024-03-15T10:00:00+08:00,"
        "2024-03-15T05:07:09.123456789+08:00,2024-03-15T05:07:09.5-03:30,2024-03-15T10:00:00-05:00,"
        "+01-06,+01 02:03:04.500000,ABC,\"line one\nline two\",\"clob, text\",nclob 汉字,"
        "\"D,E\",AAASEBAAEAAAACrAAA,000001A2.001F.0004,true,,,\"<a b=\"\"1\"\">x</a>\"\n"
        ",,,,,,,,,,,,,,,,,,,,,,,\n";
    struct Release {
        const char* version;
        const char* verifier;
    };
    const Release releases[] = {
        {"11.2.0.4.0", "11g"}, {"12.1.0.2.0", "12c"}, {"12.2.0.1.0", "12c"}, {"18.3.0.0.0", "12c"},
        {"19.3.0.0.0", "12c"}, {"21.3.0.0.0", "12c"}, {"23.3.0.0.0", "12c"}, {"23.4.0.24.5", "12c"},
        {"23.26.0.0.0", "12c"},
    };
    for (const Release& r : releases) {
        SCOPED_TRACE(r.version);
        json database = {{"version", r.version},
                         {"checkDataTypes", true},
                         {"systimestampZone", "+08:00"},
                         {"dbTimeZone", "-05:00"}};
        expectCsv(runTask(scenarioWith(database, everyTypeStatement(), r.verifier), kEveryTypeSql), 2, csv);
    }
}

// Without extended strings (every 11.2 database, and MAX_STRING_SIZE=STANDARD
// from 12.1) the server announces no 32K strings, and a column described
// longer than 4000 bytes travels as a long value; with them, up to 32767
// bytes travel as plain strings. Client and server agree on each side of the
// limit.
TEST(ReleaseProfilesEndToEnd, ColumnsAroundTheStringLimitWithAndWithoutExtendedStrings) {
    const std::string v4000(4000, 'v');
    const std::string w5000(5000, 'w');
    json statement = {{"columns", json::array({{{"name", "V"}, {"type", "VARCHAR2"}, {"size", 4000}},
                                               {{"name", "W"}, {"type", "VARCHAR2"}, {"size", 8000}},
                                               {{"name", "N"}, {"type", "NUMBER"}}})},
                      {"rows", json::array({json::array({v4000, w5000, "1"}), json::array({nullptr, nullptr, "2"}),
                                            json::array({"a", "b", "3"})})}};
    const std::string csv = "V,W,N\n" + v4000 + "," + w5000 + ",1\n,,2\na,b,3\n";
    struct Case {
        const char* version;
        const char* maxStringSize;  // null: as the release does
        const char* verifier;
    };
    const Case cases[] = {
        {"11.2.0.4.0", nullptr, "11g"},      {"19.3.0.0.0", nullptr, "12c"},
        {"19.3.0.0.0", "STANDARD", "12c"},   {"12.1.0.2.0", "STANDARD", "12c"},
        {"23.26.0.0.0", "STANDARD", "12c"},  {"23.26.0.0.0", "EXTENDED", "12c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + (c.maxStringSize ? c.maxStringSize : "by release"));
        json database = {{"version", c.version}};
        if (c.maxStringSize) database["maxStringSize"] = c.maxStringSize;
        // Two rows per fetch, so that the long values also come in a fetch reply.
        expectCsv(runTask(scenarioWith(database, {{"SELECT * FROM T", statement}}, c.verifier), "SELECT * FROM T",
                          "?PREFETCH_ROWS=2"),
                  3, csv);
    }
}

TEST(ReleaseProfilesEndToEnd, LocalTimeZoneValuesTakeTheDatabaseZoneFromTzExOrTheQuery) {
    const json statements = {
        {"SELECT TSLTZ FROM T",
         {{"columns", json::array({{{"name", "TSLTZ"}, {"type", "TIMESTAMP WITH LOCAL TIME ZONE"}, {"scale", 6}}})},
          {"rows", json::array({json::array({"2024-03-15 10:00:00"}), json::array({"2024-07-01 23:59:59.5"})})}}}};
    struct Case {
        const char* zone;
        std::string csv;
    };
    const Case cases[] = {
        {"+05:30", "TSLTZ\n2024-03-15T10:00:00+05:30\n2024-07-01T23:59:59.5+05:30\n"},
        {"-03:00", "TSLTZ\n2024-03-15T10:00:00-03:00\n2024-07-01T23:59:59.5-03:00\n"},
        // A region: its offset at each value, winter and summer time.
        {"Europe/Berlin", "TSLTZ\n2024-03-15T10:00:00+01:00\n2024-07-01T23:59:59.5+02:00\n"},
        {"+00:00", "TSLTZ\n2024-03-15T10:00:00Z\n2024-07-01T23:59:59.5Z\n"},
    };
    for (const Case& c : cases) {
        for (bool tzEx : {true, false}) {
            for (const char* version : {"19.3.0.0.0", "23.26.0.0.0"}) {
                SCOPED_TRACE(std::string(c.zone) + (tzEx ? " via TZ_EX " : " via the query ") + version);
                json database = {{"version", version}, {"dbTimeZone", c.zone}, {"tzEx", tzEx}};
                expectCsv(runTask(scenarioWith(database, statements), "SELECT TSLTZ FROM T"), 1 + 1, c.csv);
            }
        }
    }
}

TEST(ReleaseProfilesEndToEnd, RegionIdInTzExNamesTheDatabaseZoneWithoutTheQuery) {
    // The DBTIMEZONE query here answers +09:00 while TZ_EX carries Europe/Berlin's
    // id: with TZ_EX the id decides, without it the query. A region name the
    // server has no id for (marker only) is asked for as before.
    const json ltz = {{"columns", json::array({{{"name", "TSLTZ"}, {"type", "TIMESTAMP WITH LOCAL TIME ZONE"}}})},
                      {"rows", json::array({json::array({"2024-07-01 10:00:00"})})}};
    const json dbTimeZone = {{"columns", json::array({{{"name", "DBTIMEZONE"}, {"type", "VARCHAR2"}, {"size", 6}}})},
                             {"rows", json::array({json::array({"+09:00"})})}};
    const json statements = {{"SELECT TSLTZ FROM T", ltz}, {"SELECT DBTIMEZONE FROM DUAL", dbTimeZone}};
    struct Case {
        const char* zone;
        bool tzEx;
        const char* csv;
    };
    const Case cases[] = {
        {"Europe/Berlin", true, "TSLTZ\n2024-07-01T10:00:00+02:00\n"},
        {"Europe/Berlin", false, "TSLTZ\n2024-07-01T10:00:00+09:00\n"},
        {"Mars/Olympus_Mons", true, "TSLTZ\n2024-07-01T10:00:00+09:00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + (c.tzEx ? " via TZ_EX" : " via the query"));
        json database = {{"version", "19.3.0.0.0"}, {"dbTimeZone", c.zone}, {"tzEx", c.tzEx}};
        expectCsv(runTask(scenarioWith(database, statements), "SELECT TSLTZ FROM T"), 1, c.csv);
    }
}

TEST(ReleaseProfilesEndToEnd, ControlPacketsPiggybacksAndWarningsLetTheExportGoOn) {
    struct Case {
        const char* name;
        json faults;
        json warning;
    };
    const Case cases[] = {
        {"send message at execute", {{"control", {{"at", "execute"}, {"kind", "message"}, {"text", "maintenance at 22:00"}}}}, nullptr},
        {"send message at fetch", {{"control", {{"at", "fetch"}, {"kind", "message"}, {"text", "x"}}}}, nullptr},
        {"out-of-band breaks reset", {{"control", {{"at", "execute"}, {"kind", "resetOob"}}}}, nullptr},
        {"connection manager shutdown notice", {{"control", {{"at", "fetch"}, {"kind", "cmanShutdown"}}}}, nullptr},
        {"every server piggyback", {{"serverPiggybacks", true}}, nullptr},
        {"warning", json::object(), {{"code", 24344}, {"message", "success with compilation error"}}},
    };
    for (const char* version : {"19.3.0.0.0", "23.26.0.0.0"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + version);
            json statement = {{"columns", json::array({{{"name", "N"}, {"type", "NUMBER"}}})},
                              {"rows", json::array({json::array({"1"}), json::array({"2"}), json::array({"3"})})},
                              {"faults", c.faults}};
            if (!c.warning.is_null()) statement["warning"] = c.warning;
            json scenario = scenarioWith({{"version", version}}, {{"SELECT N FROM T", statement}});
            // Two rows per fetch, so that there is a fetch call after the execute.
            expectCsv(runTask(scenario, "SELECT N FROM T", "?PREFETCH_ROWS=2"), 3, "N\n1\n2\n3\n");
        }
    }
}

// An error in a control packet (a TNS error, or an ORA error such as a
// killed session) ends the session: at the execute the query is retried on a
// new connection, meets the same error and fails as a bad connection, with no
// file; at a fetch the export is unfinished, says which error ended it, and
// its rows stay in the .partial file.
TEST(ReleaseProfilesEndToEnd, ErrorInAControlPacketEndsTheCallWithItsText) {
    struct Case {
        const char* kind;
        int error;
        const char* text;  // how the unfinished-export line names it
    };
    const Case cases[] = {
        {"tnsError", 12537, "TNS-12537"},
        {"oraError", 28, "ORA-28"},
    };
    for (const char* version : {"11.2.0.4.0", "19.3.0.0.0", "23.26.0.0.0"}) {
        for (const Case& c : cases) {
            for (const char* at : {"execute", "fetch"}) {
                SCOPED_TRACE(std::string(c.kind) + " at " + at + " " + version);
                json statement = {{"columns", json::array({{{"name", "N"}, {"type", "NUMBER"}}})},
                                  {"rows", json::array({json::array({"1"}), json::array({"2"}), json::array({"3"})})},
                                  {"faults", {{"control", {{"at", at}, {"kind", c.kind}, {"error", c.error}}}}}};
                json scenario = scenarioWith({{"version", version}}, {{"SELECT N FROM T", statement}});
                e2e::RunResult r = runTask(scenario, "SELECT N FROM T", "?PREFETCH_ROWS=2");
                EXPECT_FALSE(r.csv) << r.console;
                EXPECT_EQ(r.console.find(e2e::kSummaryStart), std::string::npos) << r.console;
                if (std::string_view(at) == "execute") {
                    EXPECT_NE(r.console.find(e2e::kQueryFailed + "driver: bad connection\n"), std::string::npos)
                        << r.console;
                    EXPECT_FALSE(r.partial);
                } else {
                    const std::string cause = "connection lost while fetching rows: " + std::string(c.text);
                    EXPECT_NE(r.console.find(dw::formatText(dw::texts::kRunIncomplete, 2LL, cause.c_str())),
                              std::string::npos)
                        << r.console;
                    EXPECT_EQ(r.partial.value_or(""), "N\n1\n2\n");
                }
            }
        }
    }
}

// Rows whose columns repeat the row before come without them (a bit vector
// says which are sent), also across fetch calls; a logical UROWID (an
// index-organized row) is written as its '*' and Base64 text.
TEST(ReleaseProfilesEndToEnd, RepeatedColumnsAndLogicalUrowIdsOnEveryRelease) {
    json columns = json::array({{{"name", "DEPT"}, {"type", "VARCHAR2"}, {"size", 10}},
                                {{"name", "N"}, {"type", "NUMBER"}},
                                {{"name", "RID"}, {"type", "UROWID"}}});
    json rows = json::array({json::array({"sales", "1", "*BAEADxsCwQL+"}), json::array({"sales", "2", "*BAEADxsCwQL+"}),
                             json::array({"sales", "2", "*BAEADxsCwQL+"}), json::array({"ops", "2", "AAAR3sAAEAAAACXAAA"}),
                             json::array({"ops", "2", "AAAR3sAAEAAAACXAAA"}), json::array({nullptr, "2", "*AgECAw"}),
                             json::array({nullptr, "3", "*AQIDBAU"})});
    const json statements = {
        {"SELECT DEPT, N, RID FROM REPEATS", {{"columns", columns}, {"rows", rows}, {"bitVector", true}}}};
    const std::string csv =
        "DEPT,N,RID\nsales,1,*BAEADxsCwQL+\nsales,2,*BAEADxsCwQL+\nsales,2,*BAEADxsCwQL+\n"
        "ops,2,AAAR3sAAEAAAACXAAA\nops,2,AAAR3sAAEAAAACXAAA\n,2,*AgECAw\n,3,*AQIDBAU\n";
    for (const char* version : {"11.2.0.4.0", "12.1.0.2.0", "19.3.0.0.0", "23.26.0.0.0"}) {
        for (const char* prefetch : {"", "?PREFETCH_ROWS=1", "?PREFETCH_ROWS=2"}) {
            SCOPED_TRACE(std::string(version) + prefetch);
            json scenario = scenarioWith({{"version", version}}, statements, "11g");
            expectCsv(runTask(scenario, "SELECT DEPT, N, RID FROM REPEATS", prefetch), 7, csv);
        }
    }
}

// Describe information of a 23 release with a column's domain and annotations
// and a vector's fixed dimensions (fields the client reads past).
TEST(ReleaseProfilesEndToEnd, DomainsAnnotationsAndVectorDimensionsInTheDescribe) {
    json columns = json::array(
        {{{"name", "EMAIL"}, {"type", "VARCHAR2"}, {"size", 100},
          {"domain", {{"schema", "HR"}, {"name", "EMAIL_D"}}}, {"annotations", {{"Display", "E-mail"}, {"Hidden", ""}}}},
         {{"name", "EMB"}, {"type", "VECTOR"}, {"vectorFormat", "float32"}, {"dimensions", 2}},
         {{"name", "N"}, {"type", "NUMBER"}, {"annotations", {{"Unit", "kg"}}}}});
    json rows = json::array({json::array({"ann@example.com", nullptr, "1"}), json::array({nullptr, nullptr, "2"})});
    const json statements = {{"SELECT EMAIL, EMB, N FROM TAGGED", {{"columns", columns}, {"rows", rows}}}};
    for (const char* version : {"23.1.0.0.0", "23.4.0.24.5", "23.26.0.0.0"}) {
        SCOPED_TRACE(version);
        json scenario = scenarioWith({{"version", version}}, statements);
        expectCsv(runTask(scenario, "SELECT EMAIL, EMB, N FROM TAGGED", ""), 2, "EMAIL,EMB,N\nann@example.com,,1\n,,2\n");
    }
}

}  // namespace
