// Runs the real program under a fast fake clock (libfaketime: the clock runs
// N times faster and sleeps are N times shorter; the test moves the date on by
// rewriting the clock file) against the test server: every task runs once a
// day at its time, a task due during a slow export starts right after it, a
// restart keeps the behaviour of a fresh start, and task lines that can never
// run are named once per content of the file.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/support/e2e_process.h"

namespace {

using namespace std::chrono_literals;
using e2e::kDoneWord;
using e2e::kListenWord;
using e2e::kStartWord;

const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

const std::string kScenario = R"({
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT ID FROM T": {"columns": [{"name": "ID", "type": "NUMBER"}], "rows": [["1"], ["2"]]}
  }})";

// The program, started in `dir` under a fake clock that the test controls.
class FakeClockProgram {
public:
    FakeClockProgram(const std::filesystem::path& dir, const std::string& start, int speed)
        : clockFile_(dir / "clock.txt"), speed_(speed) {
        setTime(start);
        process_ = std::make_unique<e2e::ChildProcess>(
            std::vector<std::string>{"/usr/bin/env", std::string("LD_PRELOAD=") + kFakeTimeLibrary,
                                     "FAKETIME_TIMESTAMP_FILE=" + clockFile_.string(),
                                     "FAKETIME_NO_CACHE=1",
                                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                     DUMPWELL_BINARY},
            dir);
    }
    // Sets the clock to `when` ("YYYY-MM-DD HH:MM:SS"); it runs on from there.
    void setTime(const std::string& when) {
        e2e::writeFile(clockFile_, "@" + when + " x" + std::to_string(speed_) + "\n");
    }
    // Waits until `count` tasks have finished (start line and summary or error).
    bool waitForRuns(size_t count, std::chrono::seconds timeout = 60s) {
        return process_->readUntil([&](const std::string& out) { return finishedRuns(out) >= count; },
                                   timeout);
    }
    static size_t finishedRuns(const std::string& out) {
        size_t n = 0;
        for (size_t at = out.find(kDoneWord); at != std::string::npos; at = out.find(kDoneWord, at + 1)) ++n;
        return n;
    }
    e2e::ChildProcess& process() { return *process_; }

private:
    std::filesystem::path clockFile_;
    int speed_;
    std::unique_ptr<e2e::ChildProcess> process_;
};

struct StartLine {
    std::string time;  // HH:MM:SS
    std::string task;
};

std::vector<StartLine> startLines(const std::string& out) {
    std::vector<StartLine> lines;
    std::regex pattern("\n\\[(\\d\\d:\\d\\d:\\d\\d)\\] " + kStartWord + ": (\\w+)\n");
    for (std::sregex_iterator it(out.begin(), out.end(), pattern), end; it != end; ++it) {
        lines.push_back({(*it)[1], (*it)[2]});
    }
    return lines;
}

std::set<std::string> csvFiles(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class SchedulerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kFakeTimeLibrary)) GTEST_SKIP() << "libfaketime is not installed";
    }
    void writeTasks(const std::string& lines) { e2e::writeFile(dir_.path() / "tasks.txt", lines); }
    std::string task(const std::string& name, const std::string& time, int port) {
        return name + " | oracle://scott:tiger@127.0.0.1:" + std::to_string(port) +
               "/orcl | q.sql | " + time + " | out | false\n";
    }

    e2e::TempDir dir_;
};

TEST_F(SchedulerEndToEnd, TasksAtNeighbouringMinutesBothRunEveryDay) {
    e2e::TestServer server(dir_.path(), kScenario);
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
    writeTasks(task("first", "10:20", server.port()) + task("second", "10:21", server.port()));

    FakeClockProgram program(dir_.path(), "2024-03-15 10:19:40", 20);
    ASSERT_TRUE(program.waitForRuns(2)) << program.process().output();
    program.setTime("2024-03-16 10:19:40");  // the next day
    ASSERT_TRUE(program.waitForRuns(4)) << program.process().output();
    program.process().stop();

    std::vector<StartLine> lines = startLines(program.process().output());
    ASSERT_EQ(lines.size(), 4u) << program.process().output();
    const char* expected[][2] = {{"10:20", "first"}, {"10:21", "second"}, {"10:20", "first"}, {"10:21", "second"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].time.substr(0, 5), expected[i][0]) << i;
        EXPECT_EQ(lines[i].task, expected[i][1]) << i;
    }
    std::set<std::string> files = csvFiles(dir_.path() / "out");
    std::vector<std::string> days;
    for (const std::string& f : files) days.push_back(f.substr(0, f.find('_') + 9));
    EXPECT_EQ(days, (std::vector<std::string>{"first_20240315", "first_20240316", "second_20240315",
                                              "second_20240316"}));
}

