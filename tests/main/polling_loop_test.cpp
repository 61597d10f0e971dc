#include "main/polling_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace dw {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::FakeClock;
using testing::TempDir;
using testing::writeFile;

const std::string kListening = " 监听中... ";

struct RecordedRun {
    std::string name;
    std::string startedAt;  // local YYYYMMDD_HHMMSS when the runner was called
};

// A loop over a task file in a temp directory, with a fake clock and a runner
// that records each run and may take a while.
class PollingLoopTest : public ::testing::Test {
protected:
    void start(FakeClock::Instant when, const std::string& tasks) {
        clock_ = std::make_unique<FakeClock>(when);
        writeTasks(tasks);
        loop_ = std::make_unique<PollingLoop>(
            *clock_, console_,
            [this](Task task) {
                LocalDateTime now = clock_->localNow();
                runs_.push_back({task.Name, compactDateTime(now)});
                console_.write("<run " + task.Name + ">");
                clock_->advance(runDuration_);
            },
            dir_.file("tasks.txt"));
    }
    void writeTasks(const std::string& tasks) { writeFile(dir_.file("tasks.txt"), tasks); }

    // Iterates until the clock has reached `until`.
    void runUntil(FakeClock::Instant until) {
        while (clock_->now() < until) loop_->runOnce();
    }

    std::vector<std::string> runNames() const {
        std::vector<std::string> names;
        for (const RecordedRun& r : runs_) names.push_back(r.name + "@" + r.startedAt);
        return names;
    }

    TempDir dir_;
    CapturedConsole console_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<PollingLoop> loop_;
    std::vector<RecordedRun> runs_;
    std::chrono::seconds runDuration_{0};
};

using Names = std::vector<std::string>;

TEST_F(PollingLoopTest, FirstCheckIsImmediateAndEachIterationPrintsStatusThenSleeps) {
    start(at(0, 59, 45), "a|d|s|01:00|o|true\n");
    loop_->runOnce();
    EXPECT_EQ(console_.text(), "\r[00:59:45]" + kListening);
    EXPECT_TRUE(runs_.empty());
    const Task a{"a", "d", "s", "01:00", "o", true};
    EXPECT_FALSE(loop_->hasRun(a, "20240315"));

    loop_->runOnce();  // 01:00:15
    EXPECT_EQ(console_.text(), "\r[00:59:45]" + kListening + "<run a>\r[01:00:15]" + kListening);
    EXPECT_TRUE(loop_->hasRun(a, "20240315"));
    EXPECT_EQ(clock_->sleeps, (std::vector<std::chrono::nanoseconds>{30s, 30s}));
}

TEST_F(PollingLoopTest, TasksAtTheSameMinuteRunInFileOrderOneAfterAnother) {
    runDuration_ = 5min;
    start(at(1, 0, 0), "first|d|s|01:00|o|f\nother|d|s|01:01|o|f\nsecond|d|s|01:00|o|f\n");
    loop_->runOnce();
    // The second starts when the first has finished; the status line shows the
    // time at which the iteration began, not the time after the runs.
    // "other" was due at 01:01, while "first" ran: it starts as soon as the
    // second is done, before the status line.
    EXPECT_EQ(runNames(), (Names{"first@20240315_010000", "second@20240315_010500",
                                 "other@20240315_011000"}));
    EXPECT_EQ(console_.text(), "<run first><run second><run other>\r[01:00:00]" + kListening);

    runUntil(at(1, 0, 0, 1));
    EXPECT_EQ(runs_.size(), 3u) << "each task once a day";
}

TEST_F(PollingLoopTest, EveryTaskRunsOnceADayAtItsTime) {
    start(at(10, 0), "one|d|s|10:20|o|f\ntwo|d|s|10:21|o|f\nlate|d|s|23:59|o|f\n");
    runUntil(at(10, 30, 0, 2));
    EXPECT_EQ(runNames(), (Names{"one@20240315_102000", "two@20240315_102100",
                                 "late@20240315_235900", "one@20240316_102000",
                                 "two@20240316_102100", "late@20240316_235900",
                                 "one@20240317_102000", "two@20240317_102100"}));
}

