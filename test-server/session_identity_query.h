// The query that shows what a login made of its session: the user, the
// connecting user of a proxy login, the edition and the session time zone,
// answered from the session's own login.
#pragma once

#include <optional>
#include <string_view>

#include "test-server/login_options.h"
#include "test-server/scenario.h"

namespace dw::testserver {

inline constexpr const char* kSessionIdentitySql =
    "SELECT USER, SYS_CONTEXT('USERENV', 'PROXY_USER'), SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), "
    "SESSIONTIMEZONE FROM DUAL";

// The answer to `sql` when it is that query.
std::optional<Statement> sessionIdentityQuery(std::string_view sql, const SessionIdentity& identity);

}  // namespace dw::testserver
