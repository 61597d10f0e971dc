// Reading the task file: one Task per line with at least six "|"-separated fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/task.h"

namespace dw {

// The task file, relative to the working directory.
inline constexpr const char* kTaskFileName = "tasks.txt";

// Longest line read, in bytes, not counting its line feed (a carriage return
// before the line feed counts). A longer line ends the reading of the file.
inline constexpr size_t kMaxTaskLineLength = 65535;

using TaskFilter = std::function<bool(const Task&)>;

// Why a line of the task file can never give a task that runs.
enum class TaskLineProblemKind {
    ByteOrderMark,   // the file begins with a UTF-8 byte-order mark
    Utf16,           // the file is UTF-16 (a UTF-16 byte-order mark or zero bytes)
    TooFewFields,    // fewer than six "|"-separated fields: the line is skipped
    BadExecTime,     // the fourth field is not a time HH:MM (00:00 to 23:59)
    ShiftedFields,   // as BadExecTime, on a line with more than six fields
    LineTooLong,     // over kMaxTaskLineLength bytes: reading stops at this line
};

struct TaskLineProblem {
    size_t line = 0;        // 1-based
    TaskLineProblemKind kind = TaskLineProblemKind::TooFewFields;
    size_t fieldCount = 0;  // TooFewFields and ShiftedFields
};

// What one reading saw besides the tasks: a digest of the bytes read (to tell
// when the file changed) and the lines that can never run, in line order.
struct TaskFileReport {
    bool opened = false;
    uint64_t contentDigest = 0;
    std::vector<TaskLineProblem> problems;  // at most kMaxReportedProblems
    size_t problemCount = 0;                // all problems found
};

inline constexpr size_t kMaxReportedProblems = 20;

// True for exactly five bytes HH:MM with HH 00-23 and MM 00-59.
bool isValidExecTime(const std::string& text);
// The minute of the day (0 to 1439) of a valid ExecTime; none for any other text.
std::optional<int> execMinuteOfDay(const std::string& text);

// Reads the tasks of the file at `path`, in line order. Never fails: a file that
// cannot be opened or is not a regular file gives no tasks, and a read error or an
// over-long line ends the reading with the tasks found before it. The file is read
// line by line, so only one line is held in memory at a time. When `keep` is
// given, only the tasks it accepts are collected. When `report` is given, it is
// filled as well; the reading rules stay the same.
std::vector<Task> parseTasks(const std::string& path = kTaskFileName,
                             const TaskFilter& keep = {}, TaskFileReport* report = nullptr);

}  // namespace dw
