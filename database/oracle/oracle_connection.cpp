#include "database/oracle/oracle_connection.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>

#include "common/platform/local_time.h"
#include "database/connstr/auth_services.h"
#include "database/connstr/connect_descriptor.h"
#include "database/errors/error_texts.h"
#include "database/errors/server_error.h"
#include "database/net/network_services.h"
#include "database/net/tls_stream.h"
#include "database/ttc/auth_crypto.h"
#include "database/ttc/messages/auth_message.h"
#include "database/ttc/messages/data_types_message.h"
#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/protocol_message.h"
#include "database/types/charset_converter.h"
#include "database/types/datetime.h"
#include "database/types/region_ids.h"

namespace dw {
namespace {

constexpr int kMaxRedirects = 8;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int localUtcOffsetSeconds() {
    return platform::localTimeAt(platform::realTimeNow().seconds).offsetSeconds;
}

uint32_t privilegeMode(AdminPrivilege privilege) {
    switch (privilege) {
        case AdminPrivilege::SysDba: return wire::kAuthModeSysdba;
        case AdminPrivilege::SysOper: return wire::kAuthModeSysoper;
        case AdminPrivilege::SysAsm: return wire::kAuthModeSysasm;
        case AdminPrivilege::SysBackup: return wire::kAuthModeSysbackup;
        case AdminPrivilege::SysDg: return wire::kAuthModeSysdg;
        case AdminPrivilege::SysKm: return wire::kAuthModeSyskm;
        case AdminPrivilege::SysRac: return wire::kAuthModeSysrac;
        case AdminPrivilege::None: break;
    }
    return 0;
}

// Opens the trace the settings ask for. A directory that cannot be made only
// means no trace; a named file that cannot be opened is a failure.
Result<std::unique_ptr<wire::PacketTrace>> openTrace(const ConnectionSettings& settings) {
    if (!settings.traceDirectory.empty()) {
        if (!wire::createTraceDirectory(settings.traceDirectory)) {
            return std::unique_ptr<wire::PacketTrace>();
        }
        const platform::RealTime now = platform::realTimeNow();
        const LocalDateTime local = platform::localTimeAt(now.seconds);
        char name[512];
        std::snprintf(name, sizeof name, "%s/trace_%d_%02d_%02d_%02d_%02d_%02d_%ld.log",
                      settings.traceDirectory.c_str(), local.year, local.month, local.day,
                      local.hour, local.minute, local.second, now.nanoseconds);
        Result<std::unique_ptr<wire::PacketTrace>> trace = wire::PacketTrace::open(name);
        if (!trace) return std::unique_ptr<wire::PacketTrace>();
        return trace;
    }
    if (!settings.traceFile.empty()) {
        Result<std::unique_ptr<wire::PacketTrace>> trace = wire::PacketTrace::open(settings.traceFile);
        if (!trace) return Error::generic(db_texts::kTraceFileFailure + trace.error().text);
        return trace;
    }
    return std::unique_ptr<wire::PacketTrace>();
}

// "host:port" of a server entry as the user wrote it (an IPv6 host in brackets).
std::string entryAddress(const ServerEntry& entry) {
    bool ipv6 = entry.host.find(':') != std::string::npos && entry.host.front() != '[';
    return (ipv6 ? "[" + entry.host + "]" : entry.host) + ":" + std::to_string(entry.port);
}

// A failure before the listener answered at all: the peer is no Oracle
// listener (or one that expects TLS). Reported with the address and what
// happened, and never retried as a lost connection.
Error beforeListenerAnswer(Error e, const std::string& address, bool tls) {
    if (e.kind == ErrorKind::Timeout) return e;
    // An end of stream and a reset are the same fault here (which one comes
    // depends on timing), so they share one text.
    std::string what;
    if (e.kind == ErrorKind::BrokenConnection) {
        what = db_texts::kClosedBeforeAnswer;
    } else if (e.kind == ErrorKind::Protocol) {
        what = db_texts::kNoListenerAnswer + ("(" + e.text + ")");
    } else {
        what = e.text;
    }
    std::string hint = tls ? db_texts::kHintTlsPort : db_texts::kHintPlainPort;
    return Error::generic(db_texts::kConnectTo + address + ": " + what + hint);
}

// Eight random bytes that name this connection in the services negotiation.
Result<std::array<uint8_t, 8>> newConnectionId() {
    Result<std::string> bytes = crypto::randomBytes(8);
    if (!bytes) return bytes.takeError();
    std::array<uint8_t, 8> id{};
    for (size_t i = 0; i < id.size() && i < bytes->size(); ++i) id[i] = static_cast<uint8_t>((*bytes)[i]);
    return id;
}

}  // namespace

std::optional<TimeZone> databaseZoneFromText(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (auto offset = parseUtcOffset(text)) return offset;
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Names of UTC itself, in whatever case the database keeps them.
    if (upper == "UTC" || upper == "GMT" || upper == "UNIVERSAL" || upper == "ZULU" ||
        upper == "Z") {
        return TimeZone::utc();
    }
    if (text == "Local") return std::nullopt;  // not a zone a database can name
    return TimeZone::resolve(text);
}

static bool isSafeNlsName(const std::string& name) {
    for (char c : name) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

Result<std::string> sessionSettingsStatement(const ConnectionSettings& settings, int utcOffsetSeconds) {
    // The names go into a statement: anything but plain name characters is refused.
    if (!isSafeNlsName(settings.language) || !isSafeNlsName(settings.territory)) {
        return Error::connectionString(db_texts::kBadNlsName);
    }
    std::string sql = "ALTER SESSION SET";
    if (!settings.language.empty()) sql += " NLS_LANGUAGE='" + settings.language + "'";
    if (!settings.territory.empty()) sql += " NLS_TERRITORY='" + settings.territory + "'";
    sql += " TIME_ZONE='" + ttc::timeZoneOffsetText(utcOffsetSeconds) + "'";
    return sql;
}

Result<std::unique_ptr<OracleConnection>> OracleConnection::open(const ConnectionSettings& settings,
                                                                 const QueryDeadline& deadline) {
    std::unique_ptr<OracleConnection> c(new OracleConnection());
    c->settings_ = settings;
    Result<std::unique_ptr<wire::PacketTrace>> trace = openTrace(settings);
    if (!trace) return trace.takeError();
    c->trace_ = std::move(trace.value());
    if (Status s = c->connectServers(deadline); !s) return s.takeError();
    c->watchDeadline(&deadline, false);
    if (Status s = checkAuthServices(settings.authServices); !s) return s.takeError();
    if (Status s = c->negotiateNetworkServices(); !s) return s.takeError();
    if (Status s = c->login(); !s) {
        // After a timed-out read the replies are out of step: no logoff, which would wait again.
        if (s.error().kind == ErrorKind::Timeout) c->broken_ = true;
        return s.takeError();
    }
    return c;
}

OracleConnection::~OracleConnection() { close(); }

Status OracleConnection::connectServers(const QueryDeadline& deadline) {
    if (settings_.servers.empty()) return Error::generic(db_texts::kNoServers);
    ListenerRoute route{settings_.servers, settings_.connectDescriptor, false};
    for (int redirects = 0;; ++redirects) {
        Result<std::optional<net::ConnectAnswer>> redirect = tryServers(route, deadline);
        if (!redirect) return redirect.takeError();
        if (!redirect.value()) return {};
        if (redirects == kMaxRedirects) return Error::generic(db_texts::kTooManyRedirects);
        Result<ListenerRoute> next = followRedirect(*redirect.value());
        if (!next) return next.takeError();
        route = std::move(next.value());
    }
}

Result<std::optional<net::ConnectAnswer>> OracleConnection::tryServers(
    const ListenerRoute& route, const QueryDeadline& deadline) {
    Error last = Error::generic(db_texts::kNoServers);
    for (const ServerEntry& entry : route.servers) {
        Result<ListenerAnswer> reached = reachListener(entry, route, deadline);
        if (!reached) {
            last = reached.takeError();
            continue;
        }
        const net::ConnectAnswer& answer = reached->answer;
        switch (answer.kind) {
            case net::ConnectAnswer::Kind::Accepted:
                if (answer.nativeServicesRequired && !reached->tls) {
                    last = Error::generic(db_texts::kNativeEncryptionRequiredByServer);
                    continue;
                }
                tcp_ = reached->tcp;
                session_ = std::move(reached->session);
                connectData_ = std::move(reached->connectData);
                tls_ = reached->tls;
                return std::optional<net::ConnectAnswer>();
            case net::ConnectAnswer::Kind::Other:
                return Error::generic(db_texts::kUnknownListenerAnswer);
            case net::ConnectAnswer::Kind::Refused:
                last = refusalError(answer.refuseText);
                continue;
            case net::ConnectAnswer::Kind::Redirected:
                return std::optional<net::ConnectAnswer>(answer);
        }
    }
    return last;
}

Result<OracleConnection::ListenerRoute> OracleConnection::followRedirect(const net::ConnectAnswer& answer) {
    Result<std::vector<ServerEntry>> addresses = readDescriptorAddresses(answer.redirectAddress);
    if (!addresses) return addresses.takeError();
    if (addresses->empty()) return Error::generic(db_texts::kNoDescriptorAddress);
    // The login reports the service the listener sent us on to.
    DescriptorConnectData cd = readDescriptorConnectData(answer.redirectConnectData);
    if (cd.serviceName) settings_.serviceName = *cd.serviceName;
    if (cd.sid) settings_.sid = *cd.sid;
    if (cd.instanceName) settings_.instanceName = *cd.instanceName;
    settings_.connectDescriptor.clear();
    return ListenerRoute{std::move(addresses.value()), answer.redirectConnectData, true};
}

Result<OracleConnection::ListenerAnswer> OracleConnection::reachListener(const ServerEntry& entry,
                                                                         const ListenerRoute& route,
                                                                         const QueryDeadline& deadline) {
    std::string protocol = lower(entry.protocol);
    bool tls = protocol == "tcps" ? true : protocol == "tcp" ? false : settings_.tls;
    if (!tls && (settings_.encryptionLevel == ServiceLevel::Required ||
                 settings_.integrityLevel == ServiceLevel::Required)) {
        // Only TLS gives this client an encrypted, integrity-checked session.
        return Error::generic(db_texts::kNativeEncryptionRequiredBySettings);
    }
    // A redirect's connect data is sent as the listener gave it, even when empty.
    std::string data = route.connectData;
    if (!route.redirected && data.empty()) {
        Result<std::string> built = buildConnectDescriptor(settings_, entry);
        if (!built) return built.takeError();
        data = std::move(built.value());
    }
    Result<std::unique_ptr<net::TcpStream>> tcp = dial(entry, deadline);
    if (!tcp) return tcp.takeError();
    net::TcpStream* raw = tcp.value().get();
    const std::string address = entryAddress(entry);
    std::unique_ptr<wire::ByteStream> stream;
    if (tls) {
        Result<std::unique_ptr<net::TlsStream>> secured = secure(std::move(tcp.value()), entry, address);
        if (!secured) return secured.takeError();
        stream = std::move(secured.value());
    } else {
        stream = std::move(tcp.value());
    }
    auto session = std::make_unique<net::NetSession>(std::move(stream), trace_.get());
    session->setWantNetworkServices(net::wantsNetworkServices(settings_.authServices));
    Result<net::ConnectAnswer> answer = session->handshake(data, route.redirected);
    if (!answer) return beforeListenerAnswer(answer.takeError(), address, tls);
    return ListenerAnswer{std::move(answer.value()), std::move(session), raw, std::move(data), tls};
}

Result<std::unique_ptr<net::TcpStream>> OracleConnection::dial(const ServerEntry& entry,
                                                               const QueryDeadline& deadline) const {
    auto connectTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        settings_.connectTimeout.count() > 0 ? settings_.connectTimeout : std::chrono::nanoseconds(0));
    Result<std::unique_ptr<net::TcpStream>> tcp =
        settings_.unixSocketPath.empty()
            ? net::TcpStream::connect(entry.host, static_cast<int>(entry.port), connectTimeout, &deadline)
            : net::TcpStream::connectLocal(settings_.unixSocketPath, &deadline);
    if (!tcp) return tcp.takeError();
    net::WaitPolicy policy;
    policy.deadline = &deadline;
    if (settings_.readWriteTimeout.count() > 0) {
        policy.ioTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.readWriteTimeout);
    }
    if (connectTimeout.count() > 0 && (policy.ioTimeout.count() == 0 || connectTimeout < policy.ioTimeout)) {
        policy.ioTimeout = connectTimeout;  // the listener's answer is part of connecting
    }
    tcp.value()->setPolicy(policy);
    return tcp;
}

