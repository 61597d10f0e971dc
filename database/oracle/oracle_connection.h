// One logged-in session with an Oracle database: made from connection
// settings (servers tried in order, listener answers, negotiation, login).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/connstr/connection_settings.h"
#include "database/net/net_session.h"
#include "database/errors/server_error.h"
#include "database/wire/packet_trace.h"
#include "database/net/tcp_stream.h"
#include "database/net/tls_stream.h"
#include "database/query_deadline.h"
#include "database/ttc/capabilities.h"
#include "database/ttc/channel.h"
#include "database/types/column_value_decoder.h"

namespace dw {

class OracleConnection {
public:
    // Connects and logs in, within the settings' timeouts and the deadline.
    static Result<std::unique_ptr<OracleConnection>> open(const ConnectionSettings& settings,
                                                          const QueryDeadline& deadline);
    ~OracleConnection();

    ttc::Channel& channel() { return *channel_; }
    const DecodeContext& decodeContext() const { return decode_; }
    const ConnectionSettings& settings() const { return settings_; }
    // A statement's text as the server takes it: in the named client
    // character set when there is one, else unchanged UTF-8.
    Result<std::string> sqlText(std::string_view utf8) const;
    // Text the server sent in the database character set (column names,
    // error messages) as UTF-8.
    std::string serverText(const std::string& bytes) const;

    // Binds waits to `deadline`. With `breakOnDeadline`, a deadline passing
    // while the server is being waited for interrupts the call on the wire.
    void watchDeadline(const QueryDeadline* deadline, bool breakOnDeadline);

    // A cursor to close at the next round trip.
    void closeCursorLater(uint16_t cursorId);
    // Logs off and ends the session (best effort).
    void close();
    void markBroken() { broken_ = true; }
    bool broken() const { return broken_; }

    // Every failure of a call on this connection passes here on its way up:
    // a server's error gets its message as UTF-8, and a broken stream,
    // bytes that make no sense or a server error whose code ends the session
    // mark the connection broken.
    Error settle(Error error);
    Error settle(const ttc::ServerError& error) { return settle(fromServer(error)); }

private:
    OracleConnection() = default;
    // Where to look for a listener and what to send it.
    struct ListenerRoute {
        std::vector<ServerEntry> servers;
        std::string connectData;  // empty: a descriptor built for each entry
        bool redirected = false;  // sent on by a listener: connectData goes as it is
    };
    // A listener's answer, with the session it came on.
    struct ListenerAnswer {
        net::ConnectAnswer answer;
        std::unique_ptr<net::NetSession> session;
        net::TcpStream* tcp = nullptr;  // owned by session
        std::string connectData;        // what was sent
        bool tls = false;
    };

    // Connects to the first server that accepts, following redirects.
    Status connectServers(const QueryDeadline& deadline);
    // Tries the route's servers in order: nothing once one accepted (the
    // session is then this connection's), a listener's redirect, or the last
    // failure.
    Result<std::optional<net::ConnectAnswer>> tryServers(const ListenerRoute& route,
                                                         const QueryDeadline& deadline);
    // The route a redirect names; the service it names replaces the settings'.
    Result<ListenerRoute> followRedirect(const net::ConnectAnswer& answer);
    // Dials one server, secures the stream when the entry asks for TLS, and
    // sends the connect request.
    Result<ListenerAnswer> reachListener(const ServerEntry& entry, const ListenerRoute& route,
                                         const QueryDeadline& deadline);
    // A stream to the server, waiting within the connect timeout.
    Result<std::unique_ptr<net::TcpStream>> dial(const ServerEntry& entry, const QueryDeadline& deadline) const;
    // The TLS handshake over `tcp` with the wallet's certificates.
    Result<std::unique_ptr<net::TlsStream>> secure(std::unique_ptr<net::TcpStream> tcp, const ServerEntry& entry,
                                                   const std::string& address) const;
    Status negotiateNetworkServices();
    Status login();
    TimeZone databaseZone();
    TimeZone serverZone();
    // The first value of the first row of a one-row query on this session; none
    // when the call fails (the connection is then marked broken), the server
    // answers with an error, or the value is null.
    std::optional<std::string> queryOneValue(const char* sql);

    ConnectionSettings settings_;
    std::unique_ptr<wire::PacketTrace> trace_;
    net::TcpStream* tcp_ = nullptr;  // owned by session_
    std::unique_ptr<net::NetSession> session_;
    std::string connectData_;  // what the listener accepted: reported at login
    bool tls_ = false;         // the session runs over TLS
    std::unique_ptr<ttc::Capabilities> caps_;
    std::unique_ptr<ttc::Channel> channel_;
    DecodeContext decode_;
    std::vector<uint16_t> cursorsToClose_;
    bool broken_ = false;
    bool closed_ = false;
};

// Checks the authentication service names: NTS, KERBEROS5 and TCPS, or a
// single ALL or NONE.
Status checkAuthServices(const std::vector<std::string>& services);

// The connect descriptor for a server entry when the settings give none.
std::string buildConnectDescriptor(const ConnectionSettings& settings, const ServerEntry& entry);

// The database time zone from the text DBTIMEZONE gives: an offset such as
// "+05:30", a name of UTC, or a region resolved through the time zone database.
std::optional<TimeZone> databaseZoneFromText(std::string_view text);

// The ALTER SESSION statement run at login: language, territory and the
// client computer's current UTC offset. Language and territory names may hold
// letters, digits, blanks, "_", "-" and "." only (they become part of SQL).
Result<std::string> sessionSettingsStatement(const ConnectionSettings& settings, int utcOffsetSeconds);

}  // namespace dw