TEST_F(PollingLoopTest, TaskDueDuringASlowExportStartsRightAfterIt) {
    runDuration_ = 3min;
    start(at(10, 19, 50), "slow|d|s|10:20|o|f\nnext|d|s|10:21|o|f\nlater|d|s|10:30|o|f\n");
    runUntil(at(10, 40));
    // "next" starts when "slow" ends (10:23:20); "later" is due after that and
    // runs at its own time. The status line still shows the iteration's time.
    EXPECT_EQ(runNames(), (Names{"slow@20240315_102020", "next@20240315_102320",
                                 "later@20240315_103020"}));
    EXPECT_NE(console_.text().find("<run slow><run next>\r[10:20:20]" + kListening), std::string::npos)
        << console_.text();
}

TEST_F(PollingLoopTest, TasksPassedDuringAnExportAcrossMidnightRunAtOnceForTheirOwnDates) {
    runDuration_ = 3min;
    start(at(23, 58), "late|d|s|23:58|o|f\nnew|d|s|00:00|o|f\npassed|d|s|23:59|o|f\n");
    loop_->runOnce();
    // 23:59 passed on the earlier date and 00:00 on the new one: both run as
    // soon as the loop is free, in time order, each for its own date.
    EXPECT_EQ(runNames(), (Names{"late@20240315_235800", "passed@20240316_000100",
                                 "new@20240316_000400"}));
    EXPECT_TRUE(loop_->hasRun({"passed", "d", "s", "23:59", "o", false}, "20240315"));
    EXPECT_TRUE(loop_->hasRun({"new", "d", "s", "00:00", "o", false}, "20240316"));
    runUntil(at(0, 30, 0, 1));
    EXPECT_EQ(runs_.size(), 3u);
}

TEST_F(PollingLoopTest, IdenticalLinesAreSeparateTasks) {
    start(at(1, 0), "same|d|s|01:00|o|f\nsame|d|s|01:00|o|f\n");
    runUntil(at(1, 5));
    EXPECT_EQ(runNames(), (Names{"same@20240315_010000", "same@20240315_010000"}));
}

TEST_F(PollingLoopTest, EditingTheFileKeepsTheMarkersOfUnchangedTasks) {
    start(at(1, 0), "keep|d|s|01:00|o|f\nmove|d|s|01:00|o|f\n");
    loop_->runOnce();
    ASSERT_EQ(runs_.size(), 2u);
    // A new line in front and a new time for "move": "keep" has run today and
    // stays done; the edited task is a new one and runs at its new time.
    writeTasks("added|d|s|01:00|o|f\nkeep|d|s|01:00|o|f\nmove|d|s|01:01|o|f\n");
    runUntil(at(1, 5));
    EXPECT_EQ(runNames(), (Names{"keep@20240315_010000", "move@20240315_010000",
                                 "added@20240315_010030", "move@20240315_010100"}));
}

TEST_F(PollingLoopTest, NoCatchingUpAfterStart) {
    start(at(1, 1), "one|d|s|01:00|o|f\ntwo|d|s|02:00|o|f\n");
    runUntil(at(1, 30, 0, 1));
    // Started after 01:00, so the 02:00 task runs on the first day, 01:00 later on.
    EXPECT_EQ(runNames(), (Names{"two@20240315_020000", "one@20240316_010000"}));
}

TEST_F(PollingLoopTest, RunAcrossMidnightMarksTheEarlierDate) {
    runDuration_ = 2min;
    start(at(23, 59), "late|d|s|23:59|o|f\nearly|d|s|00:01|o|f\n");
    loop_->runOnce();  // runs "late" until 00:01:00 the next day, then "early" at once
    EXPECT_TRUE(loop_->hasRun({"late", "d", "s", "23:59", "o", false}, "20240315"));
    EXPECT_EQ(console_.text(), "<run late><run early>\r[23:59:00]" + kListening);
    EXPECT_EQ(runNames(), (Names{"late@20240315_235900", "early@20240316_000100"}));
    EXPECT_TRUE(loop_->hasRun({"early", "d", "s", "00:01", "o", false}, "20240316"));

    runUntil(at(0, 5, 0, 2));  // both again on the next date, in the same way
    EXPECT_EQ(runNames().back(), "early@20240317_000100");
    EXPECT_EQ(runs_.size(), 4u);
}

TEST_F(PollingLoopTest, ExecTimeMatchesOnlyTheExactFiveBytes) {
    start(at(23, 58),
          "short|d|s|1:00|o|f\n"
          "seconds|d|s|01:00:00|o|f\n"
          "midnight|d|s|24:00|o|f\n"
          "fullwidth|d|s|01：00|o|f\n"
          "padded|d|s|  01:00\t|o|f\n");
    runUntil(at(2, 0, 0, 1));
    EXPECT_EQ(runNames(), (Names{"padded@20240316_010000"}));
}

