// One client connection of the test server: the listener exchange (accept,
// redirect, refuse), protocol and data-type negotiation, the O5LOGON login and
// then the calls (execute, fetch, LOB operations, commit, logoff) until the
// client goes away or the server stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/net/packet.h"
#include "database/net/packet_trace.h"
#include "database/ttc/read_buffer.h"
#include "database/ttc/write_buffer.h"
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
    bool negotiateAndServe();

    // Packets and requests.
    Result<net::Packet> readPacket();
    Result<std::string> nextDataPayload();
    Status sendPacket(net::PacketType type, std::string_view payload, uint8_t flags = 0);
    // Sends `out` as data packets; with `partial` keeps the last incomplete packet.
    Status sendData(ttc::WriteBuffer& out, bool partial = false);
    Status sendMarker(uint8_t kind);
    // Writes encoded packets, tracing each.
    Status writePackets(const std::string& wire);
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
    // The built-in answer to SELECT SYSTIMESTAMP FROM DUAL: the real clock in the
    // scenario's zone.
    Statement makeSystimestamp() const;
    // The built-in answer to the query of the session's NLS parameters.
    Statement makeNlsParameters() const;

    ServerShared& shared_;
    net::ByteStream& stream_;
    net::PacketTrace* trace_;
    const Scenario& scenario() const { return *shared_.scenario; }

    bool largeSdu_ = false;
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
    uint32_t nextCursorId_ = 1;
    std::map<uint32_t, Cursor> cursors_;
    uint64_t nextLobId_ = 1;
    std::map<uint64_t, Lob> lobs_;
};

}  // namespace dw::testserver
