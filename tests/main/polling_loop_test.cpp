#include "main/polling_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/main/fake_clock.h"
#include "tests/main/temp_dir.h"

namespace dw {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::FakeClock;
using testing::TempDir;
using testing::writeFile;

const std::string kListening = " \xE7\x9B\x91\xE5\x90\xAC\xE4\xB8\xAD... ";  // " 监听中... "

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
    EXPECT_EQ(loop_->lastRunDay(), "");

    loop_->runOnce();  // 01:00:15
    EXPECT_EQ(console_.text(), "\r[00:59:45]" + kListening + "<run a>\r[01:00:15]" + kListening);
    EXPECT_EQ(loop_->lastRunDay(), "20240315");
    EXPECT_EQ(clock_->sleeps, (std::vector<std::chrono::nanoseconds>{30s, 30s}));
}

TEST_F(PollingLoopTest, TasksAtTheSameMinuteRunInFileOrderOneAfterAnother) {
    runDuration_ = 5min;
    start(at(1, 0, 0), "first|d|s|01:00|o|f\nother|d|s|01:01|o|f\nsecond|d|s|01:00|o|f\n");
    loop_->runOnce();
    // The second starts when the first has finished; the status line shows the
    // time at which the iteration began, not the time after the runs.
    EXPECT_EQ(runNames(), (Names{"first@20240315_010000", "second@20240315_010500"}));
    EXPECT_EQ(console_.text(), "<run first><run second>\r[01:00:00]" + kListening);

    runUntil(at(1, 0, 0, 1));
    EXPECT_EQ(runs_.size(), 2u) << "nothing more runs that day, not even 01:01";
}

TEST_F(PollingLoopTest, OnlyTheFirstDueMinuteOfEachDateRuns) {
    start(at(0, 30), "one|d|s|01:00|o|f\ntwo|d|s|02:00|o|f\n");
    runUntil(at(3, 0, 0, 2));
    EXPECT_EQ(runNames(), (Names{"one@20240315_010000", "one@20240316_010000",
                                 "one@20240317_010000"}));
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
    loop_->runOnce();  // runs "late" until 00:01:00 the next day
    EXPECT_EQ(loop_->lastRunDay(), "20240315");
    EXPECT_EQ(console_.text(), "<run late>\r[23:59:00]" + kListening);

    loop_->runOnce();  // 00:01:30 on the new date: the task file is read again
    EXPECT_EQ(runNames(), (Names{"late@20240315_235900", "early@20240316_000130"}));
    EXPECT_EQ(loop_->lastRunDay(), "20240316");
}

TEST_F(PollingLoopTest, ExecTimeMatchesOnlyTheExactFiveBytes) {
    start(at(23, 58),
          "short|d|s|1:00|o|f\n"
          "seconds|d|s|01:00:00|o|f\n"
          "midnight|d|s|24:00|o|f\n"
          "fullwidth|d|s|01\xEF\xBC\x9A" "00|o|f\n"
          "padded|d|s|  01:00\t|o|f\n");
    runUntil(at(2, 0, 0, 1));
    EXPECT_EQ(runNames(), (Names{"padded@20240316_010000"}));
}

TEST_F(PollingLoopTest, TaskFileIsReadAgainAtEveryCheckUntilATaskRuns) {
    start(at(0, 59, 0), "");
    std::remove(dir_.file("tasks.txt").c_str());
    loop_->runOnce();  // missing file: no tasks, no message
    EXPECT_EQ(console_.text(), "\r[00:59:00]" + kListening);

    writeTasks("edited|d|s|01:00|o|f\n");
    runUntil(at(1, 1));
    EXPECT_EQ(runNames(), (Names{"edited@20240315_010000"}));

    // Once a task has run, later edits wait for the next date.
    writeTasks("added|d|s|01:02|o|f\nedited|d|s|01:00|o|f\n");
    runUntil(at(1, 5));
    EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(PollingLoopTest, TemplateTaskIsHandedOverWholeAtOneOClock) {
    std::vector<Task> seen;
    clock_ = std::make_unique<FakeClock>(at(1, 0, 20));
    writeTasks(
        "# \xE4\xBB\xBB\xE5\x8A\xA1\xE5\x90\x8D | DSN | SQL | HH:MM | out | zip\n"
        "\xE6\xAF\x8F\xE6\x97\xA5\xE6\x8A\xA5\xE8\xA1\xA8 | oracle://user:pass@127.0.0.1:1521/orcl"
        " | query.sql | 01:00 | ./exports | true\n");
    PollingLoop loop(*clock_, console_, [&](Task task) { seen.push_back(std::move(task)); },
                     dir_.file("tasks.txt"));
    loop.runOnce();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Name, "\xE6\xAF\x8F\xE6\x97\xA5\xE6\x8A\xA5\xE8\xA1\xA8");
    EXPECT_EQ(seen[0].DSN, "oracle://user:pass@127.0.0.1:1521/orcl");
    EXPECT_EQ(seen[0].SQLFile, "query.sql");
    EXPECT_EQ(seen[0].ExecTime, "01:00");
    EXPECT_EQ(seen[0].OutDir, "./exports");
    EXPECT_TRUE(seen[0].NeedZip);
}

}  // namespace
}  // namespace dw