TEST_F(PollingLoopTest, TaskFileIsReadAgainAtEveryCheck) {
    start(at(0, 59, 0), "");
    std::remove(dir_.file("tasks.txt").c_str());
    loop_->runOnce();  // missing file: no tasks, no message
    EXPECT_EQ(console_.text(), "\r[00:59:00]" + kListening);

    writeTasks("edited|d|s|01:00|o|f\n");
    runUntil(at(1, 1));
    EXPECT_EQ(runNames(), (Names{"edited@20240315_010000"}));

    // Edits after a task has run take effect at once as well.
    writeTasks("added|d|s|01:02|o|f\nedited|d|s|01:00|o|f\n");
    runUntil(at(1, 5));
    EXPECT_EQ(runNames(), (Names{"edited@20240315_010000", "added@20240315_010200"}));
}

TEST_F(PollingLoopTest, TemplateTaskIsHandedOverWholeAtOneOClock) {
    std::vector<Task> seen;
    clock_ = std::make_unique<FakeClock>(at(1, 0, 20));
    writeTasks(
        "# 任务名 | DSN | SQL | HH:MM | out | zip\n"
        "每日报表 | oracle://user:pass@127.0.0.1:1521/orcl"
        " | query.sql | 01:00 | ./exports | true\n");
    PollingLoop loop(*clock_, console_, [&](Task task) { seen.push_back(std::move(task)); },
                     dir_.file("tasks.txt"));
    loop.runOnce();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Name, "每日报表");
    EXPECT_EQ(seen[0].DSN, "oracle://user:pass@127.0.0.1:1521/orcl");
    EXPECT_EQ(seen[0].SQLFile, "query.sql");
    EXPECT_EQ(seen[0].ExecTime, "01:00");
    EXPECT_EQ(seen[0].OutDir, "./exports");
    EXPECT_TRUE(seen[0].NeedZip);
}

// The clock moves on its own between checks: a step of the wall clock, by
// hand or by a computer that slept (no monotonic time passes), or a pause of
// the process (both move).
struct ClockStep {
    FakeClock::Instant when;  // applied at the first check at or after this instant
    std::chrono::nanoseconds by;
    bool paused = false;  // the monotonic time moves as well
};

struct GapScenario {
    const char* what;
    const char* zone;  // nullptr: local time is UTC
    FakeClock::Instant start;
    std::string tasks;
    std::vector<ClockStep> steps;
    FakeClock::Instant until;
    Names expected;
    std::chrono::seconds runDuration{0};
};

