#include "main/polling_loop.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_set>
#include <string_view>
#include <utility>

#include "common/console_texts.h"
#include "common/fnv1a.h"
#include "common/text_format.h"

namespace dw {
namespace {

// One field into a task's digest, then a separator no field can contain (0x1FF
// is no byte), so fields do not run together.
uint64_t addField(uint64_t digest, std::string_view field) {
    return (fnv1a(digest, field) ^ 0x1FF) * kFnv1aPrime;
}

// The identity of a task: all its fields, and which of identical lines it is,
// so that editing one task gives it a new identity and leaves the others alone.
uint64_t taskIdentity(const Task& task, size_t duplicate) {
    uint64_t digest = kFnv1aBasis;
    for (const std::string* field :
         {&task.Name, &task.DSN, &task.SQLFile, &task.ExecTime, &task.OutDir}) {
        digest = addField(digest, *field);
    }
    digest = addField(digest, task.NeedZip ? "1" : "0");
    return addField(digest, std::to_string(duplicate));
}



using LocalMinute = PollingLoop::LocalMinute;

constexpr int kMinutesPerDay = 24 * 60;
// Gaps up to this long are caught up, as cron does.
constexpr std::chrono::hours kCatchUpLimit{3};
// Run dates further than this from the current date are forgotten.
constexpr int64_t kRememberedDays = 7;

// Minutes of local wall-clock time counted from 1970-01-01 00:00 of that clock.
int64_t wallMinute(const LocalDateTime& t) {
    return localDayNumber(t) * kMinutesPerDay + t.hour * 60 + t.minute;
}

LocalMinute localMinute(int64_t wall) {
    int64_t day = wall / kMinutesPerDay;
    if (wall % kMinutesPerDay < 0) --day;
    return {day, static_cast<int>(wall - day * kMinutesPerDay)};
}

std::string compactDate(int64_t day) {
    using namespace std::chrono;
    const year_month_day date{sys_days(days(day))};
    LocalDateTime t;
    t.year = static_cast<int>(date.year());
    t.month = static_cast<int>(static_cast<unsigned>(date.month()));
    t.day = static_cast<int>(static_cast<unsigned>(date.day()));
    return dw::compactDate(t);
}

// THE SCHEDULING RULES: which minutes of local time a check looks at. A task
// runs when its ExecTime is one of them and it has not yet run for that
// minute's date; one such run per task and date.
//
// - A check looks at every minute that began after the previous reading of
//   the clock, and at the current minute (so a task written into the file
//   during its minute still runs), each on the date it belonged to, in the
//   order they passed. So a minute that passed while an export ran, while
//   the computer slept or while the process was paused is not lost, and a
//   23:59 task whose minute passed during an export that ran past midnight
//   runs at once, as the earlier date's run.
// - Minutes are found by stepping through the instants (UTC) a minute apart
//   and reading the local time of each, not by counting wall-clock minutes:
//   - spring forward: the wall-clock minutes the jump skips (02:00 to 02:59 in
//     Europe/Berlin on the last Sunday of March) count as passed at the jump,
//     so a 02:30 task runs right after it, as cron does;
//   - fall back: the repeated hour's minutes come again, and the once per
//     date rule keeps a 02:30 task from running a second time.
// - The first check looks at its own minute only: times before the program
//   started are not caught up.
// - A gap longer than three hours plus the time spent running tasks (on the
//   monotonic clock: an export's own minutes are always caught up) is not
//   caught up: the clock was set forward, a day say. That check looks at its
//   own minute only, as at a start.
// - A clock set back (now not after the previous reading): the check looks at
//   its own minute only. A task never runs twice for one date while that date
//   is remembered (a week either side of the current date), so a clock set
//   back across midnight does not run the 23:59 task again.
std::vector<LocalMinute> minutesToLookAt(Clock& clock, std::optional<int64_t> previous,
                                         const LocalDateTime& now,
                                         std::chrono::nanoseconds busy) {
    const int64_t nowSeconds = unixSeconds(now);
    const int64_t allowed =
        std::chrono::duration_cast<std::chrono::seconds>(kCatchUpLimit + busy).count();
    if (!previous || nowSeconds <= *previous || nowSeconds - *previous > allowed) {
        return {localMinute(wallMinute(now))};
    }
    std::vector<LocalMinute> minutes;
    std::unordered_set<int64_t> listed;  // a minute of the repeated hour may come twice
    auto add = [&](int64_t wall) {
        if (listed.insert(wall).second) minutes.push_back(localMinute(wall));
    };
    const LocalDateTime before = clock.localAt(*previous);
    int64_t last = wallMinute(before);
    // The start of each later local minute, up to now.
    for (int64_t instant = *previous - before.second + 60; instant <= nowSeconds; instant += 60) {
        const int64_t wall = wallMinute(clock.localAt(instant));
        if (wall > last) {
            for (int64_t m = last + 1; m <= wall; ++m) add(m);  // and the minutes a jump skipped
        } else {
            add(wall);  // back: the repeated hour
        }
        last = wall;
    }
    add(wallMinute(now));  // still the previous check's minute: a task added meanwhile is due
    return minutes;
}

}  // namespace

PollingLoop::PollingLoop(Clock& clock, Console& console, TaskRunner runTask,
                         std::string taskFilePath)
    : clock_(clock),
      console_(console),
      runTask_(std::move(runTask)),
      taskFilePath_(std::move(taskFilePath)) {}

bool PollingLoop::hasRun(const Task& task, const std::string& day, size_t duplicate) const {
    auto it = runDays_.find(taskIdentity(task, duplicate));
    if (it == runDays_.end()) return false;
    for (int64_t d : it->second) {
        if (compactDate(d) == day) return true;
    }
    return false;
}

void PollingLoop::forgetOldRuns(int64_t today) {
    for (auto it = runDays_.begin(); it != runDays_.end();) {
        std::erase_if(it->second, [&](int64_t day) {
            return day < today - kRememberedDays || day > today + kRememberedDays;
        });
        it = it->second.empty() ? runDays_.erase(it) : std::next(it);
    }
}

void PollingLoop::runOnce() {
    // One reading, so that the minute, the date and the status line agree.
    const LocalDateTime now = clock_.localNow();
    forgetOldRuns(localDayNumber(now));
    std::chrono::nanoseconds busy{0};
    std::vector<LocalMinute> minutes = minutesToLookAt(clock_, lastReading_, now, busy);
    lastReading_ = unixSeconds(now);
    while (runDue(minutes, busy) > 0) {
        // The exports took time: the minutes that passed meanwhile are looked
        // at now, so no task due in them is lost.
        const LocalDateTime after = clock_.localNow();
        minutes = minutesToLookAt(clock_, lastReading_, after, busy);
        lastReading_ = unixSeconds(after);
        busy = std::chrono::nanoseconds{0};
    }

    char status[128];
    std::snprintf(status, sizeof status, texts::kListening, hoursMinutesSeconds(now).c_str());
    console_.write(status);
    statusShown_ = true;
    clock_.sleepFor(kPollInterval);
}

size_t PollingLoop::runDue(const std::vector<LocalMinute>& minutes, std::chrono::nanoseconds& busy) {
    // Where each minute of the day stands among the minutes looked at.
    std::unordered_map<int, std::vector<size_t>> places;
    for (size_t i = 0; i < minutes.size(); ++i) places[minutes[i].minute].push_back(i);
    auto ranFor = [&](uint64_t identity, int64_t day) {
        auto it = runDays_.find(identity);
        return it != runDays_.end() &&
               std::find(it->second.begin(), it->second.end(), day) != it->second.end();
    };

    struct Due {
        size_t place;  // in `minutes`
        Task task;
        uint64_t identity;
        int64_t day;
    };
    // Only the due tasks are kept, so a huge task file never fills memory.
    std::unordered_map<uint64_t, size_t> seen;  // identities of valid tasks, to tell duplicates apart
    std::vector<Due> due;
    TaskFileReport report;
    parseTasks(
        taskFilePath_,
        [&](const Task& task) {
            const std::optional<int> minute = execMinuteOfDay(task.ExecTime);
            if (!minute) return false;
            uint64_t identity = taskIdentity(task, seen[taskIdentity(task, 0)]++);
            auto it = places.find(*minute);
            if (it == places.end()) return false;
            for (size_t place : it->second) {
                if (!ranFor(identity, minutes[place].day)) {
                    due.push_back({place, task, identity, minutes[place].day});
                }
            }
            return false;
        },
        &report);
    reportProblems(report);
    // Time order, then file order.
    std::stable_sort(due.begin(), due.end(),
                     [](const Due& a, const Due& b) { return a.place < b.place; });
    for (Due& d : due) {
        const std::chrono::nanoseconds started = clock_.monotonicNow();
        runTask_(std::move(d.task));
        busy += clock_.monotonicNow() - started;
        // The date the task was due on, not that of the run's end.
        runDays_[d.identity].push_back(d.day);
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
                text += formatText(texts::kTaskLineByteOrderMark, p.line);
                break;
            case TaskLineProblemKind::Utf16: text += formatText(texts::kTaskLineUtf16, p.line); break;
            case TaskLineProblemKind::TooFewFields:
                text += formatText(texts::kTaskLineTooFewFields, p.line, p.fieldCount);
                break;
            case TaskLineProblemKind::BadExecTime:
                text += formatText(texts::kTaskLineBadExecTime, p.line);
                break;
            case TaskLineProblemKind::ShiftedFields:
                text += formatText(texts::kTaskLineShiftedFields, p.line, p.fieldCount);
                break;
            case TaskLineProblemKind::LineTooLong:
                text += formatText(texts::kTaskLineTooLong, p.line);
                break;
        }
    }
    if (report.problemCount > report.problems.size()) {
        text += formatText(texts::kTaskLineMoreProblems, report.problemCount - report.problems.size());
    }
    console_.write(text);
}

void PollingLoop::runForever() {
    for (;;) runOnce();
}

}  // namespace dw
