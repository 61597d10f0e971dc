// One run of one task: SQL file, query, CSV file, optional zip archive.
#pragma once

#include "common/clock.h"
#include "common/console.h"
#include "common/task.h"
#include "database/database_client.h"

namespace dw {

// Runs `task` to its end, printing its own messages. No failure reaches the caller.
void runExport(Task task, DatabaseDriver& driver, Clock& clock, Console& console);

}  // namespace dw