TEST_F(PollingLoopTest, MinutesPassedBetweenChecksAreCaughtUpOnTheirOwnDates) {
    using testing::utc;
    const GapScenario scenarios[] = {
        {"spring forward: the skipped hour's task runs right after the jump",
         "Europe/Berlin", utc(2025, 3, 30, 0, 58),  // 01:58 CET
         "gap|d|s|02:30|o|f\nthree|d|s|03:00|o|f\nbefore|d|s|01:59|o|f\n", {},
         utc(2025, 3, 30, 1, 5),
         {"before@20250330_015900", "gap@20250330_030000", "three@20250330_030000"}},
        {"fall back: the repeated hour's task runs once",
         "Europe/Berlin", utc(2025, 10, 26, 0, 29),  // 02:29 CEST
         "twice|d|s|02:30|o|f\nend|d|s|03:00|o|f\n", {},
         utc(2025, 10, 26, 2, 5),  // 03:05 CET
         {"twice@20251026_023000", "end@20251026_030000"}},
        {"slept across the spring-forward jump: time order, not file order",
         "Europe/Berlin", utc(2025, 3, 30, 0, 30),  // 01:30 CET
         "b|d|s|03:15|o|f\na|d|s|02:30|o|f\nc|d|s|01:45|o|f\nlater|d|s|03:45|o|f\n",
         {{utc(2025, 3, 30, 0, 31), std::chrono::hours(1)}},  // wakes at 03:31 CEST
         utc(2025, 3, 30, 2, 0),
         {"c@20250330_033100", "a@20250330_033100", "b@20250330_033100",
          "later@20250330_034500"}},
        {"the computer slept two hours", nullptr, at(10, 0),
         "a|d|s|10:30|o|f\nb|d|s|11:00|o|f\nc|d|s|13:00|o|f\n", {{at(10, 10), 2h}}, at(13, 5),
         {"a@20240315_121000", "b@20240315_121000", "c@20240315_130000"}},
        {"the process was paused an hour", nullptr, at(10, 0), "a|d|s|10:30|o|f\n",
         {{at(10, 10), 1h, true}}, at(11, 30), {"a@20240315_111000"}},
        {"slept across midnight: each task for the date its minute belonged to", nullptr,
         at(23, 50), "x|d|s|23:58|o|f\ny|d|s|00:10|o|f\n", {{at(23, 55), 20min}},
         at(0, 1, 0, 2),
         {"x@20240316_001500", "y@20240316_001500", "x@20240316_235800"}},
        {"a gap of more than three hours is not caught up", nullptr, at(10, 0),
         "a|d|s|10:30|o|f\nc|d|s|16:00|o|f\n", {{at(10, 10), 5h}}, at(16, 5),
         {"c@20240315_160000"}},
        {"a clock set forward a day runs the new date's tasks only", nullptr, at(10, 0),
         "a|d|s|10:05|o|f\n", {{at(10, 1), 24h}}, at(10, 10, 0, 1), {"a@20240316_100500"}},
        {"a clock set back across midnight runs nothing twice", nullptr, at(23, 58),
         "late|d|s|23:59|o|f\nearly|d|s|00:00|o|f\nnext|d|s|00:03|o|f\n",
         {{at(0, 2, 0, 1), -5min}}, at(0, 5, 0, 1),
         {"late@20240315_235900", "early@20240316_000000", "next@20240316_000300"}},
        {"a clock set back two days runs nothing twice", nullptr, at(10, 0),
         "a|d|s|10:05|o|f\n", {{at(10, 10, 0, 2), -48h}}, at(10, 10, 0, 3),
         {"a@20240315_100500", "a@20240316_100500", "a@20240317_100500", "a@20240318_100500"}},
        {"an export of four hours: the minutes it took are caught up", nullptr, at(10, 0),
         "long|d|s|10:00|o|f\nmid|d|s|12:00|o|f\n", {}, at(14, 5),
         {"long@20240315_100000", "mid@20240315_140000"}, std::chrono::hours(4)},
    };
    for (const GapScenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        runs_.clear();
        runDuration_ = s.runDuration;
        start(s.start, s.tasks);
        if (s.zone) {
            const platform::ZoneRules* zone = platform::findZone(s.zone);
            ASSERT_NE(zone, nullptr);
            clock_->setZone(zone);
        }
        size_t next = 0;
        while (clock_->now() < s.until) {
            if (next < s.steps.size() && clock_->now() >= s.steps[next].when) {
                if (s.steps[next].paused) clock_->advance(s.steps[next].by);
                else clock_->jump(s.steps[next].by);
                ++next;
            }
            loop_->runOnce();
        }
        EXPECT_EQ(runNames(), s.expected);
    }
}

struct ProblemCase {
    const char* what;
    std::string content;
    std::string expected;  // printed by the first check
};

std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

