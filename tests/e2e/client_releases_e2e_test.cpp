// The client against servers as real releases set them up: character sets
// passed through for a named client set, the local zone under TZ, and
// native network encryption that this client cannot give.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>

#include "tests/e2e/e2e_process.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kStartWord = "\xE4\xBB\xBB\xE5\x8A\xA1\xE5\x90\xAF\xE5\x8A\xA8";  // 任务启动
const std::string kListenWord = "\xE7\x9B\x91\xE5\x90\xAC\xE4\xB8\xAD";              // 监听中
const std::string kQueryFailed = "[Error] SQL \xE6\x89\xA7\xE8\xA1\x8C\xE5\xA4\xB1\xE8\xB4\xA5: ";  // SQL 执行失败
const std::string kSummaryStart = "\xE5\xAE\x8C\xE6\x88\x90: \xE5\x85\xB1\xE8\xAE\xA1 ";  // 完成: 共计
const std::string kRows = " \xE8\xA1\x8C";                                                // 行

struct RunResult {
    std::string console;  // from the start line on
    std::optional<std::string> csv;
};

// Sets TZ for this process and the programs it starts, for one scope.
class ScopedTz {
public:
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", value, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

json scenarioWith(const json& database, const json& statements) {
    return {{"database", database},
            {"users", json::array({{{"name", "scott"}, {"password", "tiger"}}})},
            {"statements", statements}};
}

// One task with `sql` against the server playing `scenario`, over a
// connection string ending in `options`.
RunResult runTask(const json& scenario, const std::string& sql, const std::string& options = "") {
    e2e::TempDir dir;
    e2e::TestServer server(dir.path(), scenario.dump());
    EXPECT_GT(server.port(), 0) << "test server did not start";
    e2e::writeFile(dir.path() / "q.sql", sql);
    std::string dsn = "oracle://scott:tiger@127.0.0.1:" + std::to_string(server.port()) + "/orcl" + options;
    e2e::writeFile(dir.path() / "tasks.txt", "t | " + dsn + " | q.sql | " + e2e::dueTimeNow() + " | out | false\n");
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path());
    bool finished = program.readUntil(
        [](const std::string& out) {
            size_t start = out.find(kStartWord);
            return start != std::string::npos && out.find(kListenWord, start) != std::string::npos;
        },
        60s);
    program.stop();
    EXPECT_TRUE(finished) << program.output();
    RunResult result;
    size_t start = program.output().find(kStartWord);
    result.console = start == std::string::npos ? program.output() : program.output().substr(start);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out", ec)) {
        if (entry.path().extension() == ".csv") result.csv = e2e::readFile(entry.path());
    }
    return result;
}

void expectCsv(const RunResult& r, long rows, const std::string& csv) {
    EXPECT_NE(r.console.find(kSummaryStart + std::to_string(rows) + kRows), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("[Error]"), std::string::npos) << r.console;
    ASSERT_TRUE(r.csv) << r.console;
    EXPECT_EQ(*r.csv, csv);
}

