// The scheduler: about every 30 seconds, runs the tasks due at the current minute,
// at most one set of tasks per local date.
#pragma once

#include <chrono>
#include <functional>
#include <string>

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

    // One iteration: read the local time once; unless a task already ran on this
    // date, read the task file and run every task due at this minute in file
    // order; print the status line with the iteration's time; sleep.
    void runOnce();

    [[noreturn]] void runForever();

    // The local date (YYYYMMDD) of the iteration in which a task last ran; empty
    // until one has run.
    const std::string& lastRunDay() const { return lastRunDay_; }

private:
    Clock& clock_;
    Console& console_;
    TaskRunner runTask_;
    std::string taskFilePath_;
    std::string lastRunDay_;
};

}  // namespace dw
