// The scheduler: about every 30 seconds, runs each task whose minute has come
// since the last check, once per local date and task. What a check looks at
// after a gap, a daylight-saving change or a clock set by hand is decided in
// one place, minutesToLookAt in polling_loop.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "common/task.h"
#include "main/task_file.h"

namespace dw {

// Runs one task to its end. The loop never learns whether it succeeded.
using TaskRunner = std::function<void(Task)>;

inline constexpr std::chrono::seconds kPollInterval{30};

class PollingLoop {
public:
    PollingLoop(Clock& clock, Console& console, TaskRunner runTask,
                std::string taskFilePath = kTaskFileName);

    // One iteration: read the local time once; read the task file and run, in
    // time order then file order, every task whose minute passed since the last
    // reading of the clock (or, at the first check, is this minute) and that
    // has not run for that minute's date; then, while exports took time, the
    // same for the minutes that passed meanwhile; print the status line with
    // the iteration's time; sleep.
    void runOnce();

    [[noreturn]] void runForever();

    // True when `task` (the n-th of identical lines, from 0) has run on `day`
    // (YYYYMMDD).
    bool hasRun(const Task& task, const std::string& day, size_t duplicate = 0) const;

    // A minute of local wall-clock time: the date (days since 1970-01-01) and
    // the minute of that day.
    struct LocalMinute {
        int64_t day = 0;
        int minute = 0;
        bool operator==(const LocalMinute&) const = default;
    };

private:
    // Runs, in the order of `minutes` then in file order, the tasks whose
    // ExecTime is one of `minutes` and that have not run for its date. Adds the
    // monotonic time the runs took to `busy`. Returns how many ran.
    size_t runDue(const std::vector<LocalMinute>& minutes, std::chrono::nanoseconds& busy);
    // Forgets run dates far from `today`.
    void forgetOldRuns(int64_t today);
    // Prints the problems of a reading when the file differs from the last one.
    void reportProblems(const TaskFileReport& report);

    Clock& clock_;
    Console& console_;
    TaskRunner runTask_;
    std::string taskFilePath_;
    // Per task identity (a digest of its fields and its place among identical
    // lines): the local dates (days since 1970) it has run for. In memory only;
    // dates more than a week from the current one are dropped.
    std::unordered_map<uint64_t, std::vector<int64_t>> runDays_;
    // The UTC instant (seconds) of the last reading of the clock; none before
    // the first check.
    std::optional<int64_t> lastReading_;
    // The task file as last reported on: whether it opened and its digest.
    std::optional<std::pair<bool, uint64_t>> reportedContent_;
    bool statusShown_ = false;
};

}  // namespace dw
