// What reading a connection string yields: everything a new connection needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/connstr/wallet.h"
#include "database/types/lob_fetch_mode.h"

namespace dw {

enum class AdminPrivilege { None, SysDba, SysOper, SysAsm, SysBackup, SysDg, SysKm, SysRac };

enum class AuthenticationType { Password, OperatingSystem, Kerberos, TlsCertificate };

// How strongly the client asks for native network encryption or integrity checking.
enum class ServiceLevel { Accepted, Rejected, Requested, Required };

// Defaults of the connection string's options, named once.
inline constexpr std::int64_t kDefaultPort = 1521;
inline constexpr int kDefaultRowsPerFetch = 25;

// One address to try: protocol ("" lets the settings decide TLS), host and port.
struct ServerEntry {
    std::string protocol;
    std::string host;
    std::int64_t port = kDefaultPort;

    bool operator==(const ServerEntry&) const = default;
};

struct ConnectionSettings {
    std::string userName;
    std::string password;  // never printed
    std::vector<ServerEntry> servers;
    std::string serviceName;
    std::string sid;
    std::string instanceName;
    std::string connectDescriptor;     // "CONNSTR" value, sent unchanged; empty: built at connection
    std::string clientIdentification;  // "CID" value; empty: built at connection
    AdminPrivilege adminPrivilege = AdminPrivilege::None;
    std::string proxyClientName;
    AuthenticationType authType = AuthenticationType::Password;
    std::vector<std::string> authServices;
    ServiceLevel encryptionLevel = ServiceLevel::Accepted;
    ServiceLevel integrityLevel = ServiceLevel::Accepted;
    bool tls = false;
    bool verifyServerCertificate = true;
    std::string protocol = "tcp";  // "tcp" or "tcps"
    std::optional<Wallet> wallet;
    std::chrono::nanoseconds connectTimeout = std::chrono::seconds(60);  // <= 0: no limit of its own
    std::chrono::nanoseconds readWriteTimeout{0};                        // <= 0: none
    int rowsPerFetch = kDefaultRowsPerFetch;
    LobFetchMode lobFetch = LobFetchMode::Inline;
    std::string language = "AMERICAN";
    std::string territory = "AMERICA";
    std::optional<int> clientCharsetId;  // Oracle character set id
    std::string serverTimeZoneName;      // IANA name, resolved at connection
    std::string unixSocketPath;
    std::string traceFile;
    std::string traceDirectory;
    std::string osUser;
    std::string osPasswordHash;  // hexadecimal; never printed
    std::string programName;
    std::string programPath;
    std::string computerName;
    std::int64_t processId = 0;
};

}  // namespace dw
