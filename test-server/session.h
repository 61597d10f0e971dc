// One client connection of the test server: the listener exchange (accept,
// redirect, refuse), protocol and data-type negotiation, the O5LOGON login and
// then the calls (execute, fetch, LOB operations, commit, logoff) until the
// client goes away or the server stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/wire/packet.h"
#include "database/wire/packet_trace.h"
#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"
#include "test-server/release_profile.h"
#include "test-server/scenario.h"

namespace dw::testserver {

// What all sessions of one server share.
struct ServerShared {
    std::shared_ptr<const Scenario> scenario;
    uint16_t port = 0;
    uint16_t tlsPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> queryCallConnections{0};  // connections that reached a query call
    std::atomic<uint32_t> nextSessionId{100};
    std::string traceDirectory;               // a trace file per connection when set
};

class Session {
public:
    // `trace` (may be null) receives every packet in both directions.
    Session(ServerShared& shared, net::ByteStream& stream, net::PacketTrace* trace = nullptr)
        : shared_(shared), stream_(stream), trace_(trace) {}
    // Serves the connection until it ends; never throws.
    void run();
    // The common name of the TLS client certificate, for certificate logins.
    void setClientCertificateName(std::string name) { clientCertificateName_ = std::move(name); }
    // How a TLS connection makes a new handshake when asked to renegotiate.
    void setTlsRestart(std::function<Status()> restart) { tlsRestart_ = std::move(restart); }

private:
    struct Cursor {
        const Statement* statement = nullptr;
        int64_t nextRow = 0;             // index of the next row to send
        std::vector<uint8_t> defines;    // client-defined wire types per column (0 = as described)
    };
    struct Lob {
        std::string content;             // UTF-8 (CLOB), UTF-16BE (NCLOB) or bytes
        ColumnType type = ColumnType::Blob;
    };

    // Listener phase; false when the connection ends here.
    bool listen();
    // The network services negotiation, when the scenario takes part in it.
    bool negotiateNetworkServices();
    // Accept packet in the layout of the negotiated version.
    std::string acceptPayload(uint16_t version, uint8_t naFlags0, uint8_t naFlags1, bool endOfRequest) const;
    // A listener that requires native network encryption: accept with that
    // flag, then refuse the client's service negotiation.
    void refuseWithoutEncryption(uint16_t version);
    // Sends the control packet of `faults` when it strikes in `phase`.
    Status sendControl(Phase phase, const Faults& faults);
    void writeServerPiggybacks(ttc::WriteBuffer& out);
    void writeWarning(ttc::WriteBuffer& out, const Statement& statement);
    // Texts (names, messages) as the client sends its own: with a length
    // prefix after the conversion-length flag, else bare.
    void writeText(ttc::WriteBuffer& out, std::string_view text) const;
    void writeTextWithUB4Length(ttc::WriteBuffer& out, std::string_view text) const;
    void writeSB1(ttc::WriteBuffer& out, int value) const;
    // The database zone as the 11-byte interval of the data-types reply.
    std::string dbTimeZoneInterval() const;
    bool negotiateAndServe();

    // Packets and requests.
    Result<net::Packet> readPacket();
    Result<std::string> nextDataPayload();
    Status sendPacket(net::PacketType type, std::string_view payload, uint8_t flags = 0);
    // Sends `out` as data packets; with `partial` keeps the last incomplete packet.
    Status sendData(ttc::WriteBuffer& out, bool partial = false);
    Status sendMarker(uint8_t value);
    // Traces an encoded packet on its way out and returns it.
    std::string traced(std::string packet);
    void applyDelay();
    // Fault of a phase: true when the connection must end now.
    bool strikeFault(Phase phase, const Faults& faults);

    // Calls.
    Status handleRequest(ttc::ReadBuffer& in);
    Status handleProtocol(ttc::ReadBuffer& in);
    Status handleDataTypes(ttc::ReadBuffer& in);
    Status handleAuth(ttc::ReadBuffer& in, uint8_t function);
    Status finishLogin(const std::optional<std::string>& proof);
    Status handleExecute(ttc::ReadBuffer& in, uint8_t function);
    Status handleFetch(ttc::ReadBuffer& in);
    Status handleLobOp(ttc::ReadBuffer& in);
    Status handlePiggyback(ttc::ReadBuffer& in);
    Status runQuery(uint32_t cursorId, Cursor& cursor, bool describe, uint32_t fetchRows);

