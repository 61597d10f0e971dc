// Texts of the client's failures: server errors, listener refusals and the
// fixed texts of codes that come without a message.
#pragma once

#include <string>
#include <string_view>

namespace dw::oracle_texts {

inline constexpr const char* kPositionSuffix = " error occur at position: ";
inline constexpr const char* kBadConnection = "driver: bad connection";
// Why a fetch stopped before the last row.
inline constexpr const char* kDeadlineWhileFetching = "the query deadline passed while fetching rows";
inline constexpr const char* kConnectionLostWhileFetching = "connection lost while fetching rows: ";
inline constexpr const char* kUnknownListenerAnswer =
    "connection refused by the server due to unknown reason";
inline constexpr const char* kNoServers = "no available servers to connect to";
inline constexpr const char* kTraceFileFailure = "Can't open trace file: ";
inline constexpr const char* kInvalidServerResponse = "the server's login response is invalid";
inline constexpr const char* kBadNlsName =
    "the session language or territory holds characters other than letters, digits, blanks, _ - and .";
inline constexpr const char* kNoKerberos = "no Kerberos authenticator is set";
// Operating-system login is chosen when the user name or the password is missing.
inline constexpr const char* kOsLoginUnsupported =
    "operating-system (NTS) login is not supported: dumpwell has no Windows native "
    "authentication; give the user name and password in the connection string "
    "(oracle://user:password@host:port/service) or store them in a wallet";
inline constexpr const char* kCertificateLoginNeedsTls =
    "TLS certificate (TCPS) login needs a TLS connection: add SSL=true or use a server with "
    "the tcps protocol, or log in with a user name and password instead";
inline constexpr const char* kCertificateLoginNeedsCertificate =
    "TLS certificate (TCPS) login needs a client certificate and its key: give WALLET and "
    "WALLET PASSWORD for an ewallet.p12 that holds them, or log in with a user name and "
    "password instead";
inline constexpr const char* kUnsupportedAuthService = "unsupported authentication service";
inline constexpr const char* kEmptyAuthService = "empty authentication service";
// The listener's network services answer, when it cannot be read.
inline constexpr const char* kBadNetworkServicesAnswer =
    "the server's network services answer cannot be read";
// Native network encryption and integrity: this client has neither, so a
// connection that needs them ends at once with the cause and the remedy.
inline constexpr const char* kNativeEncryptionRequiredByServer =
    "the server requires native network encryption or data integrity, which this client does "
    "not provide; connect over TLS instead (SSL=true)";
inline constexpr const char* kNativeEncryptionRequiredBySettings =
    "ENCRYPTION or DATA INTEGRITY is REQUIRED, but this client provides no native network "
    "encryption or data integrity; connect over TLS instead (SSL=true)";
inline constexpr int kErrEncryptionIncompatible = 12660;

// The text of an error code: the fixed text where one exists, else "ORA-"
// and the code without leading zeros.
std::string codeText(int code);

// A server error as printed: its message (or the code's text when it sent
// none), " error occur at position: " and the position.
std::string serverErrorText(int code, std::string_view message, int position);

// The code of the first "(ERR=n)" group of a listener's refusal text
// (letter case and blanks as in descriptors), or 12564 when there is none.
int refusalCode(std::string_view text);

}  // namespace dw::oracle_texts
