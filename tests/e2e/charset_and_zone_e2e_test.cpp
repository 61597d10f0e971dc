// The client against servers as real releases set them up: character sets
// passed through for a named client set, and the local zone under TZ.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>

#include "tests/support/e2e_process.h"
#include "tests/support/one_task_run.h"
#include "tests/support/scoped_tz.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using e2e::expectCsv;
using e2e::runTask;
using e2e::scenarioWith;

using testsupport::ScopedTz;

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

}  // namespace