TEST_F(PollingLoopTest, LinesThatCanNeverRunAreNamedWithTheirLineNumber) {
    std::string manyBad;
    for (int i = 0; i < 23; ++i) manyBad += "bad line\n";
    std::string manyExpected;
    for (int i = 1; i <= 20; ++i) {
        manyExpected += "[Warn] tasks.txt 第 " + std::to_string(i) +
                        " 行: 只有 1 个字段（需要 6 个，以 \"|\" 分隔），该行被忽略\n";
    }
    const ProblemCase cases[] = {
        {"byte-order mark before a task", "\xEF\xBB\xBF" "a|d|s|01:00|o|f\n",
         "[Warn] tasks.txt 第 1 行: 文件以字节顺序标记 (BOM) 开头，请另存为不带 BOM 的 UTF-8\n"},
        {"byte-order mark turns the template's comment into a task",
         "\xEF\xBB\xBF# 任务名 | 数据库DSN | SQL文件路径 | 执行时间(HH:MM) | 输出目录 | 压缩(true/false)\n",
         "[Warn] tasks.txt 第 1 行: 文件以字节顺序标记 (BOM) 开头，请另存为不带 BOM 的 UTF-8\n"
         "[Warn] tasks.txt 第 1 行: 执行时间不是有效的 HH:MM（00:00 至 23:59），该任务不会执行\n"},
        {"UTF-16 with its mark: one message for the file", utf16le("a|d|s|01:00|o|f\nb|d|s|02:00|o|f\n"),
         "[Warn] tasks.txt 第 1 行: 文件为 UTF-16 编码，其中的任务都不会执行，请另存为 UTF-8\n"},
        {"UTF-16 without a mark", utf16le("a|d|s|01:00|o|f\n").substr(2),
         "[Warn] tasks.txt 第 1 行: 文件为 UTF-16 编码，其中的任务都不会执行，请另存为 UTF-8\n"},
        {"five fields", "# c\n\na|d|s|01:00|o\n",
         "[Warn] tasks.txt 第 3 行: 只有 5 个字段（需要 6 个，以 \"|\" 分隔），该行被忽略\n"},
        {"times that never match", "a|d|s|1:00|o|f\nb|d|s|24:00|o|f\nc|d|s|01:60|o|f\nd|d|s|01:00:00|o|f\n",
         "[Warn] tasks.txt 第 1 行: 执行时间不是有效的 HH:MM（00:00 至 23:59），该任务不会执行\n"
         "[Warn] tasks.txt 第 2 行: 执行时间不是有效的 HH:MM（00:00 至 23:59），该任务不会执行\n"
         "[Warn] tasks.txt 第 3 行: 执行时间不是有效的 HH:MM（00:00 至 23:59），该任务不会执行\n"
         "[Warn] tasks.txt 第 4 行: 执行时间不是有效的 HH:MM（00:00 至 23:59），该任务不会执行\n"},
        {"a bar in the password shifts the fields",
         "t | oracle://scott:ti|ger@db/orcl | q.sql | 01:00 | out | false\n",
         "[Warn] tasks.txt 第 1 行: 有 7 个字段，执行时间不是有效的 HH:MM；值中的 \"|\"（例如密码中的）会拆分字段，该任务不会执行\n"},
        {"an over-long line ends the reading", "a|d|s|01:00|o|f\n" + std::string(65536, 'x') + "\nb|d|s|01:00|o|f\n",
         "[Warn] tasks.txt 第 2 行: 超过 65535 字节，该行及其后的任务都未读取\n"},
        {"only the first twenty are listed", manyBad,
         manyExpected + "[Warn] tasks.txt: 另有 3 个问题未列出\n"},
        {"valid lines, comments and extra empty fields say nothing",
         "# x\n\n  a | d | s | 23:59 | o | true |\nb|d|s|00:00|o|f|x\n", ""},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        console_.clear();
        start(at(12, 0), c.content);
        loop_->runOnce();
        EXPECT_EQ(console_.text(), c.expected + "\r[12:00:00]" + kListening);
    }
}

TEST_F(PollingLoopTest, ProblemsArePrintedOnceAndAgainOnlyAfterTheFileChanges) {
    const std::string bad = "[Warn] tasks.txt 第 2 行: 执行时间不是有效的 HH:MM（00:00 至 23:59），该任务不会执行\n";
    const std::string status = kListening;
    start(at(12, 0), "a|d|s|12:05|o|f\nb|d|s|12.05|o|f\n");
    loop_->runOnce();
    loop_->runOnce();
    writeTasks("a|d|s|12:05|o|f\nb|d|s|12.05|o|f\n");  // written again, same content
    loop_->runOnce();
    EXPECT_EQ(console_.text(), bad + "\r[12:00:00]" + status + "\r[12:00:30]" + status +
                                   "\r[12:01:00]" + status);

    console_.clear();
    writeTasks("a|d|s|12:05|o|f\nb|d|s|12.05|o|f\nc|d|s|12:06|o|f\n");  // changed: said again
    loop_->runOnce();
    loop_->runOnce();
    EXPECT_EQ(console_.text(), "\n" + bad + "\r[12:01:30]" + status + "\r[12:02:00]" + status);

    console_.clear();
    std::remove(dir_.file("tasks.txt").c_str());  // gone and back: said again
    loop_->runOnce();
    writeTasks("a|d|s|12:05|o|f\nb|d|s|12.05|o|f\nc|d|s|12:06|o|f\n");
    loop_->runOnce();
    EXPECT_EQ(console_.text(), "\r[12:02:30]" + status + "\n" + bad + "\r[12:03:00]" + status);

    console_.clear();
    writeTasks("a|d|s|12:05|o|f\nb|d|s|12:05|o|f\n");  // fixed: nothing to say
    runUntil(at(12, 6));
    EXPECT_EQ(runNames(), (Names{"a@20240315_120500", "b@20240315_120500"}));
    EXPECT_EQ(console_.text().find("[Warn]"), std::string::npos) << console_.text();
}

}  // namespace
}  // namespace dw
