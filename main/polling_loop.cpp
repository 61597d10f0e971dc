#include "main/polling_loop.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "common/console_texts.h"

namespace dw {
namespace {

uint64_t fnv1a(uint64_t digest, std::string_view bytes) {
    for (unsigned char c : bytes) digest = (digest ^ c) * 0x100000001B3ULL;
    // A separator that no field can contain in the same place, so fields do not run together.
    return (digest ^ 0x1FF) * 0x100000001B3ULL;
}

// The identity of a task: all its fields, and which of identical lines it is,
// so that editing one task gives it a new identity and leaves the others alone.
uint64_t taskIdentity(const Task& task, size_t duplicate) {
    uint64_t digest = 0xCBF29CE484222325ULL;
    for (const std::string* field :
         {&task.Name, &task.DSN, &task.SQLFile, &task.ExecTime, &task.OutDir}) {
        digest = fnv1a(digest, *field);
    }
    digest = fnv1a(digest, task.NeedZip ? "1" : "0");
    return fnv1a(digest, std::to_string(duplicate));
}

// Minutes since midnight of a valid ExecTime.
int minuteOfDay(const std::string& execTime) {
    return ((execTime[0] - '0') * 10 + (execTime[1] - '0')) * 60 + (execTime[3] - '0') * 10 +
           (execTime[4] - '0');
}

int minuteOfDay(const LocalDateTime& t) { return t.hour * 60 + t.minute; }

std::string format(const char* text, size_t a, size_t b = 0) {
    char line[512];
    std::snprintf(line, sizeof line, text, a, b);
    return line;
}

}  // namespace

PollingLoop::PollingLoop(Clock& clock, Console& console, TaskRunner runTask,
                         std::string taskFilePath)
    : clock_(clock),
      console_(console),
      runTask_(std::move(runTask)),
      taskFilePath_(std::move(taskFilePath)) {}

bool PollingLoop::hasRun(const Task& task, const std::string& day, size_t duplicate) const {
    auto it = lastRunDays_.find(taskIdentity(task, duplicate));
    return it != lastRunDays_.end() && it->second == day;
}

void PollingLoop::runOnce() {
    // One reading, so that the minute, the date and the status line agree.
    const LocalDateTime now = clock_.localNow();
    const std::string currDay = compactDate(now);
    std::erase_if(lastRunDays_, [&](const auto& entry) { return entry.second != currDay; });

    std::string day = currDay;
    int first = minuteOfDay(now);
    int last = first;
    while (runDue(day, first, last) > 0) {
        // The exports took time: the minutes that passed meanwhile on the date
        // the loop is free again are looked at now, so no task due in them is lost.
        const LocalDateTime after = clock_.localNow();
        const std::string afterDay = compactDate(after);
        if (afterDay < day) break;  // the clock was set back
        if (afterDay == day) {
            if (minuteOfDay(after) <= last) break;
            first = last + 1;
        } else {
            day = afterDay;  // the minutes of the earlier date are over
            first = 0;
        }
        last = minuteOfDay(after);
    }

    char status[128];
    std::snprintf(status, sizeof status, texts::kListening, hoursMinutesSeconds(now).c_str());
    console_.write(status);
    statusShown_ = true;
    clock_.sleepFor(kPollInterval);
}

size_t PollingLoop::runDue(const std::string& day, int firstMinute, int lastMinute) {
    // Only the due tasks are kept, so a huge task file never fills memory.
    std::unordered_map<uint64_t, size_t> seen;  // identities of due tasks, to tell duplicates apart
    std::vector<std::pair<Task, uint64_t>> due;
    TaskFileReport report;
    parseTasks(
        taskFilePath_,
        [&](const Task& task) {
            if (!isValidExecTime(task.ExecTime)) return false;
            int minute = minuteOfDay(task.ExecTime);
            if (minute < firstMinute || minute > lastMinute) return false;
            uint64_t identity = taskIdentity(task, seen[taskIdentity(task, 0)]++);
            auto it = lastRunDays_.find(identity);
            if (it == lastRunDays_.end() || it->second != day) due.emplace_back(task, identity);
            return false;
        },
        &report);
    reportProblems(report);
    for (auto& [task, identity] : due) {
        runTask_(task);
        lastRunDays_[identity] = day;  // the date the task was due on, not that of the run's end
    }
    return due.size();
}

void PollingLoop::reportProblems(const TaskFileReport& report) {
    std::pair<bool, uint64_t> content{report.opened, report.contentDigest};
    if (reportedContent_ == content) return;
    reportedContent_ = content;
    if (report.problems.empty()) return;

    std::string text = statusShown_ ? "\n" : "";  // below the status line
    for (const TaskLineProblem& p : report.problems) {
        switch (p.kind) {
            case TaskLineProblemKind::ByteOrderMark:
                text += format(texts::kTaskLineByteOrderMark, p.line);
                break;
            case TaskLineProblemKind::Utf16: text += format(texts::kTaskLineUtf16, p.line); break;
            case TaskLineProblemKind::TooFewFields:
                text += format(texts::kTaskLineTooFewFields, p.line, p.fieldCount);
                break;
            case TaskLineProblemKind::BadExecTime:
                text += format(texts::kTaskLineBadExecTime, p.line);
                break;
            case TaskLineProblemKind::ShiftedFields:
                text += format(texts::kTaskLineShiftedFields, p.line, p.fieldCount);
                break;
            case TaskLineProblemKind::LineTooLong:
                text += format(texts::kTaskLineTooLong, p.line);
                break;
        }
    }
    if (report.problemCount > report.problems.size()) {
        text += format(texts::kTaskLineMoreProblems, report.problemCount - report.problems.size());
    }
    console_.write(text);
}

void PollingLoop::runForever() {
    for (;;) runOnce();
}

}  // namespace dw
