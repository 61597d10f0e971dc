// Fault texts of reading a connection string. printf-style formats.
#pragma once

namespace dw::connstr_texts {

// The key has to be passed as the %s argument and not joined into the format, where a "%" in it
// would be read as a conversion.
inline constexpr const char* kUnknownOption = "unknown URL option: %s";  // key as written
inline constexpr const char* kNotSupported =
    "the feature %s is not supported: failing over is left to the connection handle, which "
    "replaces broken connections";  // FAILOVER or RETRY TIME
// Has no conversion, so the refused value is not shown.
inline constexpr const char* kTimeoutNotInteger = "TIMEOUT value must be an integer";
inline constexpr const char* kBadLobFetch = "LOB FETCH value should be either INLINE/PRE (default) or STREAM/POST";
inline constexpr const char* kBadEncryption =
    "unknown encryption service level: %s use one of the following [ACCEPTED, REJECTED, REQUESTED, REQUIRED]";
inline constexpr const char* kBadIntegrity =
    "unknown data integrity service level: %s use one of the following [ACCEPTED, REJECTED, REQUESTED, "
    "REQUIRED]";
inline constexpr const char* kBadCharset = "charset %s is not supported by the driver";
inline constexpr const char* kNoDescriptorAddress = "no address passed in connection string";
inline constexpr const char* kEmptyServers = "empty connection servers";
inline constexpr const char* kWalletWithoutService = "you should specify server/service if you will use wallet";
// The conversions fix the argument types: C string, int, C string, C string. A std::string needs
// c_str() and a 64-bit port must be narrowed to int, since printf-style arguments are not
// converted to fit the format.
inline constexpr const char* kNoWalletCredentials =
    "cannot find credentials for server: %s:%d, service: %s,  username: %s";  // host, port, service, user
inline constexpr const char* kEmptySidAndService = "empty SID and service name";
inline constexpr const char* kConfigurationRequired = "database url or configuration is required";

}  // namespace dw::connstr_texts