Result<std::unique_ptr<net::TlsStream>> OracleConnection::secure(std::unique_ptr<net::TcpStream> tcp,
                                                                 const ServerEntry& entry,
                                                                 const std::string& address) const {
    net::TlsOptions options;
    options.serverName = entry.host;
    options.verifyServer = settings_.verifyServerCertificate;
    if (settings_.wallet) {
        options.trustedCertsDer = settings_.wallet->certificatesDer;
        options.clientCertsDer = settings_.wallet->certificatesDer;
        options.clientKeysDer = settings_.wallet->privateKeysDer;
    }
    Result<std::unique_ptr<net::TlsStream>> secured = net::TlsStream::connect(std::move(tcp), options);
    if (secured) return secured;
    // A failed handshake is not a lost session: it is reported with the
    // address and never retried.
    Error e = secured.takeError();
    if (e.kind == ErrorKind::Timeout) return e;
    e.text = db_texts::kTlsHandshakeWith + address + ": " + e.text;
    e.kind = ErrorKind::Generic;
    return e;
}

Status OracleConnection::negotiateNetworkServices() {
    if (!session_->networkServicesOn()) return {};
    Result<std::array<uint8_t, 8>> id = newConnectionId();
    if (!id) return id.takeError();
    std::string request = net::encodeNetworkServicesRequest(settings_.authServices, id.value());
    if (Status s = session_->send(request); !s) return s;
    Result<std::string> reply = session_->receive();
    if (!reply) return reply.takeError();
    Result<net::NetworkServicesAnswer> answer = net::parseNetworkServicesAnswer(reply.value());
    if (!answer) return answer.takeError();
    if (answer->serviceError != 0) {
        return serviceError(static_cast<int>(answer->serviceError), tls_);
    }
    // The client has an authenticator for none of these.
    if (answer->chosenAuthService == wire::kAuthServiceKerberos) {
        return Error::generic(db_texts::kNoKerberos);
    }
    if (answer->chosenAuthService == wire::kAuthServiceNts) {
        return Error::generic(db_texts::kOsLoginUnsupported);
    }
    return {};
}

