/*
 * Supplies settings for a new connection, either read from its connection string or copied from
 * the first success remembered in the process. One mutex guards the remembered value, so the copy
 * is made under the lock.
 */
#include "database/connstr/connection_memory.h"

#include <mutex>
#include <optional>

#include "database/connstr/connection_string_reader.h"
#include "database/errors/error_texts.h"

namespace dw {

namespace {

std::mutex memoryMutex;
std::optional<ConnectionSettings> firstSuccessful;

}  // namespace

Result<ConnectionSettings> settingsForNewConnection(std::string_view dsn, const ProcessEnvironment& environment) {
    if (!dsn.empty()) return readConnectionString(dsn, environment);
    std::lock_guard lock(memoryMutex);
    if (!firstSuccessful) return Error::connectionString(db_texts::kConfigurationRequired);
    return *firstSuccessful;
}

Result<ConnectionSettings> settingsForNewConnection(std::string_view dsn) {
    // The environment plays no part for an empty string, so it is not gathered.
    if (dsn.empty()) return settingsForNewConnection(dsn, ProcessEnvironment{});
    return settingsForNewConnection(dsn, currentProcessEnvironment());
}

void rememberSuccessfulConnection(const ConnectionSettings& settings) {
    std::lock_guard lock(memoryMutex);
    if (!firstSuccessful) firstSuccessful = settings;
}

}  // namespace dw
