// The scheduler: about every 30 seconds, runs each task due at the current
// minute, once per local date and task.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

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
    // file order, every task due at this minute that has not run on this date;
    // then, while exports took time, run the tasks whose minute passed meanwhile
    // on the same date; print the status line with the iteration's time; sleep.
    void runOnce();

    [[noreturn]] void runForever();

    // True when `task` (the n-th of identical lines, from 0) has run on `day`
    // (YYYYMMDD).
    bool hasRun(const Task& task, const std::string& day, size_t duplicate = 0) const;

private:
    // Runs the tasks whose ExecTime lies in [firstMinute, lastMinute] (minutes
    // of the day) and that have not run on `day`. Returns how many ran.
    size_t runDue(const std::string& day, int firstMinute, int lastMinute);
    // Prints the problems of a reading when the file differs from the last one.
    void reportProblems(const TaskFileReport& report);

    Clock& clock_;
    Console& console_;
    TaskRunner runTask_;
    std::string taskFilePath_;
    // Per task identity (a digest of its fields and its place among identical
    // lines): the local date on which it last ran. In memory only; entries of
    // earlier dates are dropped.
    std::unordered_map<uint64_t, std::string> lastRunDays_;
    // The task file as last reported on: whether it opened and its digest.
    std::optional<std::pair<bool, uint64_t>> reportedContent_;
    bool statusShown_ = false;
};

}  // namespace dw
