// The settings of the first connection that succeeded in this process: an empty connection
// string connects with them.
#pragma once

#include <string_view>

#include "common/result.h"
#include "database/connstr/connection_settings.h"
#include "database/connstr/process_environment.h"

namespace dw {

// The settings for a new connection made with `dsn`: read from `dsn`, or for an empty `dsn`
// the remembered settings ("database url or configuration is required" while none are).
Result<ConnectionSettings> settingsForNewConnection(std::string_view dsn);
Result<ConnectionSettings> settingsForNewConnection(std::string_view dsn, const ProcessEnvironment& environment);

// Called by the client after a login succeeds; only the first call of the process is kept.
void rememberSuccessfulConnection(const ConnectionSettings& settings);

}  // namespace dw
