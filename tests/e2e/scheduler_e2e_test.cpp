// Runs the real program under a fast fake clock (libfaketime: the clock runs
// N times faster and sleeps are N times shorter; the test moves the date on by
// rewriting the clock file) against the test server: every task runs once a
// day at its time, a task due during a slow export starts right after it, a
// restart keeps the behaviour of a fresh start, and task lines that can never
// run are named once per content of the file; minutes skipped by a
// daylight-saving jump, passed during an export past midnight or lived twice
// after the clock was set back are run once each, for their own date.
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
        launch(dir, {});
    }
    // Started at the UTC instant `start` (seconds since 1970) in the zone `tz`.
    FakeClockProgram(const std::filesystem::path& dir, int64_t start, int speed, const std::string& tz)
        : clockFile_(dir / "clock.txt"), speed_(speed) {
        setInstant(start);
        launch(dir, {"FAKETIME_FMT=%s", "TZ=" + tz});
    }
    // Sets the clock to `when` ("YYYY-MM-DD HH:MM:SS"); it runs on from there.
    void setTime(const std::string& when) {
        e2e::writeFile(clockFile_, "@" + when + " x" + std::to_string(speed_) + "\n");
    }
    // The same for a UTC instant, with the second constructor.
    void setInstant(int64_t unixSeconds) { setTime(std::to_string(unixSeconds)); }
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
    void launch(const std::filesystem::path& dir, const std::vector<std::string>& environment) {
        std::vector<std::string> argv{"/usr/bin/env", std::string("LD_PRELOAD=") + kFakeTimeLibrary,
                                      "FAKETIME_TIMESTAMP_FILE=" + clockFile_.string(),
                                      "FAKETIME_NO_CACHE=1",
                                      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(DUMPWELL_BINARY);
        process_ = std::make_unique<e2e::ChildProcess>(argv, dir);
    }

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

// The clock tests below are about the scheduler only: they run once, not
// again for every release profile of the server.
class SchedulerClockEndToEnd : public SchedulerEndToEnd {
protected:
    void SetUp() override {
        SchedulerEndToEnd::SetUp();
        if (IsSkipped()) return;
        if (const char* release = std::getenv("DUMPWELL_E2E_DB_VERSION"); release && *release) {
            GTEST_SKIP() << "the scheduler does not depend on the server's release";
        }
    }
    std::vector<StartLine> runTasks(FakeClockProgram& program, size_t count) {
        EXPECT_TRUE(program.waitForRuns(count)) << program.process().output();
        return startLines(program.process().output());
    }
};

// 2025-03-30 00:59:20 UTC: 01:59:20 in Berlin, 40 s before the clocks jump to 03:00.
constexpr int64_t kBeforeSpringForward = 1743296360;
// 2025-10-26 00:29:30 UTC: 02:29:30 CEST, the first time; 02:29:30 CET is an hour later.
constexpr int64_t kInRepeatedHour = 1761438570;

TEST_F(SchedulerClockEndToEnd, TaskInTheHourSkippedInSpringRunsRightAfterTheJump) {
    e2e::TestServer server(dir_.path(), kScenario);
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
    writeTasks(task("three", "03:00", server.port()) + task("gap", "02:30", server.port()));

    FakeClockProgram program(dir_.path(), kBeforeSpringForward, 60, "Europe/Berlin");
    std::vector<StartLine> lines = runTasks(program, 2);
    program.process().stop();
    ASSERT_EQ(lines.size(), 2u) << program.process().output();
    EXPECT_EQ(lines[0].task, "gap");  // its minute came first
    EXPECT_EQ(lines[0].time.substr(0, 5), "03:00");
    EXPECT_EQ(lines[1].task, "three");
    for (const std::string& f : csvFiles(dir_.path() / "out")) {
        EXPECT_EQ(f.find("_20250330_03"), f.find('_')) << f;
    }
}

TEST_F(SchedulerClockEndToEnd, TaskInTheHourRepeatedInAutumnRunsOnce) {
    e2e::TestServer server(dir_.path(), kScenario);
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
    writeTasks(task("twice", "02:30", server.port()) + task("caught", "02:40", server.port()));

    FakeClockProgram program(dir_.path(), kInRepeatedHour, 60, "Europe/Berlin");
    ASSERT_TRUE(program.waitForRuns(1)) << program.process().output();
    // 55 minutes pass at once (a computer that slept): 02:24:30 CET, the
    // second time. The minutes in between are caught up, 02:40 CEST with them.
    program.setInstant(kInRepeatedHour + 3600 - 300);
    ASSERT_TRUE(program.waitForRuns(2)) << program.process().output();
    // Then 02:30 comes again.
    const size_t mark = program.process().output().size();
    ASSERT_TRUE(program.process().readUntil(
        [&](const std::string& out) { return out.find("[02:31:", mark) != std::string::npos; }, 30s))
        << program.process().output();
    program.process().stop();
    std::vector<StartLine> lines = startLines(program.process().output());
    ASSERT_EQ(lines.size(), 2u) << program.process().output();
    EXPECT_EQ(lines[0].task, "twice");
    EXPECT_EQ(lines[0].time.substr(0, 5), "02:30");
    EXPECT_EQ(lines[1].task, "caught");
    EXPECT_EQ(lines[1].time.substr(0, 4), "02:2");
}

TEST_F(SchedulerClockEndToEnd, TaskWhoseMinutePassedDuringAnExportPastMidnightRunsAtOnce) {
    // Every reply of the slow server waits 400 ms, about four fake minutes per export.
    std::string slowScenario = kScenario;
    slowScenario.insert(slowScenario.rfind('}'), R"(, "faults": {"delayMs": 400})");
    e2e::TempDir slowDir;
    e2e::TestServer slow(slowDir.path(), slowScenario);
    e2e::TestServer fast(dir_.path(), kScenario);
    ASSERT_GT(slow.port(), 0);
    ASSERT_GT(fast.port(), 0);
    e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
    writeTasks(task("slow", "23:58", slow.port()) + task("midnight", "00:00", fast.port()) +
               task("late", "23:59", fast.port()));

    FakeClockProgram program(dir_.path(), "2024-03-15 23:57:50", 60);
    std::vector<StartLine> lines = runTasks(program, 3);
    program.process().stop();
    ASSERT_EQ(lines.size(), 3u) << program.process().output();
    EXPECT_EQ(lines[0].task, "slow");
    EXPECT_EQ(lines[1].task, "late");  // 23:59 of the 15th, run after midnight
    EXPECT_EQ(lines[2].task, "midnight");
    EXPECT_LT(lines[1].time, "01:00:00") << "after midnight";
    EXPECT_GE(lines[1].time, "00:00:00");
}

TEST_F(SchedulerClockEndToEnd, ClockSetBackOverMidnightRunsNothingTwice) {
    e2e::TestServer server(dir_.path(), kScenario);
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
    writeTasks(task("late", "23:59", server.port()) + task("early", "00:00", server.port()) +
               task("next", "00:02", server.port()));

    FakeClockProgram program(dir_.path(), "2024-03-15 23:58:40", 60);
    ASSERT_TRUE(program.waitForRuns(2)) << program.process().output();
    program.setTime("2024-03-15 23:58:30");  // back over midnight
    const size_t mark = program.process().output().size();
    ASSERT_TRUE(program.process().readUntil(
        [&](const std::string& out) {
            size_t back = out.find("[23:5", mark);
            return back != std::string::npos && out.find("[00:02:", back) != std::string::npos &&
                   FakeClockProgram::finishedRuns(out) >= 3;
        },
        30s))
        << program.process().output();
    program.process().stop();
    std::vector<StartLine> lines = startLines(program.process().output());
    ASSERT_EQ(lines.size(), 3u) << program.process().output();
    EXPECT_EQ(lines[0].task, "late");
    EXPECT_EQ(lines[1].task, "early");
    EXPECT_EQ(lines[2].task, "next");
}

}  // namespace
