// Reading the task file: one Task per line with at least six "|"-separated fields.
#pragma once

#include <cstddef>
#include <functional>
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

// Reads the tasks of the file at `path`, in line order. Never fails: a file that
// cannot be opened or is not a regular file gives no tasks, and a read error or an
// over-long line ends the reading with the tasks found before it. The file is read
// line by line, so only one line is held in memory at a time. When `keep` is
// given, only the tasks it accepts are collected.
std::vector<Task> parseTasks(const std::string& path = kTaskFileName,
                             const TaskFilter& keep = {});

}  // namespace dw
