// One TTC conversation over a network session: numbered function calls out,
// replies in, read through a ReadBuffer that pulls packet after packet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "database/errors/server_error.h"
#include "database/net/net_session.h"
#include "database/ttc/capabilities.h"
#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"

namespace dw::ttc {

using dw::ServerError;

// What the common part of a reply told about the call.
struct CallOutcome {
    uint32_t callStatus = 0;
    uint16_t cursorId = 0;  // from the error message that ends a statement call
    std::optional<ServerError> error;  // only when the server reported a non-zero code
    std::optional<uint64_t> queryId;
    bool flushOutBinds = false;
};

class Channel {
public:
    Channel(net::NetSession& session, Capabilities& caps) : session_(session), caps_(caps) {}

    // Writes the function header: message type, function code, sequence
    // number and (for newer field versions) the token number.
    void writeFunctionHeader(wire::WriteBuffer& out, uint8_t functionCode, uint8_t messageType = wire::kMsgFunction);
    Status send(const wire::WriteBuffer& out) { return session_.send(out.data()); }
    // Starts reading a reply: the buffer pulls further packets as needed.
    wire::ReadBuffer startReply();

    net::NetSession& session() { return session_; }
    Capabilities& caps() { return caps_; }

    // Set after a break was answered with a reset: the data packet that
    // follows the reset, with which the reply starts afresh.
    std::optional<std::string> takeRestart() {
        auto r = std::move(restart_);
        restart_.reset();
        return r;
    }

private:
    net::NetSession& session_;
    Capabilities& caps_;
    uint8_t sequence_ = 1;
    std::optional<std::string> restart_;
};

// How a call-specific handler dealt with one message of a reply. YesAndEnd
// ends the reply unless the server ends every reply with an end-of-request
// message; Final ends it in either mode (the protocol and data types replies,
// which never get that message, and a request to flush out binds).
enum class Handled { No, Yes, YesAndEnd, Final };

class ReplyHandler {
public:
    virtual ~ReplyHandler() = default;
    // Decodes the call's own message kinds; everything else is common.
    virtual Handled handle(uint8_t messageType, wire::ReadBuffer& in, CallOutcome& outcome) = 0;
    // The return-parameter message (kMsgParameter), whose layout depends on the call.
    virtual void handleParameters(wire::ReadBuffer& in, CallOutcome& outcome);
};

// Reads one whole reply, message after message in whatever order the server
// sends them, until its end. Protocol faults and broken connections are
// errors; a server error is part of the outcome.
Result<CallOutcome> readReply(Channel& channel, ReplyHandler& handler);

// Common message decoders, exposed for the handlers and for tests.
void readErrorInfo(wire::ReadBuffer& in, const Capabilities& caps, CallOutcome& outcome);
void readWarningInfo(wire::ReadBuffer& in);
void readServerSidePiggyback(wire::ReadBuffer& in);
// Skips a byte string that may be chunked (length byte 254).
void skipBytesChunked(wire::ReadBuffer& in);
// A length-prefixed text (empty for null).
std::string readText(wire::ReadBuffer& in);

}  // namespace dw::ttc
