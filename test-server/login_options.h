// What a login asks of its session besides the password, read as a real
// server reads it: an administrative privilege in the logon mode, a proxy
// client (PROXY_CLIENT_NAME), an edition (AUTH_ORA_EDITION) and the session
// time zone of the client's AUTH_ALTER_SESSION statement. A dedicated server
// takes a DRCP connection class and purity and has no use for them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "test-server/reply_writer.h"
#include "test-server/scenario.h"

namespace dw::testserver {

// The session a login opened, as its queries see it.
struct SessionIdentity {
    std::string user;        // USER: the proxy client, SYS under SYSDBA, ...
    std::string proxyUser;   // the connecting user of a proxy login; empty otherwise
    std::string privilege;   // the administrative privilege used; empty when none
    std::string edition;     // the session's edition
    std::string timeZone;    // SESSIONTIMEZONE
};

// Checks the options of a login by `user`, whose password is right, and
// describes the session; the error a real server refuses the login with
// when an option is not granted or not valid.
std::optional<ErrorReply> applyLoginOptions(const DatabaseInfo& db, const User& user, uint32_t mode,
                                            const std::map<std::string, std::string>& values,
                                            SessionIdentity& identity);

}  // namespace dw::testserver