Status OracleConnection::login() {
    switch (settings_.authType) {
        case AuthenticationType::Password: break;
        case AuthenticationType::Kerberos: return Error::generic(db_texts::kNoKerberos);
        case AuthenticationType::OperatingSystem:
            return Error::generic(db_texts::kOsLoginUnsupported);
        case AuthenticationType::TlsCertificate:
            // The server takes the user from the client certificate of the TLS session.
            if (!tls_) return Error::generic(db_texts::kCertificateLoginNeedsTls);
            if (!settings_.wallet || settings_.wallet->privateKeysDer.empty()) {
                return Error::generic(db_texts::kCertificateLoginNeedsCertificate);
            }
            break;
    }
    caps_ = std::make_unique<ttc::Capabilities>(session_->supportsEndOfRequest());
    channel_ = std::make_unique<ttc::Channel>(*session_, *caps_);
    Result<ttc::ServerProtocolInfo> protocol = ttc::negotiateProtocol(*channel_);
    if (!protocol) return settle(protocol.takeError());
    if (Status s = checkServerCharsets(caps_->charsetId, caps_->ncharsetId); !s) return s;
    // A named client character set: the database's bytes pass unconverted and
    // are read as that set.
    if (settings_.clientCharsetId) caps_->clientCharsetId = caps_->charsetId;
    decode_.nameCharsetId = caps_->clientCharsetId;  // the server's messages from here on
    if (Status s = ttc::negotiateDataTypes(*channel_, localUtcOffsetSeconds()); !s) return settle(s.takeError());

    ttc::LoginRequest request;
    request.user = settings_.userName;
    request.password = settings_.password;
    request.privilegeMode = privilegeMode(settings_.adminPrivilege);
    request.terminal = "unknown";
    request.program = settings_.programName;
    request.machine = settings_.computerName;
    request.pid = std::to_string(settings_.processId);
    request.osUser = settings_.osUser;
    request.proxyClientName = settings_.proxyClientName;
    request.connectDescriptor = connectData_;
    Result<std::string> alterSession = sessionSettingsStatement(settings_, localUtcOffsetSeconds());
    if (!alterSession) return alterSession.takeError();
    request.alterSession = std::move(alterSession.value());
    Result<ttc::SessionData> session = settings_.authType == AuthenticationType::TlsCertificate
                                           ? ttc::loginExternal(*channel_, request)
                                           : ttc::login(*channel_, request);
    if (!session) return settle(session.takeError());

    decode_.nationalCharsetId = caps_->ncharsetId;
    if (settings_.clientCharsetId) decode_.clientCharsetId = *settings_.clientCharsetId;
    decode_.databaseZone = databaseZone();
    decode_.serverZone = serverZone();
    if (broken_) return Error::broken(db_texts::kLostReadingSessionSettings);
    decode_.lobFetchMode = settings_.lobFetch;
    return {};
}

