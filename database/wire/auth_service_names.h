// The authentication service names a connection string may ask for in
// AUTH SERV (upper case), shared by the check of the connection string and the
// network services negotiation that offers them.
#pragma once

namespace dw::wire {

inline constexpr const char* kAuthServiceNts = "NTS";
inline constexpr const char* kAuthServiceKerberos = "KERBEROS5";
inline constexpr const char* kAuthServiceTcps = "TCPS";
inline constexpr const char* kAuthServiceAll = "ALL";
inline constexpr const char* kAuthServiceNone = "NONE";

}  // namespace dw::wire
