// One task run by the real program against a test server, for end-to-end
// tests that check a single export's console and CSV file.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/e2e_process.h"

namespace e2e {

struct RunResult {
    std::string console;  // from the start line ("\n[HH:MM:SS] 任务启动") on
    std::optional<std::string> csv;
    std::optional<std::string> partial;  // the file of a run that did not finish
};

// One task with `sql` against the server playing `scenarioJson`, logged in
// as scott with `password`, over a connection string ending in `options`
// (e.g. "?PREFETCH_ROWS=2"): what the program printed and wrote.
inline RunResult runTask(const std::string& scenarioJson, const std::string& sql, const std::string& options = "",
                         const std::string& password = "tiger") {
    using namespace std::chrono_literals;
    TempDir dir("dw-client-e2e");
    TestServer server(dir.path(), scenarioJson);
    EXPECT_GT(server.port(), 0) << "test server did not start";
    writeFile(dir.path() / "q.sql", sql);
    std::string dsn = "oracle://scott:" + password + "@127.0.0.1:" + std::to_string(server.port()) + "/orcl" +
                      options;
    writeFile(dir.path() / "tasks.txt", "t | " + dsn + " | q.sql | " + dueTimeNow() + " | out | false\n");
    ChildProcess program({DUMPWELL_BINARY}, dir.path());
    bool finished = program.readUntilTasksRan(1, 60s);
    program.stop();
    EXPECT_TRUE(finished) << program.output();
    RunResult result;
    const std::string& output = program.output();
    size_t start = output.find(kStartWord);
    if (start != std::string::npos) start = std::min(start, output.rfind("\n[", start));
    result.console = start == std::string::npos ? output : output.substr(start);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out", ec)) {
        if (entry.path().extension() == ".csv") result.csv = readFile(entry.path());
        if (entry.path().extension() == ".partial") result.partial = readFile(entry.path());
    }
    return result;
}

inline RunResult runTask(const nlohmann::json& scenario, const std::string& sql, const std::string& options = "") {
    return runTask(scenario.dump(), sql, options);
}

inline void expectCsv(const RunResult& r, long rows, const std::string& csv) {
    EXPECT_NE(r.console.find(kSummaryStart + std::to_string(rows) + kRows), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("[Error]"), std::string::npos) << r.console;
    ASSERT_TRUE(r.csv) << r.console;
    EXPECT_EQ(*r.csv, csv);
}

inline void expectQueryFailure(const RunResult& r, const std::string& text) {
    EXPECT_NE(r.console.find(kQueryFailed + text + "\n"), std::string::npos) << r.console;
    // One attempt, one message: no retries ending in a lost connection.
    EXPECT_EQ(r.console.find("bad connection"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find(kSummaryStart), std::string::npos) << r.console;
    EXPECT_FALSE(r.csv);
}

// A scenario with `database` settings, the user scott (password tiger) and
// `statements`.
inline nlohmann::json scenarioWith(const nlohmann::json& database, const nlohmann::json& statements) {
    return {{"database", database},
            {"users", nlohmann::json::array({{{"name", "scott"}, {"password", "tiger"}}})},
            {"statements", statements}};
}

}  // namespace e2e