TimeZone OracleConnection::databaseZone() {
    // An offset announced in the data types reply (TZ_EX).
    if (caps_->databaseZoneOffsetSeconds) return TimeZone::fixedOffset(*caps_->databaseZoneOffsetSeconds);
    // A region by its id, when the id has a name the time zone database knows.
    if (caps_->databaseZoneRegionId) {
        if (std::optional<std::string_view> name = regionNameOf(*caps_->databaseZoneRegionId)) {
            if (auto zone = databaseZoneFromText(*name)) return *zone;
        }
    }
    // Any other region, or a server that does not tell: ask. What cannot be read is UTC.
    std::optional<std::string> text = queryOneValue("SELECT DBTIMEZONE FROM DUAL");
    if (!text) return TimeZone::utc();
    return databaseZoneFromText(*text).value_or(TimeZone::utc());
}

TimeZone OracleConnection::serverZone() {
    if (broken_) return TimeZone::utc();
    if (!settings_.serverTimeZoneName.empty()) {
        if (auto zone = TimeZone::resolve(settings_.serverTimeZoneName)) return *zone;
    }
    // The database host's current offset, as its current timestamp carries it.
    std::optional<std::string> timestamp = queryOneValue("SELECT SYSTIMESTAMP FROM DUAL");
    if (!timestamp) return TimeZone::utc();
    Result<TimeZone> zone = zoneOfTimestampTz(*timestamp);
    return zone ? zone.value() : TimeZone::utc();
}

