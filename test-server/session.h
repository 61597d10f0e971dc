// One client connection of the test server: the listener exchange, the
// negotiation and login, then the calls (execute, fetch, LOB operations,
// commit, logoff) until the client goes away or the server stops. The session
// keeps the request loop and its dispatch, the open cursors and the
// scenario's faults; the rooms next to it do the rest (listener, negotiation,
// login, request_reader, reply_writer, value_writer, lob_store,
// builtin_statements).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/wire/byte_stream.h"
#include "database/wire/packet_trace.h"
#include "database/wire/read_buffer.h"
#include "test-server/bind_values.h"
#include "test-server/listener.h"
#include "test-server/lob_store.h"
#include "test-server/login.h"
#include "test-server/negotiation.h"
#include "test-server/packet_io.h"
#include "test-server/pipeline.h"
#include "test-server/release_profile.h"
#include "test-server/request_reader.h"
#include "test-server/reply_writer.h"
#include "test-server/scenario.h"
#include "test-server/server_shared.h"
#include "test-server/value_writer.h"

namespace dw::testserver {

class Session {
public:
    // `trace` (may be null) receives every packet in both directions.
    Session(ServerShared& shared, wire::ByteStream& stream, wire::PacketTrace* trace = nullptr);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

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
        std::vector<ColumnDefine> defines;  // how the client defined each column (none: as described)
        std::vector<std::string> previousCells;  // wire bytes of the row sent last (bit vector rows)
        std::string sql;                    // the statement's text, as the client parsed it
        std::vector<BindMetadata> binds;    // how the last execution bound its variables
        std::shared_ptr<Statement> echo;    // a bind echo query: its answer to the last execution
        bool describeAgain = false;         // new bind types gave the echo other columns
        uint32_t executions = 0;            // rows of values of the last execution
    };

    // Listener phase; false when the connection ends here.
    bool listen();

    // Faults.
    bool awaitReset();  // after a break: read up to the client's reset marker
    void applyDelay();
    const Faults& faultsFor(const Statement* statement) const;
    // Fault of a phase: true when the connection must end now.
    bool strikeFault(Phase phase, const Faults& faults);
    // Sends the control packet of `faults` when it strikes in `phase`.
    Status sendControl(Phase phase, const Faults& faults);

    // Calls.
    Status handleRequest(wire::ReadBuffer& in);
    Status handlePiggyback(wire::ReadBuffer& in);
    // A pipelined call after a failed one (abort mode), or the pipeline's end:
    // answered with the call status alone.
    Status replyStatusOnly();
    // A reply that starts with a message type no server sends; the connection then ends.
    Status sendUnknownMessage();
    // A row of a bit vector statement: the columns that repeat the row before left out.
    Status writeRowWithBitVector(wire::WriteBuffer& out, Cursor& cursor);
    Status handleProtocol(wire::ReadBuffer& in);
    Status handleDataTypes(wire::ReadBuffer& in);
    Status handleAuth(wire::ReadBuffer& in, uint8_t function);
    // Protocol, data types and login phase one in one message, answered at once.
    Status handleFastAuth(wire::ReadBuffer& in);
    Status handleExecute(wire::ReadBuffer& in, uint8_t function);
    Status handleFetch(wire::ReadBuffer& in);
    Status handleLobOp(wire::ReadBuffer& in);
    // The rows of bind values after an execute call, kept on the cursor (an
    // echo query's answer is made from them). A row the server cannot read
    // is answered with an error; false then, and the call is over.
    Result<bool> takeBindRows(wire::ReadBuffer& in, uint8_t function, const ExecuteRequest& request,
                              uint32_t cursorId, Cursor& cursor);
    BindLayout bindLayout(const Cursor& cursor) const;
    // The end of a non-query's execute after `out` (warnings so far): the out
    // binds, implicit results and row counts its scenario names, and the
    // row count (or the first failed execution's error).
    Status replyWithBinds(wire::WriteBuffer& out, const ExecuteRequest& request, uint32_t cursorId, Cursor& cursor);
    Status replyError(int code, const std::string& message, int position = 0, uint32_t cursorId = 0);

    // Cursors.
    // Opens a cursor over `statement`, parsed by the client as `sql`.
    uint32_t openCursor(const Statement& statement, const std::string& sql);
    Status runQuery(uint32_t cursorId, Cursor& cursor, bool describe, uint32_t fetchRows);

    const Scenario& scenario() const { return *shared_.scenario; }

    ServerShared& shared_;
    PacketIo io_;
    ReleaseProfile profile_;
    std::function<Status()> tlsRestart_;
    std::string clientCertificateName_;
    ListenerAccept accepted_;
    ReplyFormat format_{.fieldVersion = 0};  // the protocol exchange sets the release's
    Negotiation negotiation_;
    Login login_;
    LobStore lobs_;
    ValueWriter values_;
    Pipeline pipeline_;

    bool closed_ = false;
    bool countedQueryCall_ = false;
    bool droppingQueryCalls_ = false;
    int64_t rowsSent_ = 0;
    uint32_t nextCursorId_ = 1;
    std::map<uint32_t, Cursor> cursors_;
    std::map<std::string, Statement> builtins_;  // the built-in answers, by SQL text
};

}  // namespace dw::testserver
