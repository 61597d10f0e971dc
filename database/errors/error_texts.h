// Fixed texts of the database layer's failures, each written once: faults of
// the connection string, the listener's and the login's refusals, and why a
// fetch stopped. Texts with % are printf-style formats.
#pragma once

#include <string>

namespace dw::db_texts {

// Reading the connection string.
inline constexpr const char* kUnknownOption = "unknown URL option: %s";  // key as written
inline constexpr const char* kNotSupported =
    "the feature %s is not supported: failing over is left to the connection handle, which "
    "replaces broken connections";  // FAILOVER or RETRY TIME
inline constexpr const char* kTimeoutNotInteger = "TIMEOUT value must be an integer";
inline constexpr const char* kBadLobFetch = "LOB FETCH value should be either INLINE/PRE (default) or STREAM/POST";
inline constexpr const char* kBadEncryption =
    "unknown encryption service level: %s use one of the following [ACCEPTED, REJECTED, REQUESTED, REQUIRED]";
inline constexpr const char* kBadIntegrity =
    "unknown data integrity service level: %s use one of the following [ACCEPTED, REJECTED, REQUESTED, "
    "REQUIRED]";
// SSL or SSL VERIFY with a value that is no yes or no word; the option and the value as written.
inline constexpr const char* kBadProtectiveSwitch =
    "%s value \"%s\" is neither on (TRUE, ON, YES, 1, ENABLE, ENABLED) nor off (FALSE, OFF, NO, 0, "
    "DISABLE, DISABLED)";
inline constexpr const char* kBadCharset = "charset %s is not supported by the driver";
inline constexpr const char* kNoDescriptorAddress = "no address passed in connection string";
// A value the built connect descriptor would carry holds its syntax.
inline constexpr const char* kDescriptorSyntaxInValue =
    "%s \"%s\" holds \"(\", \")\" or \"=\", which would change the connect descriptor";  // what, value
inline constexpr const char* kEmptyServers = "empty connection servers";
inline constexpr const char* kWalletWithoutService = "you should specify server/service if you will use wallet";
inline constexpr const char* kNoWalletCredentials =
    "cannot find credentials for server: %s:%lld, service: %s,  username: %s";  // host, port, service, user
inline constexpr const char* kEmptySidAndService = "empty SID and service name";
inline constexpr const char* kConfigurationRequired = "database url or configuration is required";
// Why a "host:port" address cannot be split; after "address ", the address and ": ".
inline constexpr const char* kMissingPort = "missing port in address";
inline constexpr const char* kTooManyColons = "too many colons in address";
inline constexpr const char* kMissingBracket = "missing ']' in address";
inline constexpr const char* kUnexpectedOpenBracket = "unexpected '[' in address";
inline constexpr const char* kUnexpectedCloseBracket = "unexpected ']' in address";
inline constexpr const char* kBadNlsName =
    "the session language or territory holds characters other than letters, digits, blanks, _ - and .";
inline constexpr const char* kTraceFileFailure = "Can't open trace file: ";

// Reaching a listener.
inline constexpr const char* kNoServers = "no available servers to connect to";
inline constexpr const char* kTooManyRedirects = "too many redirects";
inline constexpr const char* kUnknownListenerAnswer =
    "connection refused by the server due to unknown reason";
// A failure before the listener answered: "connect to ", the address, ": ",
// what happened and the hint for the kind of port.
inline constexpr const char* kConnectTo = "connect to ";
inline constexpr const char* kClosedBeforeAnswer = "the server closed the connection before any Oracle answer";
inline constexpr const char* kNoListenerAnswer = "the answer is no Oracle listener's ";  // then "(what was wrong)"
inline constexpr const char* kHintTlsPort = ": is it a TLS port of an Oracle listener?";
inline constexpr const char* kHintPlainPort =
    ": is it an Oracle listener? A TLS port needs SSL=true or the tcps protocol";
// A failed TLS handshake: "tls handshake with ", the address, ": " and the reason.
inline constexpr const char* kTlsHandshakeWith = "tls handshake with ";
// A server certificate that failed the check; the TLS library's reason follows.
inline constexpr const char* kCertificateRefused = "certificate verify failed: ";
inline constexpr const char* kTlsPortClosed = "the server closed the connection (is it a TLS port?)";

// Authentication services and login.
inline constexpr const char* kUnsupportedAuthService = "unsupported authentication service";
inline constexpr const char* kEmptyAuthService = "empty authentication service";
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
// Native network encryption and integrity: this client has neither, so a
// connection that needs them ends at once with the cause and the remedy.
inline constexpr const char* kNativeEncryptionRequiredByServer =
    "the server requires native network encryption or data integrity, which this client does "
    "not provide; connect over TLS instead (SSL=true)";
inline constexpr const char* kNativeEncryptionRequiredOverTls =
    "the server requires native network encryption or data integrity even over TLS, which this "
    "client does not provide; the server has to accept TLS in their place";
inline constexpr const char* kNativeEncryptionRequiredBySettings =
    "ENCRYPTION or DATA INTEGRITY is REQUIRED, but this client provides no native network "
    "encryption or data integrity; connect over TLS instead (SSL=true)";
inline constexpr const char* kUnsupportedVerifier = "unsupported password verifier type";
inline constexpr const char* kMalformedLoginChallenge = "malformed login challenge";
inline constexpr const char* kInvalidServerResponse = "the server's login response is invalid";
inline constexpr const char* kLostReadingSessionSettings =
    "connection lost while reading the session settings";

// The network layer: what a packet from the server may not be.
inline constexpr const char* kServerVersionUnsupported = "server version %u is not supported";
inline constexpr const char* kTlsRenegotiationUnsupported = "TLS renegotiation is not supported";
inline constexpr const char* kServicesAnswerMalformed = "network services answer is malformed";
inline constexpr const char* kAcceptSduOutOfRange = "the server's session data unit of %u bytes is out of range";
inline constexpr const char* kAcceptTduOutOfRange = "the server's transport data unit of %u bytes is out of range";
inline constexpr const char* kNoResetMarker = "no reset marker from the server";
inline constexpr const char* kEndOfFile = "EOF";
inline constexpr const char* kUnagreedCompression = "compressed data packet without agreed compression";
inline constexpr const char* kUnknownMarkerType = "unknown marker type";
inline constexpr const char* kUnexpectedPacketType = "unexpected packet type %u";
inline constexpr const char* kUnknownControlCommand = "unknown control packet command %u";
inline constexpr const char* kControlMessageTooLong = "control packet message longer than the packet";

// Running a statement and fetching its rows.
inline constexpr const char* kPositionSuffix = " error occur at position: ";
inline constexpr const char* kBadConnection = "driver: bad connection";
inline constexpr const char* kDeadlineWhileFetching = "the query deadline passed while fetching rows";
inline constexpr const char* kConnectionLostWhileFetching = "connection lost while fetching rows: ";

// The text of an error code: the fixed text where one exists, else "ORA-"
// and the code without leading zeros.
std::string codeText(int code);

}  // namespace dw::db_texts
