// The queries the server answers itself when the scenario has no answer of
// its own: SELECT SYSTIMESTAMP FROM DUAL (the real clock in the scenario's
// zone), the session's NLS parameters and SELECT DBTIMEZONE FROM DUAL.
#pragma once

#include <optional>
#include <string_view>

#include "test-server/scenario.h"

namespace dw::testserver {

Statement makeSystimestamp(const DatabaseInfo& db);
Statement makeNlsParameters(const DatabaseInfo& db);
Statement makeDbTimeZone(const DatabaseInfo& db);

// The built-in answer to `sql`, if it is one of the queries above.
std::optional<Statement> builtinStatement(std::string_view sql, const DatabaseInfo& db);

}  // namespace dw::testserver