std::optional<std::string> OracleConnection::queryOneValue(const char* sql) {
    ttc::StatementReply reply(*caps_);
    Result<ttc::ExecuteResult> result =
        ttc::executeStatement(*channel_, sql, ttc::StatementKind::Query, 1, reply);
    if (!result) {
        broken_ = true;
        return std::nullopt;
    }
    closeCursorLater(result->cursorId);
    if (result->outcome.error || reply.rowCount() == 0 || reply.columns().empty()) return std::nullopt;
    const ttc::Cell& value = reply.rowCells(0)[0];
    if (value.kind() == ttc::Cell::Kind::Null) return std::nullopt;
    return std::string(reply.bytes(value));
}

Result<std::string> OracleConnection::sqlText(std::string_view utf8) const {
    if (!settings_.clientCharsetId) return std::string(utf8);
    return convertFromUtf8(*settings_.clientCharsetId, utf8);
}

Error OracleConnection::settle(Error error) {
    if (error.kind == ErrorKind::Server) error.text = serverText(error.text);
    if (isBrokenConnection(error) || error.kind == ErrorKind::Protocol) broken_ = true;
    return error;
}

std::string OracleConnection::serverText(const std::string& bytes) const {
    if (decode_.nameCharsetId == wire::kCharsetUtf8) return bytes;
    Result<std::string> text = convertToUtf8(decode_.nameCharsetId, bytes);
    return text ? text.value() : bytes;
}

void OracleConnection::watchDeadline(const QueryDeadline* deadline, bool breakOnDeadline) {
    if (!tcp_) return;
    net::WaitPolicy& policy = tcp_->policy();
    policy.deadline = deadline;
    policy.ioTimeout = std::chrono::milliseconds(0);
    if (settings_.readWriteTimeout.count() > 0) {
        policy.ioTimeout =
            std::chrono::duration_cast<std::chrono::milliseconds>(settings_.readWriteTimeout);
    }
    policy.onDeadline = nullptr;
    if (breakOnDeadline && session_) {
        net::NetSession* session = session_.get();
        policy.onDeadline = [session]() { (void)session->sendBreak(); };
    }
}

void OracleConnection::closeCursorLater(uint16_t cursorId) {
    if (cursorId != 0) cursorsToClose_.push_back(cursorId);
}

void OracleConnection::close() {
    if (closed_) return;
    closed_ = true;
    if (!channel_ || broken_) return;
    watchDeadline(nullptr, false);
    // The logoff waits no longer than any other read of this connection.
    std::chrono::milliseconds wait(5000);
    if (settings_.readWriteTimeout.count() > 0) {
        wait = std::clamp(
            std::chrono::duration_cast<std::chrono::milliseconds>(settings_.readWriteTimeout),
            std::chrono::milliseconds(1), wait);
    }
    tcp_->policy().ioTimeout = wait;
    if (ttc::logoff(*channel_, cursorsToClose_)) session_->sendEof();
}

}  // namespace dw