void expectQueryFailure(const RunResult& r, const std::string& text) {
    EXPECT_NE(r.console.find(kQueryFailed + text + "\n"), std::string::npos) << r.console;
    // One attempt, one message: no retries ending in a lost connection.
    EXPECT_EQ(r.console.find("bad connection"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find(kSummaryStart), std::string::npos) << r.console;
    EXPECT_FALSE(r.csv);
}

TEST(ClientCharsetEndToEnd, NamedSetReadsTheDatabasesBytesUnconverted) {
    // A database labelled WE8MSWIN1252 whose VARCHAR2 holds GBK bytes (中文,
    // D6D0 CEC4): read as ZHS16GBK they are Chinese. The column name is in
    // the database's set and stays as it reads there.
    const json statements = {
        {"SELECT TXT FROM MISLABELLED",
         {{"columns", json::array({{{"name", "CAFÉ"}, {"type", "VARCHAR2"}, {"size", 20}}})},
          {"rows", json::array({json::array({{{"wire", "04D6D0CEC4"}}}), json::array({"plain"})})}}}};
    expectCsv(runTask(scenarioWith({{"charset", "WE8MSWIN1252"}}, statements), "SELECT TXT FROM MISLABELLED",
                      "?CHARSET=ZHS16GBK"),
              2, "CAFÉ\n中文\nplain\n");

    // A ZHS16GBK database read with CHARSET=ZHS16GBK: the same text, names too.
    const json gbk = {
        {"SELECT TXT FROM GBK",
         {{"columns", json::array({{{"name", "名字"}, {"type", "VARCHAR2"}, {"size", 20}},
                                   {{"name", "N"}, {"type", "NVARCHAR2"}, {"size", 20}}})},
          {"rows", json::array({json::array({"中文", "汉字"})})}}}};
    for (const char* option : {"?CHARSET=ZHS16GBK", "?CLIENT%20CHARSET=zhs16gbk", ""}) {
        SCOPED_TRACE(option);
        expectCsv(runTask(scenarioWith({{"charset", "ZHS16GBK"}}, gbk), "SELECT TXT FROM GBK", option), 1,
                  "名字,N\n中文,汉字\n");
    }
}

// The bytes the client sent, from the hex dump of a packet trace.
std::string sentBytes(const std::string& trace) {
    std::string bytes;
    bool sending = false;
    size_t pos = 0;
    while (pos < trace.size()) {
        size_t end = trace.find('\n', pos);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("send ", 0) == 0) sending = true;
        else if (line.rfind("recv ", 0) == 0) sending = false;
        else if (sending && line.size() > 10) {
            size_t bar = line.find('|');
            std::string hex = line.substr(10, bar == std::string::npos ? std::string::npos : bar - 10);
            for (size_t i = 0; i + 1 < hex.size(); i += 3) {
                if (hex[i] == ' ') break;
                bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
        }
    }
    return bytes;
}

TEST(ClientCharsetEndToEnd, SqlTextGoesOutInTheNamedSet) {
    e2e::TempDir traceDir;
    const std::string trace = (traceDir.path() / "trace.log").string();
    const json statements = {
        {"SELECT X FROM DUAL",
         {{"columns", json::array({{{"name", "X"}, {"type", "VARCHAR2"}, {"size", 1}}})},
          {"rows", json::array({json::array({"x"})})}}}};
    runTask(scenarioWith({{"charset", "ZHS16GBK"}}, statements), "SELECT '中文' FROM DUAL",
            "?CHARSET=ZHS16GBK&TRACE%20FILE=" + trace);
    std::string sent = sentBytes(e2e::readFile(trace));
    ASSERT_NE(sent.find("SELECT '"), std::string::npos) << "no statement in the trace";
    EXPECT_NE(sent.find("SELECT '\xD6\xD0\xCE\xC4' FROM DUAL"), std::string::npos);  // 中文 in GBK
    EXPECT_EQ(sent.find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos);              // not UTF-8
}

TEST(LocalZoneEndToEnd, ServerLocationLocalFollowsTz) {
    ScopedTz tz("Asia/Kathmandu");
    const json statements = {
        {"SELECT D, TS FROM TIMES",
         {{"columns", json::array({{{"name", "D"}, {"type", "DATE"}},
                                   {{"name", "TS"}, {"type", "TIMESTAMP"}, {"scale", 6}}})},
          {"rows", json::array({json::array({"2024-03-15 10:00:00", "1999-12-31 23:59:59.5"})})}}}};
    // The database host says +08:00; "Local" is the program's own zone.
    expectCsv(runTask(scenarioWith({{"systimestampZone", "+08:00"}}, statements), "SELECT D, TS FROM TIMES",
                      "?SERVER%20LOCATION=Local"),
              1, "D,TS\n2024-03-15T10:00:00+05:45,1999-12-31T23:59:59.5+05:45\n");
}

TEST(NativeEncryptionEndToEnd, RequiredLevelsEndWithOneMessageAndLowerLevelsGoOn) {
    const json statements = {
        {"SELECT X FROM DUAL",
         {{"columns", json::array({{{"name", "X"}, {"type", "VARCHAR2"}, {"size", 1}}})},
          {"rows", json::array({json::array({"x"})})}}}};
    const json scenario = scenarioWith(json::object(), statements);
    const std::string bySettings =
        "ENCRYPTION or DATA INTEGRITY is REQUIRED, but this client provides no native network "
        "encryption or data integrity; connect over TLS instead (SSL=true)";
    expectQueryFailure(runTask(scenario, "SELECT X FROM DUAL", "?ENCRYPTION=REQUIRED"), bySettings);
    expectQueryFailure(runTask(scenario, "SELECT X FROM DUAL", "?DATA%20INTEGRITY=required"), bySettings);
    for (const char* option : {"?ENCRYPTION=REQUESTED", "?DATA%20INTEGRITY=ACCEPTED&ENCRYPTION=REJECTED"}) {
        SCOPED_TRACE(option);
        expectCsv(runTask(scenario, "SELECT X FROM DUAL", option), 1, "X\nx\n");
    }
}

}  // namespace