TEST_F(SchedulerEndToEnd, TaskDueDuringASlowExportStartsRightAfterIt) {
    // Every reply of the server waits 400 ms, about four fake minutes per export.
    std::string slow = kScenario;
    slow.insert(slow.rfind('}'), R"(, "faults": {"delayMs": 400})");
    e2e::TestServer server(dir_.path(), slow);
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
    writeTasks(task("slow", "10:20", server.port()) + task("next", "10:21", server.port()));

    FakeClockProgram program(dir_.path(), "2024-03-15 10:19:50", 60);
    ASSERT_TRUE(program.waitForRuns(2, 120s)) << program.process().output();
    program.process().stop();
    const std::string& out = program.process().output();

    std::vector<StartLine> lines = startLines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0].task, "slow");
    EXPECT_EQ(lines[0].time.substr(0, 5), "10:20");
    EXPECT_EQ(lines[1].task, "next");
    EXPECT_GE(lines[1].time, "10:22:00") << "the slow export ran through the whole minute 10:21";
    // Right after the first run: no status line in between, and the start line
    // shows when it really started.
    size_t firstEnd = out.find(kDoneWord);
    size_t secondStart = out.find(kStartWord + ": next");
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(out.substr(firstEnd, secondStart - firstEnd).find(kListenWord), std::string::npos) << out;
}

TEST_F(SchedulerEndToEnd, RestartOnTheSameDayBehavesLikeAFreshStart) {
    e2e::TestServer server(dir_.path(), kScenario);
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
    writeTasks(task("missed", "10:18", server.port()) + task("first", "10:20", server.port()) +
               task("second", "10:21", server.port()));
    {
        FakeClockProgram program(dir_.path(), "2024-03-15 10:19:40", 20);
        ASSERT_TRUE(program.waitForRuns(2)) << program.process().output();
    }
    // Started again at 10:20:30 the same day: the day markers were in memory
    // only, so both run again; 10:18 passed before the start and is not caught up.
    FakeClockProgram program(dir_.path(), "2024-03-15 10:20:30", 20);
    ASSERT_TRUE(program.waitForRuns(2)) << program.process().output();
    program.process().stop();
    std::vector<StartLine> lines = startLines(program.process().output());
    ASSERT_EQ(lines.size(), 2u) << program.process().output();
    EXPECT_EQ(lines[0].task, "first");
    EXPECT_EQ(lines[0].time.substr(0, 5), "10:20");
    EXPECT_EQ(lines[1].task, "second");
    EXPECT_EQ(lines[1].time.substr(0, 5), "10:21");
}

TEST_F(SchedulerEndToEnd, LinesThatCanNeverRunAreNamedOncePerFileContent) {
    const std::string bom =
        "[Warn] tasks.txt 第 1 行: 文件以字节顺序标记 (BOM) 开头，请另存为不带 BOM 的 UTF-8\n";
    const std::string shifted =
        "[Warn] tasks.txt 第 2 行: 有 7 个字段，执行时间不是有效的 HH:MM；值中的 \"|\"（例如密码中的）会拆分字段，该任务不会执行\n";
    const std::string tooLong = "[Warn] tasks.txt 第 3 行: 超过 65535 字节，该行及其后的任务都未读取\n";
    const std::string content = "\xEF\xBB\xBF" "a | oracle://u:p@h/s | q.sql | 03:00 | out | false\n"
                                "b | oracle://u:p|w@h/s | q.sql | 03:00 | out | false\n" +
                                std::string(70000, 'x') + "\nc | d | q.sql | 03:00 | out | false\n";
    writeTasks(content);
    FakeClockProgram program(dir_.path(), "2024-03-15 12:00:00", 60);
    auto statusLines = [](const std::string& out) {
        size_t n = 0;
        for (size_t at = out.find(kListenWord); at != std::string::npos; at = out.find(kListenWord, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(program.process().readUntil([&](const std::string& out) { return statusLines(out) >= 4; }, 30s));
    std::string out = program.process().output();
    size_t first = out.find(bom + shifted + tooLong);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("[Warn]", first + (bom + shifted + tooLong).size()), std::string::npos)
        << "printed once while the file stays the same";

    writeTasks("z | d | q.sql | 03:00 | out\n" + content);  // changed: named again, renumbered
    size_t before = statusLines(program.process().output());
    ASSERT_TRUE(program.process().readUntil(
        [&](const std::string& o) { return statusLines(o) >= before + 3; }, 30s));
    program.process().stop();
    out = program.process().output();
    const std::string again =
        "\n[Warn] tasks.txt 第 1 行: 只有 5 个字段（需要 6 个，以 \"|\" 分隔），该行被忽略\n"
        "[Warn] tasks.txt 第 3 行: 有 7 个字段，执行时间不是有效的 HH:MM；值中的 \"|\"（例如密码中的）会拆分字段，该任务不会执行\n"
        "[Warn] tasks.txt 第 4 行: 超过 65535 字节，该行及其后的任务都未读取\n";
    size_t second = out.find(again);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_GT(second, first);
    EXPECT_EQ(out.find("[Warn]", second + again.size()), std::string::npos);
}

}  // namespace
