/*
 * Turns a connection string in URL form into the settings for a new connection. The user name,
 * password, host and path are taken first, then the query options are applied in the order of the
 * Option values, then the wallet is read, and last come the values drawn from the process
 * environment. That order decides which source wins: a service name option replaces the URL's
 * path, and a descriptor replaces the servers collected so far. GivenFlags carries between the
 * steps what the settings themselves cannot express. The first fault ends the reading, and no
 * settings are returned.
 */
#include "database/connstr/connection_string_reader.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <unordered_set>

#include "common/text_format.h"
#include "common/whitespace.h"
#include "database/connstr/connect_descriptor.h"
#include "database/errors/error_texts.h"
#include "database/connstr/host_port.h"
#include "database/connstr/url_reader.h"
#include "database/types/charset_table.h"
#include "database/wire/auth_service_names.h"

namespace dw {

namespace {

// One value per row of the option table, in the order the keys are handled.
enum class Option {
    // The position of a value here is its sort key in applyOptions, so moving one can change
    // results. Descriptor comes after Server, ServiceName, Sid and InstanceName, so that what the
    // descriptor names replaces what those options set.
    Server, ServiceName, Sid, InstanceName, Descriptor, ClientId, Program, OsUser, Domain,
    OsPasswordHash, AuthType, AuthServices, Encryption, DataIntegrity, Ssl, SslVerify, Wallet,
    WalletPassword, DbaPrivilege, ProxyClientName, ConnectTimeout, ReadWriteTimeout, PrefetchRows,
    LobFetch, Language, Territory, Charset, ServerLocation, UnixSocket, OutOfBand, TraceFile,
    TraceDirectory, Failover, RetryTime,
};

// One accepted spelling of an option. The name must be in capitals, because the key is upper-cased
// before the comparison.
struct OptionName {
    std::string_view name;
    Option option;
};

// Several names may lead to one option. The order of the rows has no effect on the order of
// handling, which comes from the Option values.
constexpr OptionName kOptionNames[] = {
    {"SERVER", Option::Server},
    {"SERVICE NAME", Option::ServiceName},
    {"SID", Option::Sid},
    {"INSTANCE NAME", Option::InstanceName},
    {"CONNSTR", Option::Descriptor},
    {"CID", Option::ClientId},
    {"PROGRAM", Option::Program},
    {"OS USER", Option::OsUser},
    {"DOMAIN", Option::Domain},
    {"OS PASS", Option::OsPasswordHash},
    {"OS PASSWORD", Option::OsPasswordHash},
    {"OS HASH", Option::OsPasswordHash},
    {"OS PASSHASH", Option::OsPasswordHash},
    {"OS PASSWORD HASH", Option::OsPasswordHash},
    {"AUTH TYPE", Option::AuthType},
    {"AUTH SERV", Option::AuthServices},
    {"ENCRYPTION", Option::Encryption},
    {"DATA INTEGRITY", Option::DataIntegrity},
    {"SSL", Option::Ssl},
    {"SSL VERIFY", Option::SslVerify},
    {"WALLET", Option::Wallet},
    {"WALLET PASSWORD", Option::WalletPassword},
    {"DBA PRIVILEGE", Option::DbaPrivilege},
    {"PROXY CLIENT NAME", Option::ProxyClientName},
    {"CONNECT TIMEOUT", Option::ConnectTimeout},
    {"CONNECTION TIMEOUT", Option::ConnectTimeout},
    {"TIMEOUT", Option::ReadWriteTimeout},
    {"READ TIMEOUT", Option::ReadWriteTimeout},
    {"SOCKET TIMEOUT", Option::ReadWriteTimeout},
    {"PREFETCH_ROWS", Option::PrefetchRows},
    {"LOB FETCH", Option::LobFetch},
    {"LANGUAGE", Option::Language},
    {"TERRITORY", Option::Territory},
    {"CHARSET", Option::Charset},
    {"CLIENT CHARSET", Option::Charset},
    {"SERVER LOCATION", Option::ServerLocation},
    {"UNIX SOCKET", Option::UnixSocket},
    {"USE_OOB", Option::OutOfBand},
    {"ENABLE_OOB", Option::OutOfBand},
    {"ENABLE URGENT DATA TRANSPORT", Option::OutOfBand},
    {"TRACE FILE", Option::TraceFile},
    {"TRACE DIR", Option::TraceDirectory},
    {"TRACE FOLDER", Option::TraceDirectory},
    {"TRACE DIRECTORY", Option::TraceDirectory},
    {"FAILOVER", Option::Failover},
    {"RETRYTIME", Option::RetryTime},
    {"RETRY TIME", Option::RetryTime},
    {"RE-TRY TIME", Option::RetryTime},
};

std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

Error fault(std::string text) { return Error::connectionString(std::move(text)); }

// The words of the options that protect the connection (SSL, SSL VERIFY): an
// explicit yes or no, nothing else, so that no spelling of "yes" can turn
// certificate verification off and no spelling of "yes" leaves TLS off.
std::optional<bool> protectiveSwitch(std::string_view value) {
    static constexpr std::string_view kOn[] = {"TRUE", "ON", "YES", "1", "ENABLE", "ENABLED"};
    static constexpr std::string_view kOff[] = {"FALSE", "OFF", "NO", "0", "DISABLE", "DISABLED"};
    std::string upper = upperAscii(value);
    if (std::find(std::begin(kOn), std::end(kOn), upper) != std::end(kOn)) return true;
    if (std::find(std::begin(kOff), std::end(kOff), upper) != std::end(kOff)) return false;
    return std::nullopt;
}

std::optional<ServiceLevel> serviceLevelNamed(std::string_view value) {
    std::string upper = upperAscii(value);
    if (upper == "ACCEPTED") return ServiceLevel::Accepted;
    if (upper == "REJECTED") return ServiceLevel::Rejected;
    if (upper == "REQUESTED") return ServiceLevel::Requested;
    if (upper == "REQUIRED") return ServiceLevel::Required;
    return std::nullopt;
}

AdminPrivilege privilegeNamed(std::string_view value) {
    static constexpr std::pair<std::string_view, AdminPrivilege> kPrivileges[] = {
        {"SYSDBA", AdminPrivilege::SysDba},       {"SYSOPER", AdminPrivilege::SysOper},
        {"SYSASM", AdminPrivilege::SysAsm},       {"SYSBACKUP", AdminPrivilege::SysBackup},
        {"SYSDG", AdminPrivilege::SysDg},         {"SYSKM", AdminPrivilege::SysKm},
        {"SYSRAC", AdminPrivilege::SysRac},
    };
    std::string upper = upperAscii(value);
    for (auto [name, privilege] : kPrivileges) {
        if (upper == name) return privilege;
    }
    return AdminPrivilege::None;
}

// n seconds as nanoseconds, held at the limits of 64 bits.
std::chrono::nanoseconds secondsToNanoseconds(std::int64_t seconds) {
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Compared before multiplying, since signed overflow is undefined: the largest count that fits
    // is 9223372036, and 9223372037 gives the maximum instead.
    if (seconds > kMax / kPerSecond) return std::chrono::nanoseconds(kMax);
    if (seconds < kMin / kPerSecond) return std::chrono::nanoseconds(kMin);
    return std::chrono::nanoseconds(seconds * kPerSecond);
}

// An entry from a host-and-port text; an empty port or one that is no number gives 1521.
Result<ServerEntry> serverEntryFrom(std::string_view hostPort) {
    auto parts = splitHostPort(hostPort);
    if (!parts) return parts.takeError();
    ServerEntry entry;
    entry.host = std::move(parts->host);
    // The default is assigned again, so the result does not hang on what a failed parse leaves in
    // the port.
    if (!parseDecimalInteger(parts->port, entry.port)) entry.port = kDefaultPort;
    return entry;
}

// What applyOption learns and later steps need but the settings cannot show. The flags tell an
// option given with an empty value from one not given; the wallet texts wait until the service
// name and servers are settled.
struct GivenFlags {
    bool program = false;
    bool osUser = false;
    std::string walletDirectory;
    std::string walletPassword;
};

// Applies one option to the settings. `values` must not be empty: options that take a single value
// use the first, so TIMEOUT given as 5 and then as 9 yields 5, while SERVER and AUTH SERV go
// through the whole list. Several cases overwrite what the URL or an earlier option set.
Status applyOption(Option option, const std::vector<std::string>& values, ConnectionSettings& settings,
                   GivenFlags& given) {
    const std::string& value = values.front();
    switch (option) {
        case Option::Server:
            // Adds to the servers, so the host of the URL stays first and these follow in the
            // order given.
            for (const std::string& each : values) {
                std::string_view trimmed = trimWhitespace(each);
                if (trimmed.empty()) continue;
                auto entry = serverEntryFrom(trimmed);
                if (!entry) return entry.takeError();
                settings.servers.push_back(std::move(entry.value()));
            }
            break;
        case Option::ServiceName: settings.serviceName = value; break;
        case Option::Sid: settings.sid = value; break;
        case Option::InstanceName: settings.instanceName = value; break;
        case Option::Descriptor: {
            // The addresses and names are read from the same cleaned text that is stored below, so
            // both agree.
            std::string cleaned = removeLineBreaks(value);
            auto servers = readDescriptorAddresses(cleaned);
            if (!servers) return servers.takeError();
            if (servers->empty()) return fault(db_texts::kNoDescriptorAddress);
            // Replaces the URL's host and the SERVER entries; the addresses of the descriptor are
            // the ones that count.
            settings.servers = std::move(servers.value());
            DescriptorConnectData data = readDescriptorConnectData(cleaned);
            // A name missing from the descriptor keeps its earlier value, such as a service name
            // from the URL's path.
            if (data.serviceName) settings.serviceName = *data.serviceName;
            if (data.sid) settings.sid = *data.sid;
            if (data.instanceName) settings.instanceName = *data.instanceName;
            settings.connectDescriptor = std::move(cleaned);
            break;
        }
        case Option::ClientId: settings.clientIdentification = value; break;
        case Option::Program:
            settings.programName = value;
            given.program = true;
            break;
        case Option::OsUser:
            settings.osUser = value;
            given.osUser = true;
            break;
        case Option::Domain: break;  // only an NTS login would send it, and the client has none
        case Option::OsPasswordHash: {
            // "user:hash:rest" forms carry the hash between the first and a second colon.
            std::string_view hash = value;
            // "u:abc:def" is cut to "abc:def" and then to "abc". Without a second colon the rest
            // is kept, and without a first one the whole value is.
            if (size_t colon = hash.find(':'); colon != std::string_view::npos) {
                hash = hash.substr(colon + 1);
                hash = hash.substr(0, hash.find(':'));
            }
            settings.osPasswordHash = std::string(hash);
            break;
        }
        case Option::AuthType: {
            std::string upper = upperAscii(value);
            // An unrecognised word selects password authentication and is not a fault.
            settings.authType = upper == "OS"         ? AuthenticationType::OperatingSystem
                                : upper == "KERBEROS" ? AuthenticationType::Kerberos
                                : upper == "TCPS"     ? AuthenticationType::TlsCertificate
                                                      : AuthenticationType::Password;
            break;
        }
        case Option::AuthServices: {
            // Every name held here is upper-cased, so equal names compare equal as bytes.
            std::unordered_set<std::string> known(settings.authServices.begin(), settings.authServices.end());
            for (const std::string& each : values) {
                std::string name = upperAscii(trimWhitespace(each));
                // The set takes a copy first, which leaves `name` whole for the move; the list
                // keeps the order of first appearance.
                if (known.insert(name).second) settings.authServices.push_back(std::move(name));
            }
            break;
        }
        case Option::Encryption:
        case Option::DataIntegrity: {
            auto level = serviceLevelNamed(value);
            bool encryption = option == Option::Encryption;
            if (!level) {
                return fault(encryption ? formatText(db_texts::kBadEncryption, value.c_str())
                                      : formatText(db_texts::kBadIntegrity, value.c_str()));
            }
            (encryption ? settings.encryptionLevel : settings.integrityLevel) = *level;
            break;
        }
        case Option::Ssl:
        case Option::SslVerify: {
            bool verify = option == Option::SslVerify;
            std::optional<bool> on = protectiveSwitch(value);
            if (!on) {
                return fault(formatText(db_texts::kBadProtectiveSwitch, verify ? "SSL VERIFY" : "SSL", value.c_str()));
            }
            (verify ? settings.verifyServerCertificate : settings.tls) = *on;
            break;
        }
        case Option::Wallet: given.walletDirectory = value; break;
        case Option::WalletPassword: given.walletPassword = value; break;
        // This replaces the SYSDBA preset of the user SYS, even with None for an unknown word.
        case Option::DbaPrivilege: settings.adminPrivilege = privilegeNamed(value); break;
        case Option::ProxyClientName: settings.proxyClientName = value; break;
        case Option::ConnectTimeout:
        case Option::ReadWriteTimeout: {
            std::int64_t seconds = 0;
            // A value of zero or less is accepted and stands for no limit.
            if (!parseDecimalInteger(value, seconds)) return fault(db_texts::kTimeoutNotInteger);
            (option == Option::ConnectTimeout ? settings.connectTimeout : settings.readWriteTimeout) =
                secondsToNanoseconds(seconds);
            break;
        }
        case Option::PrefetchRows: {
            // Not a number, below 1 or beyond int: the default, so a fetch always asks for rows.
            std::int64_t rows = 0;
            bool usable = parseDecimalInteger(value, rows) && rows >= 1 && rows <= INT_MAX;
            settings.rowsPerFetch = usable ? static_cast<int>(rows) : kDefaultRowsPerFetch;
            break;
        }
        case Option::LobFetch: {
            std::string upper = upperAscii(value);
            if (upper == "PRE" || upper == "INLINE") {
                settings.lobFetch = LobFetchMode::Inline;
            } else if (upper == "POST" || upper == "STREAM") {
                settings.lobFetch = LobFetchMode::Post;
            } else {
                return fault(db_texts::kBadLobFetch);
            }
            break;
        }
        case Option::Language: settings.language = value; break;
        case Option::Territory: settings.territory = value; break;
        case Option::Charset: {
            auto id = oracleCharsetIdByName(value);
            if (!id) return fault(formatText(db_texts::kBadCharset, value.c_str()));
            settings.clientCharsetId = *id;
            break;
        }
        case Option::ServerLocation: settings.serverTimeZoneName = value; break;
        case Option::UnixSocket: settings.unixSocketPath = value; break;
        case Option::OutOfBand: break;  // breaks are sent in band, which every server takes
        case Option::TraceFile: settings.traceFile = value; break;
        case Option::TraceDirectory: settings.traceDirectory = value; break;
        // The value is not looked at: even a setting that asks for no failover is refused.
        case Option::Failover: return fault(formatText(db_texts::kNotSupported, "FAILOVER"));
        case Option::RetryTime: return fault(formatText(db_texts::kNotSupported, "RETRY TIME"));
    }
    return Status::success();
}

// Groups the query by key, turns the keys into options, and applies them in Option order. Unknown
// keys are found before the first option is applied, so such a fault leaves the settings as they
// were.
Status applyOptions(std::string_view rawQuery, ConnectionSettings& settings, GivenFlags& given) {
    std::map<std::string, std::vector<std::string>> valuesByKey;
    for (auto& [key, value] : parseQueryParameters(rawQuery)) valuesByKey[key].push_back(std::move(value));

    struct Pending {
        size_t row;
        Option option;
        // Points into valuesByKey, which must stay unchanged until the last option is applied.
        const std::vector<std::string>* values;
    };
    std::vector<Pending> pending;
    for (const auto& [key, values] : valuesByKey) {
        std::string upper = upperAscii(key);
        auto found = std::find_if(std::begin(kOptionNames), std::end(kOptionNames),
                                  [&](const OptionName& name) { return name.name == upper; });
        if (found == std::end(kOptionNames)) {
            return fault(formatText(db_texts::kUnknownOption, std::string(key).c_str()));
        }
        pending.push_back({static_cast<size_t>(found->option), found->option, &values});
    }
    // Stable, so names of the same option stay in the byte order of their keys and the last one
    // wins for a single value: CONNECT TIMEOUT sorts before CONNECTION TIMEOUT, whose value
    // therefore stands.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.row < b.row; });
    for (const Pending& each : pending) {
        Status status = applyOption(each.option, *each.values, settings, given);
        if (!status) return status;
    }
    return Status::success();
}

// Opens the wallet when a directory was given, and fills in the password from it when the URL has
// a user but no password. A wallet password without a directory has no effect.
Status applyWallet(ConnectionSettings& settings, const GivenFlags& given) {
    if (given.walletDirectory.empty()) return Status::success();
    if (settings.serviceName.empty()) return fault(db_texts::kWalletWithoutService);
    auto wallet = readWallet(given.walletDirectory, given.walletPassword);
    if (!wallet) return wallet.takeError();
    settings.wallet = std::move(wallet.value());
    // An empty user name ends here too; complete() then chooses operating-system authentication.
    if (settings.userName.empty() || !settings.password.empty()) return Status::success();

    // The caller has already refused an empty server list. The lookup uses the first server alone,
    // though more may be listed.
    const ServerEntry& first = settings.servers.front();
    auto credential = findWalletCredential(*settings.wallet, settings.userName, first.host, first.port,
                                           settings.serviceName);
    if (!credential) {
        return fault(formatText(db_texts::kNoWalletCredentials, first.host.c_str(), static_cast<long long>(first.port),
                                settings.serviceName.c_str(), settings.userName.c_str()));
    }
    // The wallet's user name replaces the given one, which served as a search key.
    settings.userName = credential->userName;
    settings.password = credential->password;
    return Status::success();
}

// Derives the remaining settings: service names from the authentication type, the protocol from
// the TLS switch, and the identity of the process from the environment.
Status complete(ConnectionSettings& settings, const GivenFlags& given, const ProcessEnvironment& environment) {
    if (settings.sid.empty() && settings.serviceName.empty()) return fault(db_texts::kEmptySidAndService);
    // Added for the type as asked, before the fallback below may change it: AUTH TYPE=TCPS without
    // a user name ends with both the TCPS and NTS services.
    if (settings.authType == AuthenticationType::Kerberos) settings.authServices.push_back(wire::kAuthServiceKerberos);
    if (settings.authType == AuthenticationType::TlsCertificate) settings.authServices.push_back(wire::kAuthServiceTcps);
    // A missing password matters only for password authentication, so Kerberos with a user name
    // keeps its type.
    if (settings.userName.empty() ||
        (settings.password.empty() && settings.authType == AuthenticationType::Password)) {
        settings.authType = AuthenticationType::OperatingSystem;
    }
    if (settings.authType == AuthenticationType::OperatingSystem) settings.authServices.push_back(wire::kAuthServiceNts);
    if (settings.tls) settings.protocol = "tcps";

    std::optional<std::string> account = environment.accountName;
    // A non-empty user variable wins over the account name; an empty one counts as unset.
    if (environment.userVariable && !environment.userVariable->empty()) account = environment.userVariable;
    if (account) {
        size_t backslash = account->find('\\');
        if (backslash != std::string::npos) {
            if (!given.osUser) settings.osUser = account->substr(backslash + 1);
        } else if (!given.osUser) {
            settings.osUser = *account;
        }
    }

    settings.computerName = environment.computerName;
    settings.programPath = environment.executablePath;
    settings.processId = environment.processId;
    if (!given.program) {
        // "/opt/app/run" gives "run"; a path without a slash is used whole.
        size_t slash = environment.executablePath.rfind('/');
        settings.programName = slash == std::string::npos ? environment.executablePath
                                                          : environment.executablePath.substr(slash + 1);
    }
    return Status::success();
}

// Removes slashes at the ends and keeps inner ones: "/a/b/" gives "a/b", and "//" gives an empty
// view.
std::string_view trimSlashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

Result<ConnectionSettings> readConnectionString(std::string_view dsn, const ProcessEnvironment& environment) {
    auto url = parseConnectionUrl(dsn);
    if (!url) return url.takeError();

    ConnectionSettings settings;
    settings.userName = std::move(url->userName);
    settings.password = std::move(url->password);
    // Set before the options are applied, so that DBA PRIVILEGE can change it.
    if (upperAscii(settings.userName) == "SYS") settings.adminPrivilege = AdminPrivilege::SysDba;

    auto entry = serverEntryFrom(url->hostPort);
    if (!entry) return entry.takeError();
    // An empty host is allowed at this point, because SERVER or CONNSTR may still supply the
    // addresses.
    if (!entry->host.empty()) settings.servers.push_back(std::move(entry.value()));

    // The path is the service name until SERVICE NAME or a descriptor replaces it.
    settings.serviceName = std::string(trimSlashes(url->path));

    GivenFlags given;
    if (Status status = applyOptions(url->rawQuery, settings, given); !status) return status.takeError();

    // Tested after the options, which may add servers, and before the wallet, which reads the
    // first one.
    if (settings.servers.empty()) return fault(db_texts::kEmptyServers);
    // Goes before complete(), which would take a password still to come from the wallet for a
    // missing one and switch to operating-system authentication.
    if (Status status = applyWallet(settings, given); !status) return status.takeError();
    if (Status status = complete(settings, given, environment); !status) return status.takeError();

    return settings;
}

}  // namespace dw
