#include "main/polling_loop.h"

#include <cstdio>
#include <utility>

#include "common/console_texts.h"

namespace dw {

PollingLoop::PollingLoop(Clock& clock, Console& console, TaskRunner runTask,
                         std::string taskFilePath)
    : clock_(clock),
      console_(console),
      runTask_(std::move(runTask)),
      taskFilePath_(std::move(taskFilePath)) {}

void PollingLoop::runOnce() {
    // One reading, so that the minute, the date and the status line agree.
    const LocalDateTime now = clock_.localNow();
    const std::string currTime = hoursMinutes(now);
    const std::string currDay = compactDate(now);

    if (lastRunDay_ != currDay) {
        // Only the due tasks are kept, so a huge task file never fills memory.
        auto due = parseTasks(taskFilePath_,
                              [&](const Task& task) { return task.ExecTime == currTime; });
        for (const Task& task : due) {
            runTask_(task);
            lastRunDay_ = currDay;  // the date of this iteration, not of the run's end
        }
    }

    char status[128];
    std::snprintf(status, sizeof status, texts::kListening, hoursMinutesSeconds(now).c_str());
    console_.write(status);
    clock_.sleepFor(kPollInterval);
}

void PollingLoop::runForever() {
    for (;;) runOnce();
}

}  // namespace dw
