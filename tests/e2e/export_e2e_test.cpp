// Runs the real program against the test server: one task due at once, then
// compares the CSV file and the console output byte for byte (times and
// durations by pattern).
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/e2e_process.h"
#include "tests/support/one_task_run.h"

namespace {

using namespace std::chrono_literals;

using e2e::escapeRegex;
using e2e::kQueryFailed;
using e2e::kStartWord;
using e2e::RunResult;


const std::string kUsers = R"("users": [{"name": "scott", "password": "tiger"}])";

const std::string kEmp = R"(
  "SELECT ID, NAME, HIRED FROM EMP": {
    "columns": [
      {"name": "ID", "type": "NUMBER", "precision": 10},
      {"name": "NAME", "type": "VARCHAR2", "size": 30},
      {"name": "HIRED", "type": "DATE"}
    ],
    "rows": [
      ["1", "Alice", "2024-03-15 05:07:09"],
      ["2", "Bob", null],
      ["-123.45", "Comma, \"quoted\"", "1999-12-31 23:59:59"]
    ]
  })";

const std::string kEmpCsv =
    "ID,NAME,HIRED\n"
    "1,Alice,2024-03-15T05:07:09Z\n"
    "2,Bob,\n"
    "-123.45,\"Comma, \"\"quoted\"\"\",1999-12-31T23:59:59Z\n";

std::string scenario(const std::string& statements, const std::string& extra = "") {
    return "{" + kUsers + ", \"statements\": {" + statements + "}" + extra + "}";
}

// One task with `sql` against the server playing `scenarioJson`, logged in
// with `password`.
RunResult runTask(const std::string& scenarioJson, const std::string& sql, const std::string& password = "tiger") {
    return e2e::runTask(scenarioJson, sql, "", password);
}

// The console of a run that ends with the summary of `rows` rows.
void expectSummary(const std::string& console, long rows) {
    std::string pattern = e2e::startLinePattern() + "(" + e2e::progressPattern("\\d+") + ")*" +
                          e2e::summaryPattern(std::to_string(rows)) + e2e::listeningPattern() + "$";
    EXPECT_TRUE(std::regex_match(console, std::regex(pattern))) << console;
}

// The console of a run whose query failed with `text`.
void expectQueryFailure(const std::string& console, const std::string& text) {
    std::string pattern = e2e::startLinePattern() + escapeRegex(kQueryFailed + text + "\n") +
                          e2e::listeningPattern() + "$";
    EXPECT_TRUE(std::regex_match(console, std::regex(pattern))) << console;
}

TEST(ExportEndToEnd, ThreeColumnTableGivesExactCsv) {
    RunResult r = runTask(scenario(kEmp), "SELECT ID, NAME, HIRED FROM EMP");
    expectSummary(r.console, 3);
    ASSERT_TRUE(r.csv);
    EXPECT_EQ(*r.csv, kEmpCsv);
}

TEST(ExportEndToEnd, QueryIdentifierLineWhenTheReplyCarriesOne) {
    std::string statement = kEmp;
    statement.insert(statement.rfind('}'), R"(, "queryId": 4294967301)");
    RunResult r = runTask(scenario(statement), "SELECT ID, NAME, HIRED FROM EMP");
    EXPECT_NE(r.console.find(kStartWord + ": t\nquery ID:  4294967301\n"), std::string::npos) << r.console;
    ASSERT_TRUE(r.csv);
    EXPECT_EQ(*r.csv, kEmpCsv);
}

TEST(ExportEndToEnd, EmptyResultGivesHeaderOnly) {
    RunResult r = runTask(scenario(R"("SELECT X FROM EMPTY": {
        "columns": [{"name": "X", "type": "VARCHAR2", "size": 5}], "rows": []})"),
                          "SELECT X FROM EMPTY");
    expectSummary(r.console, 0);
    ASSERT_TRUE(r.csv);
    EXPECT_EQ(*r.csv, "X\n");
}

TEST(ExportEndToEnd, DmlGivesOneEmptyLineAndNoRows) {
    RunResult r = runTask(scenario(R"("UPDATE EMP SET NAME = 'x'": {"rowCount": 3})"),
                          "UPDATE EMP SET NAME = 'x'");
    expectSummary(r.console, 0);
    ASSERT_TRUE(r.csv);
    EXPECT_EQ(*r.csv, "\n");
}

TEST(ExportEndToEnd, ServerErrorsPrintMessageAndPosition) {
    struct Case {
        const char* name;
        std::string sql;
        std::string password;
        std::string text;
    };
    const std::string statements = kEmp + R"(,
        "SELECT ID, NAME, HIRED FROM EMP;": {"error": {"code": 911,
            "message": "ORA-00911: invalid character", "position": 31}},
        "SELECT CODEONLY FROM DUAL": {"error": {"code": 904, "position": 7}})";
    const Case cases[] = {
        {"trailing semicolon reaches the server", "SELECT ID, NAME, HIRED FROM EMP;", "tiger",
         "ORA-00911: invalid character error occur at position: 31"},
        {"wrong password", "SELECT ID, NAME, HIRED FROM EMP", "lion",
         "ORA-01017: invalid username/password; logon denied error occur at position: 0"},
        {"code without message text", "SELECT CODEONLY FROM DUAL", "tiger",
         "ORA-00904: Invalid identifier error occur at position: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = runTask(scenario(statements), c.sql, c.password);
        expectQueryFailure(r.console, c.text);
        EXPECT_FALSE(r.csv);
    }
}

const std::string kGenerated = R"(
  "SELECT N FROM GEN": {
    "columns": [{"name": "N", "type": "NUMBER"}],
    "generate": {"count": 100, "columns": [{"kind": "sequence"}]}
  })";

std::string numbers(int from, int to) {
    std::string out = "N\n";
    for (int i = from; i <= to; ++i) out += std::to_string(i) + "\n";
    return out;
}

// A connection dropped in the middle of the rows: tests/e2e/export_failure_e2e_test.cpp.

TEST(ExportEndToEnd, QueryCallRetriedOnNewConnections) {
    RunResult twice = runTask(scenario(kGenerated, R"(, "faults": {"dropQueryCalls": 2})"),
                              "SELECT N FROM GEN");
    expectSummary(twice.console, 100);
    ASSERT_TRUE(twice.csv);
    EXPECT_EQ(*twice.csv, numbers(1, 100));

    RunResult thrice = runTask(scenario(kGenerated, R"(, "faults": {"dropQueryCalls": 3})"),
                               "SELECT N FROM GEN");
    expectQueryFailure(thrice.console, "driver: bad connection");
    EXPECT_FALSE(thrice.csv);
}

}  // namespace
