// The first-run setup: a sample task file and a sample query in a fresh directory.
#pragma once

#include <string>

#include "common/console.h"

namespace dw {

// The sample query file that the sample task refers to.
inline constexpr const char* kSampleQueryFileName = "query.sql";

// When `directory`/tasks.txt does not exist (no such file or no such path), writes
// the sample query.sql and tasks.txt there and prints the [Init] line. Does
// nothing when the task file exists or its status cannot be read for another
// reason. An existing query.sql is left as it is. Failed writes are ignored.
void ensureConfig(Console& console, const std::string& directory = ".");

}  // namespace dw
