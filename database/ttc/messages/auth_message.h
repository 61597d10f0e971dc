// The two-phase password login (O5LOGON): phase one sends the user and the
// client's identity and receives the server's challenge; phase two sends the
// session key, the encrypted password and the session settings, and checks
// the server's proof that it knows the password verifier too.
#pragma once

#include <map>
#include <string>

#include "common/result.h"
#include "database/ttc/channel.h"

namespace dw::ttc {

struct LoginRequest {
    std::string user;
    std::string password;  // never logged
    uint32_t privilegeMode = 0;  // kAuthModeSysdba and the like
    std::string terminal;
    std::string program;
    std::string machine;
    std::string pid;
    std::string osUser;
    std::string proxyClientName;
    std::string connectDescriptor;  // as sent to the listener; reported when not empty
    std::string alterSession;  // statement run at login, without the terminating NUL
    std::string driverName = "dumpwell";
};

// The session parameters the server returned (AUTH_SESSION_ID and the like).
using SessionData = std::map<std::string, std::string>;

// Runs both phases. A server error (wrong password and the like) comes back
// as a Server error with the code, message and position.
Result<SessionData> login(Channel& channel, const LoginRequest& request);

// Login proven outside the exchange (the TLS client certificate): one phase
// that sends the client's identity and session settings, no password.
Result<SessionData> loginExternal(Channel& channel, const LoginRequest& request);

// The TIME_ZONE value for an offset in seconds east of UTC: "+05:30",
// "-08:00", or "00:00" for zero.
std::string timeZoneOffsetText(int offsetSeconds);

}  // namespace dw::ttc
