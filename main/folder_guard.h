// One dumpwell per working directory: the lock taken at start, before the
// first-run setup, so that a second program started in the same folder (a
// double-click twice) touches no file and runs no task.
#pragma once

#include <optional>
#include <string>

#include "common/console.h"
#include "common/platform/folder_lock.h"

namespace dw {

// The lock file in the folder; it stays when the program ends and blocks nothing then.
inline constexpr const char* kLockFileName = ".dumpwell.lock";

// Takes the lock of `directory` (the working directory when "."): the lock to
// keep while the program runs. When another process holds it, prints the one
// line that names the folder and that process and gives nothing: the program
// then ends. A lock that cannot be taken at all (a read-only folder) is named
// in a warning and the program runs without it.
std::optional<platform::FolderLock> guardFolder(Console& console, const std::string& directory = ".");

}  // namespace dw