    // Replies.
    void writeStatus(ttc::WriteBuffer& out);
    void writeError(ttc::WriteBuffer& out, int code, const std::string& message, int position,
                    uint32_t cursorId, uint64_t rowCount);
    void writeDescribe(ttc::WriteBuffer& out, const Statement& statement);
    void writeDescribeBody(ttc::WriteBuffer& out, const Statement& statement);
    Status writeRow(ttc::WriteBuffer& out, Cursor& cursor, int64_t row);
    Status writeValue(ttc::WriteBuffer& out, const Column& column, uint8_t define, const Cell& cell);
    // Keeps `content` (UTF-8 for CLOB, UTF-16BE for NCLOB, else bytes) for LOB
    // reads and returns its locator.
    std::string keepLob(std::string content, ColumnType type);
    Status replyError(int code, const std::string& message, int position = 0, uint32_t cursorId = 0);

    const Faults& faultsFor(const Statement* statement) const;
    // The login user's verifier: PBKDF2 (12c) where the release has it; an
    // unknown user gets the release's default.
    bool usesVerifier12c() const {
        return profile_.verifier12c && (!user_ || user_->verifier == VerifierKind::V12c);
    }
    // The built-in answer to SELECT SYSTIMESTAMP FROM DUAL: the real clock in the
    // scenario's zone.
    Statement makeSystimestamp() const;
    // The built-in answer to the query of the session's NLS parameters.
    Statement makeNlsParameters() const;
    // The built-in answer to SELECT DBTIMEZONE FROM DUAL.
    Statement makeDbTimeZone() const;
    // ORA-03115 text when a column's type is missing from the client's list.
    std::optional<std::string> unlistedType(const Statement& statement) const;

    ServerShared& shared_;
    net::ByteStream& stream_;
    net::PacketTrace* trace_;
    const Scenario& scenario() const { return *shared_.scenario; }

    ReleaseProfile profile_;
    std::function<Status()> tlsRestart_;
    bool largeSdu_ = false;
    uint16_t tnsVersion_ = 0;
    bool endOfRequestOffered_ = false;  // accept flag sent
    bool endOfRequest_ = false;         // every reply ends with the end-of-request message
    bool clientTzEx_ = false;
    bool clientConvLength_ = true;      // texts from the client carry a length prefix
    bool clientListedTypes_ = false;
    std::set<uint16_t> clientTypes_;    // the client's data-types list
    // 1-byte signed fields (a column's scale) as the client asked in its
    // data-types list: a bare byte by default, length-prefixed
    // when it asked for the universal representation (the JDBC thin driver).
    bool sb1Universal_ = false;
    uint8_t callSequence_ = 0;          // sequence number of the call being answered
    uint32_t sdu_ = 8192;
    uint8_t fieldVersion_ = 0;
    uint16_t clientCharset_ = 873;  // asked for by the client in the data-types message
    bool closed_ = false;
    bool countedQueryCall_ = false;
    bool droppingQueryCalls_ = false;
    int64_t rowsSent_ = 0;

    // Login state.
    const User* user_ = nullptr;
    std::string sessionKeyA_;     // server's plain key part
    std::string passwordHash_;
    std::string salt_;
    std::string cskSalt_;
    bool loggedIn_ = false;
    std::string serviceName_;
    std::string connectData_;  // the descriptor the listener accepted
    std::string clientCertificateName_;

    Statement systimestamp_;
    Statement nlsParameters_;
    Statement dbTimeZone_;
    uint32_t nextCursorId_ = 1;
    std::map<uint32_t, Cursor> cursors_;
    uint64_t nextLobId_ = 1;
    std::map<uint64_t, Lob> lobs_;
};

}  // namespace dw::testserver
