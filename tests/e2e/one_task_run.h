// One task run by the real program against a test server, for end-to-end
// tests that check a single export's console and CSV file.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/e2e_process.h"

namespace e2e {

inline const std::string kStartWord = "\xE4\xBB\xBB\xE5\x8A\xA1\xE5\x90\xAF\xE5\x8A\xA8";  // 任务启动
inline const std::string kListenWord = "\xE7\x9B\x91\xE5\x90\xAC\xE4\xB8\xAD";              // 监听中
inline const std::string kQueryFailed =
    "[Error] SQL \xE6\x89\xA7\xE8\xA1\x8C\xE5\xA4\xB1\xE8\xB4\xA5: ";                     // SQL 执行失败
inline const std::string kSummaryStart = "\xE5\xAE\x8C\xE6\x88\x90: \xE5\x85\xB1\xE8\xAE\xA1 ";  // 完成: 共计
inline const std::string kRows = " \xE8\xA1\x8C";                                                // 行

struct RunResult {
    std::string console;  // from the start line on
    std::optional<std::string> csv;
};

// One task with `sql` against the server playing `scenario`, over a
// connection string ending in `options`.
inline RunResult runTask(const nlohmann::json& scenario, const std::string& sql,
                         const std::string& options = "") {
    using namespace std::chrono_literals;
    TempDir dir;
    TestServer server(dir.path(), scenario.dump());
    EXPECT_GT(server.port(), 0) << "test server did not start";
    writeFile(dir.path() / "q.sql", sql);
    std::string dsn = "oracle://scott:tiger@127.0.0.1:" + std::to_string(server.port()) + "/orcl" + options;
    writeFile(dir.path() / "tasks.txt", "t | " + dsn + " | q.sql | " + dueTimeNow() + " | out | false\n");
    ChildProcess program({DUMPWELL_BINARY}, dir.path());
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
        if (entry.path().extension() == ".csv") result.csv = readFile(entry.path());
    }
    return result;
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

}  // namespace e2e
