// Writes the input as a task file and reads it back: every line is either a
// task or skipped, never a crash. Then one check of the polling loop over it
// (at 01:00, with a run that does nothing), which reports the lines that can
// never run and picks the due tasks.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/clock.h"
#include "common/console.h"
#include "main/polling_loop.h"
#include "main/task_file.h"

namespace {

class StillClock final : public dw::Clock {
public:
    dw::LocalDateTime localNow() override {
        dw::LocalDateTime t;
        t.year = 2024;
        t.month = 3;
        t.day = 15;
        t.hour = 1;
        return t;
    }
    // The clock never moves: every instant reads as the same local time.
    dw::LocalDateTime localAt(int64_t) override { return localNow(); }
    std::chrono::nanoseconds monotonicNow() override { return {}; }
    void sleepFor(std::chrono::nanoseconds) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/dumpwell-fuzz-tasks-" + std::to_string(getpid()) + ".txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    dw::TaskFileReport report;
    (void)dw::parseTasks(path, {}, &report);

    StillClock clock;
    dw::CapturedConsole console;
    dw::PollingLoop loop(clock, console, [](dw::Task) {}, path);
    loop.runOnce();
    loop.runOnce();
    return 0;
}
