/*
 * Plays the server side of one client connection: it answers the connect packet, then turns the
 * requests in the following data packets into replies built from the scenario. A dispatcher routes
 * negotiation, login, execute, fetch and LOB calls. Cursors, LOBs, the negotiated format and the
 * pipeline state belong to the session and carry over between calls, so a fetch needs a cursor
 * that an earlier execute opened. Faults are looked up at fixed phases of a call and can delay,
 * replace or withhold its reply; one that ends the conversation sets closed_, which stops the
 * loop.
 */
#include "test-server/session.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "database/wire/control_packet.h"
#include "database/wire/tns_constants.h"
#include "database/wire/ttc_constants.h"
#include "test-server/bind_echo.h"
#include "test-server/builtin_statements.h"
#include "test-server/listener.h"
#include "test-server/request_reader.h"
#include "test-server/session_identity_query.h"

namespace dw::testserver {

using wire::ReadBuffer;
using wire::WriteBuffer;

namespace {

// Lives at namespace scope because faultsFor returns a reference, which has to stay valid after
// the call.
Faults kNoFaults;

}  // namespace

// The callback given to values_ captures this, so the session has to stay at one address while
// values can be written. Through it a value inside a row can open a cursor in this session's own
// table.
Session::Session(ServerShared& shared, wire::ByteStream& stream, wire::PacketTrace* trace)
    : shared_(shared),
      io_(stream, trace),
      profile_(releaseProfile(shared.scenario->database)),
      negotiation_(shared.scenario->database, profile_, format_),
      login_(shared, profile_, format_, accepted_, clientCertificateName_),
      values_(*shared.scenario, format_, lobs_, [this](const Statement& statement) { return openCursor(statement, statement.sql); }) {}

// ---------------------------------------------------------------------------
// Faults

void Session::applyDelay() {
    // The delay comes from the scenario as a whole, even when the current statement carries faults
    // of its own.
    int ms = scenario().faults.delayMs;
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const Faults& Session::faultsFor(const Statement* statement) const {
    // The server's own answers (SYSTIMESTAMP) are never struck by faults.
    if (!statement || statement->builtin) return kNoFaults;
    // A statement's own faults replace the scenario's as a whole; nothing is merged field by field
    // here.
    if (statement->faults) return *statement->faults;
    return scenario().faults;
}

// Returns true when a fault has taken over the call: closed_ is then set and the caller must
// return without sending a reply. If several faults name the same phase, the first in the order
// drop, malformed, hostile, stall wins.
bool Session::strikeFault(Phase phase, const Faults& faults) {
    if (faults.dropAt == phase) {
        closed_ = true;
        return true;
    }
    if (faults.malformedAt == phase) {
        if (phase == Phase::Connect) {
            // A header whose length is shorter than the header itself.
            std::string bad = wire::encodePacket(wire::PacketType::Accept, "", false);
            // The first two bytes are read as one big-endian length, so the packet announces
            // 0x0003, that is 3 bytes.
            bad[0] = 0;
            bad[1] = 3;
            (void)io_.sendRaw(std::move(bad));
        } else {
            WriteBuffer out;
            // Switched off so that the bogus message does not go out marked as a finished
            // response.
            io_.setEndOfRequest(false);
            out.writeU8(0xEE);  // no such message type
            out.writeBytes(std::string(16, '\xEE'));
            (void)io_.sendData(out);
        }
        closed_ = true;
        return true;
    }
    if (phase == Phase::Execute && strikesAtExecute(faults.hostile)) {
        (void)sendHostileReply(io_, faults.hostile);
        closed_ = true;
        return true;
    }
    if (faults.stallAt == phase) {
        // Answer nothing: swallow what arrives until the peer or the server ends it.
        while (!shared_.stopping) {
            // A blocked read does not notice the stopping flag, which is looked at only between
            // packets; it returns when a packet arrives or the connection ends.
            if (!io_.readPacket()) break;
        }
        closed_ = true;
        return true;
    }
    return false;
}

// Succeeds without sending anything unless the control fault is set for this very phase. It does
// not end the call: the callers go on to send their normal reply, so the client meets the control
// packet first.
Status Session::sendControl(Phase phase, const Faults& faults) {
    if (faults.control == ControlKind::None || faults.controlAt != phase) return {};
    wire::ControlPacket control;
    if (faults.control == ControlKind::ResetOob) {
        control.command = wire::kControlTypeResetOob;
    } else {
        control.command = wire::kControlTypeInbandNotification;
        control.facility = faults.control == ControlKind::OraError ? wire::kControlFacilityOra : 0;
        // A shutdown and a text message have fixed error numbers; the remaining kinds take the
        // number from the scenario. Only OraError also sets the ORA facility above, the others
        // leave it at 0.
        control.error = faults.control == ControlKind::CmanShutdown ? wire::kErrSessionShutdown
                        : faults.control == ControlKind::Message    ? wire::kErrInbandMessage
                                                                    : static_cast<uint32_t>(faults.controlError);
        if (faults.control == ControlKind::Message) {
            control.length = static_cast<uint32_t>(faults.controlText.size());
            control.rest = faults.controlText;
        }
    }
    return io_.sendPacket(wire::PacketType::Control, wire::encodeControlPayload(control));
}

// ---------------------------------------------------------------------------
// Loop and dispatch

bool Session::listen() {
    // The first packet has to be a connect packet. Each false return makes run() leave before its
    // loop starts, so no request is read on a connection that was not accepted.
    Result<wire::Packet> packet = io_.readPacket();
    if (!packet || packet->type != wire::PacketType::Connect) return false;
    if (strikeFault(Phase::Connect, scenario().faults)) return false;
    // The callback may be empty, in which case the scenario's wish to renegotiate has no effect.
    if (tlsRestart_ && scenario().renegotiateTls) {
        // Ask for a new TLS handshake; the client then sends its connect packet again.
        if (!io_.sendPacket(wire::PacketType::Resend, "", wire::kPacketFlagTlsRenegotiate)) return false;
        // The resend packet has to leave through the old TLS session before this replaces it. The
        // connect packet read next overwrites the first one, so the listener answers the repeated
        // request.
        if (!tlsRestart_()) return false;
        packet = io_.readPacket();
        if (!packet || packet->type != wire::PacketType::Connect) return false;
    }
    std::optional<ListenerAccept> accepted = Listener(shared_, profile_, io_).answer(*packet);
    if (!accepted) return false;
    // Kept for later: the data-types and fast authentication handlers read from it what was
    // offered to the client.
    accepted_ = std::move(*accepted);
    return true;
}

bool Session::awaitReset() {
    // What the client sends before its reset (a request written before it
    // saw the break) is dropped, as the break cancels it.
    for (int guard = 0; guard < 1000; ++guard) {
        Result<wire::Packet> packet = io_.readPacket();
        if (!packet) return false;
        if (packet->type != wire::PacketType::Marker) continue;
        Result<wire::Marker> marker = wire::readMarker(*packet);
        if (marker && marker->value == wire::kMarkerReset) return true;
    }
    return false;
}

// Serves the connection until the client leaves, a fault sets closed_, the server stops, or a read
// or send fails. Returning is the only way the session ends; no error is passed to the caller.
void Session::run() {
    if (!listen()) return;
    while (!closed_ && !shared_.stopping) {
        Result<wire::Packet> packet = io_.readPacket();
        if (!packet) return;
        if (packet->type == wire::PacketType::Marker) {
            // A break or an interrupt: answer with a break, wait for the
            // client's reset, reset in turn, then report the cancelled call.
            Result<wire::Marker> marker = wire::readMarker(*packet);
            if (marker && (marker->value == wire::kMarkerBreak || marker->value == wire::kMarkerInterrupt)) {
                // The order of this exchange matters: the error reply may go out only after both
                // resets, because the client drops what it receives until then. The session stays
                // usable afterwards, with its cursors and login untouched.
                if (!io_.sendMarker(wire::kMarkerBreak) || !awaitReset()) return;
                if (!io_.sendMarker(wire::kMarkerReset)) return;
                if (!replyError(wire::kErrUserRequestedCancel,
                                "ORA-01013: user requested cancel of current operation")) {
                    return;
                }
            }
            // Other markers, such as a reset that follows no break, arrive here and get no answer.
            continue;
        }
        if (packet->type != wire::PacketType::Data) return;
        Result<wire::DataPacket> data = wire::readDataPacket(*packet);
        if (!data) return;
        if (data->flags & wire::kDataFlagsEof) return;  // the client closed the session
        // The callback supplies the payload of the next data packet when the request runs past the
        // end of this one, so the handlers can read a request without regard to packet borders.
        ReadBuffer in(std::move(data->data), [this] { return io_.nextDataPayload(); });
        // A failed status ends the session without a reply. Errors meant for the client are sent
        // through replyError, which returns the status of the send, so the loop goes on after
        // them.
        if (Status s = handleRequest(in); !s) return;
    }
}

// Handles the messages of one request. Only a piggyback lets the loop turn, since it can stand in
// front of the call it travels with; the other message types return after their handler.
Status Session::handleRequest(ReadBuffer& in) {
    while (true) {
        uint8_t type = in.readU8();
        if (in.failed()) return in.status();
        switch (type) {
        case wire::kMsgProtocol:
            return handleProtocol(in);
        case wire::kMsgDataTypes:
            return handleDataTypes(in);
        case wire::kMsgFastAuth:
            return handleFastAuth(in);
        case wire::kMsgPiggyback:
            if (Status s = handlePiggyback(in); !s) return s;
            if (in.atPacketEnd()) return {};  // a piggyback alone
            continue;
        case wire::kMsgFunction: {
            uint8_t function = in.readU8();
            format_.callSequence = in.readU8();
            // Clients below this field version send no token. Reading one for them would consume
            // the first bytes of the call's own fields.
            uint64_t token = format_.fieldVersion >= wire::kFieldVersion23_1Ext1 ? in.readUB8() : 0;
            if (in.failed()) return in.status();
            pipeline_.setToken(token);
            // Set before any branch can answer, so that an error or a skipped call carries the
            // same prefix as a normal reply.
            io_.setReplyPrefix(pipeline_.replyPrefix());
            // Tested ahead of the skip check below, so that the end call closes the pipeline even
            // after a failure in abort mode. The status goes out before end() resets the state.
            // Without an active pipeline the call falls through to the default branch and gets
            // ORA-03115.
            if (function == wire::kFuncPipelineEnd && pipeline_.active()) {
                in.readUB4();  // id (unused)
                Status sent = replyStatusOnly();
                pipeline_.end();
                return sent;
            }
            // Abort mode: the rest of the pipeline after a failure is not run.
            if (pipeline_.skipping()) return replyStatusOnly();
            switch (function) {
            case wire::kFuncAuthPhaseOne:
            case wire::kFuncAuthPhaseTwo:
                return handleAuth(in, function);
            case wire::kFuncExecute:
            case wire::kFuncReexecute:
            case wire::kFuncReexecuteAndFetch:
                // This is an ordinary error reply, so the session stays open and the client can
                // still log in.
                if (!login_.loggedIn()) return replyError(1012, "ORA-01012: not logged on");
                return handleExecute(in, function);
            case wire::kFuncFetch:
                if (!login_.loggedIn()) return replyError(1012, "ORA-01012: not logged on");
                return handleFetch(in);
            case wire::kFuncLobOp:
                return handleLobOp(in);
            case wire::kFuncVersion: {
                // The banner and the version number (the JDBC driver asks).
                const int* v = scenario().database.versionParts;
                std::string banner = "Oracle Database " + scenario().database.versionText + " - Production";
                WriteBuffer out;
                out.writeU8(wire::kMsgParameter);
                out.writeUB2(static_cast<uint16_t>(banner.size()));
                writeText(out, format_, banner);
                // The five version parts are packed into 8, 4, 8, 4 and 8 bits from the top.
                // Version 19.3.0.0.0 gives 19 << 24 = 0x13000000 plus 3 << 20 = 0x00300000,
                // together 0x13300000.
                out.writeUB4((uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 20) | (uint32_t(v[2]) << 12) |
                             (uint32_t(v[3]) << 8) | uint32_t(v[4]));
                writeStatus(out);
                return io_.sendData(out);
            }
            case wire::kFuncLogoff: {
                WriteBuffer out;
                writeStatus(out);
                return io_.sendData(out);
            }
            case wire::kFuncCommit:
            case wire::kFuncRollback:
            case wire::kFuncPing:
            case wire::kFuncSessionRelease: {
                // The four calls are answered alike, with a bare status after the scenario's
                // delay. Nothing is committed, undone or released here, and cursors and LOBs stay
                // as they are.
                applyDelay();
                WriteBuffer out;
                writeStatus(out);
                return io_.sendData(out);
            }
            default:
                return replyError(3115, "ORA-03115: unsupported network datatype or representation");
            }
        }
        default:
            return Error::protocol("unexpected message type " + std::to_string(type));
        }
    }
}

// Applies a message that gets no reply of its own. An error returned from here therefore ends the
// session instead of reaching the client as an ORA error.
Status Session::handlePiggyback(ReadBuffer& in) {
    Result<PiggybackRequest> request = readPiggyback(in, format_.fieldVersion);
    if (!request) return request.takeError();
    if (request->function == wire::kFuncPipelineBegin) {
        // Only a server that offered "end of request" takes pipelined calls.
        if (!negotiation_.endOfRequest()) return Error::protocol("pipelining was not offered");
        pipeline_.begin(request->pipeline);
        return {};
    }
    // The locators arrive as one string of fixed-size pieces. A string of two pieces and five
    // spare bytes drops two LOBs and ignores the rest.
    for (size_t at = 0; at + kLocatorSize <= request->locators.size(); at += kLocatorSize) {
        lobs_.drop(std::string_view(request->locators).substr(at, kLocatorSize));
    }
    for (uint32_t id : request->cursorIds) {
        if (request->function == wire::kFuncCloseCursors) {
            cursors_.erase(id);
        } else if (auto it = cursors_.find(id); it != cursors_.end()) {
            // A cancelled cursor stays open; its remaining rows are dropped.
            const Statement& st = *it->second.statement;
            // Moving the position to the end makes the next fetch find no rows: a cursor at row 20
            // of 500 jumps to 500, and runQuery then answers ORA-01403. Ids that name no cursor
            // are ignored.
            it->second.nextRow = st.generatedCount ? *st.generatedCount : static_cast<int64_t>(st.rows.size());
        }
    }
    return {};
}

// Sends a message in place of a negotiation reply and closes the session. It returns success, so
// the loop ends through closed_, and it leaves the end-of-request setting as the caller has it.
Status Session::sendUnknownMessage() {
    WriteBuffer out;
    out.writeU8(0xEE);  // no such message type
    out.writeBytes(std::string(16, '\xEE'));
    (void)io_.sendData(out);
    closed_ = true;
    return {};
}

Status Session::replyStatusOnly() {
    WriteBuffer out;
    writeStatus(out);
    return io_.sendData(out);
}

// The failure is noted before the reply is sent, so that a pipeline in abort mode skips the calls
// after this one. The position is a 0-based offset into the SQL text, and 0 also stands for no
// position.
Status Session::replyError(int code, const std::string& message, int position, uint32_t cursorId) {
    pipeline_.noteFailure();
    applyDelay();
    WriteBuffer out;
    writeError(out, format_, {code, message, position, cursorId, 0});
    return io_.sendData(out);
}

// ---------------------------------------------------------------------------
// Negotiation and login

Status Session::handleProtocol(ReadBuffer& in) {
    WriteBuffer out;
    // Runs even when a fault will replace the answer, so a malformed request still ends the
    // session with its own error.
    if (Status s = negotiation_.protocolReply(in, out); !s) return s;
    applyDelay();
    if (scenario().faults.hostile == HostileReply::ProtocolReply) return sendUnknownMessage();
    return io_.sendData(out);
}

Status Session::handleDataTypes(ReadBuffer& in) {
    WriteBuffer out;
    if (Status s = negotiation_.dataTypesReply(in, out, accepted_.endOfRequestOffered); !s) return s;
    applyDelay();
    if (scenario().faults.hostile == HostileReply::DataTypesReply) return sendUnknownMessage();
    Status sent = io_.sendData(out);
    // Changed only after the send: this reply still ends the old way, and those after it end as
    // just negotiated.
    io_.setEndOfRequest(negotiation_.endOfRequest());
    return sent;
}

Status Session::handleAuth(ReadBuffer& in, uint8_t function) {
    Result<AuthRequest> request = readAuthRequest(in, format_.textsWithLength, negotiation_.ub4ChunkLengths());
    if (!request) return request.takeError();
    applyDelay();
    // Only a starting value, as the result type has to hold something; both branches below
    // overwrite it.
    Result<LoginAnswer> answer = Error::generic("no login phase");
    if (function == wire::kFuncAuthPhaseOne) {
        // Only phase one is open to this fault, so a login meets it once and not again at phase
        // two.
        if (strikeFault(Phase::Auth, scenario().faults)) return {};
        answer = login_.phaseOne(*request);
    } else {
        answer = login_.phaseTwo(*request);
    }
    if (!answer) return answer.takeError();
    // A refused login is an answer, not a failure of the session, so the loop keeps reading
    // requests after it.
    if (answer->refused) return replyError(answer->refused->code, answer->refused->message);
    return io_.sendData(answer->reply);
}

// Reads three messages packed into one, in a fixed order: protocol, data types, then the login
// call. Both negotiation answers are appended to the same buffer as the login answer, and nothing
// is sent until the last line. A message out of place is a protocol error that ends the session
// with no reply.
Status Session::handleFastAuth(ReadBuffer& in) {
    if (!accepted_.fastAuthOffered) return Error::protocol("fast authentication was not offered");
    // The one reply to the three messages holds both negotiation answers.
    const HostileReply hostile = scenario().faults.hostile;
    if (hostile == HostileReply::ProtocolReply || hostile == HostileReply::DataTypesReply) {
        // Ended as the client expects a whole reply, so that it reads the message.
        io_.setEndOfRequest(accepted_.endOfRequestOffered);
        return sendUnknownMessage();
    }
    in.readU8();  // fast authentication version
    in.readU8();  // flags 1 (the server converts characters)
    in.readU8();  // flags 2
    if (in.readU8() != wire::kMsgProtocol || in.failed()) return Error::protocol("fast authentication without protocol message");
    WriteBuffer out;
    if (Status s = negotiation_.protocolReply(in, out); !s) return s;
    in.readU16BE();  // server character set, its flag and the national one: unused
    in.readU8();
    in.readU16BE();
    // The field version the login call is written at (the drivers write 19.1 ext 1).
    const uint8_t callFieldVersion = in.readU8();
    if (in.readU8() != wire::kMsgDataTypes || in.failed()) return Error::protocol("fast authentication without data types");
    if (Status s = negotiation_.dataTypesReply(in, out, accepted_.endOfRequestOffered, true); !s) return s;
    // Login phase one, or phase two alone: a certificate login (the thin
    // drivers' externalAuth over TLS) has no challenge.
    const uint8_t messageType = in.readU8();
    const uint8_t function = in.readU8();
    if (messageType != wire::kMsgFunction ||
        (function != wire::kFuncAuthPhaseOne && function != wire::kFuncAuthPhaseTwo)) {
        return in.failed() ? in.status() : Error::protocol("fast authentication without a login call");
    }
    format_.callSequence = in.readU8();
    // The login call is laid out for the version stated inside this message, not for the
    // negotiated one, so that version decides whether a token follows.
    if (callFieldVersion >= wire::kFieldVersion23_1Ext1) in.readUB8();  // token number
    Result<AuthRequest> request = readAuthRequest(in, format_.textsWithLength, negotiation_.ub4ChunkLengths());
    if (!request) return request.takeError();
    applyDelay();
    if (strikeFault(Phase::Auth, scenario().faults)) return {};
    Result<LoginAnswer> answer =
        function == wire::kFuncAuthPhaseOne ? login_.phaseOne(*request) : login_.phaseTwo(*request);
    if (!answer) return answer.takeError();
    // One response: the protocol and data-types answers, then the challenge,
    // ending as every reply after the data-types answer ends.
    if (answer->refused) {
        // Written into the shared buffer instead of going through replyError, which would send a
        // reply of its own without the negotiation answers in front.
        writeError(out, format_, {answer->refused->code, answer->refused->message, 0, 0, 0});
    } else {
        out.writeBytes(answer->reply.data());
    }
    io_.setEndOfRequest(negotiation_.endOfRequest());
    return io_.sendData(out);
}

// ---------------------------------------------------------------------------
// Cursors: execute and fetch

uint32_t Session::openCursor(const Statement& statement, const std::string& sql) {
    // Ids count upwards and are not handed out again when a cursor closes, so a stale id finds no
    // cursor instead of a newer one.
    uint32_t id = nextCursorId_++;
    Cursor cursor;
    // The cursor holds a pointer, so the statement has to outlive it. That is why the server's own
    // answers are stored in builtins_ before a cursor is opened on them.
    cursor.statement = &statement;
    cursor.sql = sql;
    // This can run while runQuery is writing a row and holds a reference to another cursor, so
    // cursors_ has to be a container whose insertions leave references valid.
    cursors_[id] = std::move(cursor);
    return id;
}

// Sends up to fetchRows rows from the cursor's position and moves it, so the next fetch goes on
// from there. With 25 rows and fetches of 10, nextRow goes 10, 20, 25; the third reply holds 5
// rows and already says ORA-01403. With 20 rows the second reply says so, and no empty fetch is
// needed.
Status Session::runQuery(uint32_t cursorId, Cursor& cursor, bool describe, uint32_t fetchRows) {
    const Statement& s = *cursor.statement;
    const Faults& faults = faultsFor(&s);
    // A generated count takes precedence over the rows listed in the statement.
    int64_t total = s.generatedCount ? *s.generatedCount : static_cast<int64_t>(s.rows.size());
    applyDelay();
    // The phase follows the describe flag, not the call: an execution that sends no describe
    // information counts as a fetch here.
    if (Status st = sendControl(describe ? Phase::Execute : Phase::Fetch, faults); !st) return st;
    WriteBuffer out;
    if (describe && faults.serverPiggybacks) writeServerPiggybacks(out, format_);
    if (describe) writeDescribe(out, format_, s.columns);
    if (describe) writeWarning(out, format_, s.warningCode, s.warningMessage);
    if (fetchRows > 0 && cursor.nextRow < total) {
        writeRowHeader(out, fetchRows);
        for (uint32_t n = 0; n < fetchRows && cursor.nextRow < total; ++n) {
            // rowsSent_ runs over the whole session, not over one query. With a limit of 15 and
            // fetches of 10, the second fetch breaks off after 5 rows. Zero drops before the first
            // row, and a negative limit switches this off.
            if (faults.dropAfterRows >= 0 && rowsSent_ >= faults.dropAfterRows) {
                // The rows so far, as an unfinished response.
                io_.setEndOfRequest(false);
                (void)io_.sendData(out);
                closed_ = true;
                return {};
            }
            Status written = s.bitVector ? writeRowWithBitVector(out, cursor)
                                         : values_.writeRow(out, s, cursor.defines, cursor.nextRow);
            if (Status st = std::move(written); !st) {
                // A value the scenario cannot encode: report it as a server error.
                pipeline_.noteFailure();
                // Discards what is still buffered, so the error does not follow a half-written
                // row. Parts sent earlier stay with the client. The position is not moved past the
                // bad row, so another fetch meets it again.
                out.clear();
                writeError(out, format_,
                           {932, "ORA-00932: inconsistent datatypes: " + st.error().text, 0, cursorId,
                            static_cast<uint64_t>(cursor.nextRow)});
                return io_.sendData(out);
            }
            ++cursor.nextRow;
            // The server's own answers do not use up the rows allowed before a drop.
            if (!cursor.statement->builtin) ++rowsSent_;
            // A large result leaves in parts instead of growing one buffer. With an SDU of 8192, a
            // part goes out after the row that brings it to 32768 bytes or more.
            if (out.size() >= 4 * io_.sdu()) {
                if (Status st = io_.sendData(out, true); !st) return st;
            }
        }
    }
    if (s.queryId || describe) writeQueryParameters(out, cursorId, s.queryId.value_or(0));
    // ORA-01403 is the normal end of the rows, not a failure, which is why noteFailure is not
    // called for it.
    bool done = cursor.nextRow >= total;
    writeError(out, format_,
               {done ? wire::kErrNoDataFound : 0, done ? "ORA-01403: no data found" : "", 0, cursorId,
                static_cast<uint64_t>(cursor.nextRow)});
    return io_.sendData(out);
}

// Sends only the cells that differ from the row before. Each cell is first encoded by itself,
// because the comparison is made on the encoded bytes. If the second of three columns repeats,
// bits 0 and 2 are set, the vector byte is 5 and the count sent is 2.
Status Session::writeRowWithBitVector(WriteBuffer& out, Cursor& cursor) {
    const Statement& s = *cursor.statement;
    // The cells come from the listed rows, so nextRow has to be below their number and the row
    // needs a cell for each column.
    const std::vector<Cell>& row = s.rows[static_cast<size_t>(cursor.nextRow)];
    std::vector<std::string> cells;
    for (size_t i = 0; i < s.columns.size(); ++i) {
        WriteBuffer cell;
        // A column the client has not defined is encoded with the default define.
        ColumnDefine define = i < cursor.defines.size() ? cursor.defines[i] : ColumnDefine{};
        if (Status st = values_.writeValue(cell, s.columns[i], define, row[i]); !st) return st;
        cells.push_back(cell.data());
    }
    // One bit a column, set for the columns sent; the first row of a cursor
    // has nothing to repeat.
    std::string bits((s.columns.size() + 7) / 8, '\0');
    uint16_t sent = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i < cursor.previousCells.size() && cells[i] == cursor.previousCells[i]) continue;
        bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
        ++sent;
    }
    // A row in which all cells changed goes out without a vector.
    if (sent < cells.size()) {
        out.writeU8(wire::kMsgBitVector);
        out.writeUB2(sent);
        out.writeBytes(bits);
    }
    out.writeU8(wire::kMsgRowData);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (bits[i / 8] & (1 << (i % 8))) out.writeBytes(cells[i]);
    }
    // Keeps the complete row, repeated cells included, so the next comparison does not depend on
    // what was sent. It is reached only after all cells were encoded.
    cursor.previousCells = std::move(cells);
    return {};
}

// Has two ways in. With the parse option the SQL text is looked up and a new cursor is opened;
// without it the request names a cursor from an earlier call. Both ways then meet to take the
// binds, and the reply is either the outcome of a non-query or the describe information and first
// rows of a query.
Status Session::handleExecute(ReadBuffer& in, uint8_t function) {
    Result<ExecuteRequest> read =
        readExecuteRequest(in, function, format_.fieldVersion, format_.textsWithLength, format_.sb1Universal);
    if (!read) return read.takeError();
    ExecuteRequest& request = *read;
    const Statement* statement = nullptr;
    std::optional<std::vector<std::string>> echoColumns;
    if (request.options & wire::kExecParse) {
        // The scenario is asked first, so it can give its own answer to a text that would
        // otherwise be echoed or answered as a builtin.
        statement = scenario().findStatement(request.sql);
        if (!statement) echoColumns = bindEchoColumns(request.sql);
        if (!statement && echoColumns) {
            // Answered once the binds are read; described with no columns till then.
            Statement& kept = builtins_[request.sql];
            // The same text may have been run before, so the stored entry is reset before it is
            // filled again.
            kept = Statement{};
            kept.sql = request.sql;
            kept.isQuery = true;
            kept.builtin = true;
            statement = &kept;
        }
        if (!statement) {
            std::optional<Statement> builtin = builtinStatement(request.sql, scenario().database);
            if (!builtin) builtin = sessionIdentityQuery(request.sql, login_.identity());
            if (builtin) {
                Statement& kept = builtins_[request.sql];
                kept = std::move(*builtin);
                statement = &kept;
            }
        }
        if (statement) {
            const Faults& faults = faultsFor(statement);
            if (strikeFault(Phase::Execute, faults)) return {};
            if (!countedQueryCall_ && !statement->builtin) {
                countedQueryCall_ = true;
                // Counts connections, not calls, since countedQueryCall_ lets each session add
                // only one. With a limit of 2, the first two connections get 1 and 2 and are
                // dropped; the third gets 3 and is served.
                droppingQueryCalls_ = ++shared_.queryCallConnections <= faults.dropQueryCalls;
            }
            if (droppingQueryCalls_) {
                closed_ = true;
                return {};
            }
        }
        if (!statement) {
            if (!request.sql.empty() && request.sql.back() == ';') {
                // The position points at the semicolon itself: for the nine characters of "SELECT
                // 1;" it is 8.
                return replyError(911, "ORA-00911: invalid character", static_cast<int>(request.sql.size() - 1));
            }
            return replyError(900, "ORA-00900: invalid SQL statement");
        }
        // The refusals from here on return before openCursor, so a failed parse leaves no cursor
        // behind.
        if (statement->errorCode != 0) {
            return replyError(statement->errorCode, statement->errorMessage, statement->errorPosition);
        }
        if (std::optional<std::string> unlisted = negotiation_.unlistedType(*statement)) {
            return replyError(3115, *unlisted);
        }
        // The new id replaces whatever cursor id the request carried, so parsing again never
        // reuses a cursor.
        request.cursorId = openCursor(*statement, request.sql);
        // Each echo cursor gets a copy of its own, separate from the entry in builtins_ that all
        // executions of this text share.
        if (echoColumns) cursors_[request.cursorId].echo = std::make_shared<Statement>(*statement);
    }
    auto it = cursors_.find(request.cursorId);
    if (it == cursors_.end()) return replyError(1001, "ORA-01001: invalid cursor");
    Cursor& cursor = it->second;
    Result<bool> bound = takeBindRows(in, function, request, request.cursorId, cursor);
    if (!bound) return bound.takeError();
    // A false result ends the call without a further reply from here.
    if (!*bound) return {};
    // Read from the cursor after the binds are taken. For a call without a parse, the local
    // pointer is still null up to this point.
    statement = cursor.statement;
    // A parse has already passed this check above; testing again would strike the same execution
    // twice.
    if (!(request.options & wire::kExecParse)) {
        if (strikeFault(Phase::Execute, faultsFor(statement))) return {};
    }
    // An execution that brings no defines keeps the ones the cursor already has.
    if (!request.defines.empty()) cursor.defines = request.defines;
    if (faultsFor(statement).hostile == HostileReply::PipelineToken) io_.setReplyPrefix(pipeline_.replyPrefix(1));

    if (!statement->isQuery) {
        applyDelay();
        if (Status st = sendControl(Phase::Execute, faultsFor(statement)); !st) return st;
        WriteBuffer out;
        if (faultsFor(statement).serverPiggybacks) writeServerPiggybacks(out, format_);
        writeWarning(out, format_, statement->warningCode, statement->warningMessage);
        return replyWithBinds(out, request, request.cursorId, cursor);
    }
    // A (re-)execution or a new define starts the rows again.
    if (request.options & (wire::kExecExecute | wire::kExecParse | wire::kExecDefine)) {
        // Position and remembered cells are reset together: otherwise the first row could be sent
        // as a repeat of cells from the previous run.
        cursor.nextRow = 0;
        cursor.previousCells.clear();
    }
    // A query that takes its time before the first row; the link stays idle.
    if (int ms = faultsFor(statement).firstRowDelayMs; ms > 0 && (request.options & wire::kExecExecute)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // The describe information goes with a parse (or an explicit describe)
    // only: a define call is answered with rows.
    bool describe = (request.options & (wire::kExecParse | wire::kExecDescribe)) != 0 && function == wire::kFuncExecute;
    // The flag works once: it is read and cleared in one step, so the execution after this one is
    // not described again because of it.
    const bool describeAgain = std::exchange(cursor.describeAgain, false);
    describe = describe || describeAgain;
    // Without the fetch option no rows are sent, and the reply holds the describe information, if
    // due, and a status.
    uint32_t fetchRows = (request.options & wire::kExecFetch) ? request.numIters : 0;
    // Rows with LOB-like columns are sent only once the client has defined how it
    // wants them (locators or inline data): a client that has not defined them yet
    // defines them right after the describe information.
    bool lobLike = false;
    for (const Column& c : statement->columns) {
        ColumnType t = c.type->type;
        lobLike = lobLike || t == ColumnType::Clob || t == ColumnType::NClob || t == ColumnType::Blob ||
                  t == ColumnType::Json || t == ColumnType::Vector;
    }
    // With zero rows the describe information still goes out, and nextRow stays at 0 for the call
    // that brings the defines.
    if (lobLike && ((request.options & wire::kExecParse) || describeAgain) && request.defines.empty()) fetchRows = 0;
    return runQuery(request.cursorId, cursor, describe, fetchRows);
}

Status Session::handleFetch(ReadBuffer& in) {
    Result<FetchRequest> request = readFetchRequest(in);
    if (!request) return request.takeError();
    auto it = cursors_.find(request->cursorId);
    if (it == cursors_.end()) return replyError(1001, "ORA-01001: invalid cursor");
    if (strikeFault(Phase::Fetch, faultsFor(it->second.statement))) return {};
    // A count of 0 is raised to 1, as a fetch of no rows would leave the cursor where it is. A
    // fetch never describes the columns.
    return runQuery(request->cursorId, it->second, false, std::max<uint32_t>(request->count, 1));
}

// ---------------------------------------------------------------------------
// LOB operations

Status Session::handleLobOp(ReadBuffer& in) {
    // The JDBC thin driver (the client that asked for universal SB1 fields)
    // writes LOB data in chunks with one-byte lengths.
    Result<LobRequest> read = readLobRequest(in, format_.ub4ChunkLengths && !format_.sb1Universal);
    if (!read) return read.takeError();
    const LobRequest& request = *read;
    applyDelay();

    WriteBuffer out;
    if (request.operation == wire::kLobOpRead || request.operation == wire::kLobOpGetLength) {
        const LobStore::Lob* lob = lobs_.find(request.locator);
        if (!lob) return replyError(22275, "ORA-22275: invalid LOB locator specified");
        const uint64_t length = lob->length();
        // The number reported after the locator: the whole length for a length call, the amount
        // really read for a read.
        uint64_t result = length;
        if (request.operation == wire::kLobOpRead) {
            // Offsets in the request count from 1, and 0 is taken as the start too.
            uint64_t start = request.offset == 0 ? 0 : request.offset - 1;
            // An amount of zero reads to the end (BFILE readers do not know the length).
            uint64_t wanted = request.amount == 0 ? length : request.amount;
            // Cuts the amount to what is left: with length 100, offset 91 and amount 50, start is
            // 90 and count is 10. At offset 101 the start equals the length and count is 0, so
            // subtracting cannot wrap around.
            uint64_t count = start >= length ? 0 : std::min(wanted, length - start);
            Result<std::string> piece = lob->read(request.offset, count, format_.clientCharset);
            if (!piece) return replyError(22275, "ORA-22275: " + piece.error().text);
            out.writeU8(wire::kMsgLobData);
            writeValueBytes(out, format_, *piece);
            result = count;
        }
        out.writeU8(wire::kMsgParameter);
        out.writeBytes(request.locator);
        if (request.sendAmount) out.writeSB8(static_cast<int64_t>(result));
    } else if (request.operation == wire::kLobOpCreateTemp) {
        // A new empty LOB of the type asked for (its code in the destination
        // offset, the character set form in the source offset); its locator
        // replaces the client's, then the character set and flags.
        ColumnType type = request.destinationOffset == oracle_type::kBlob ? ColumnType::Blob
                          : request.offset == kCharsetFormNational         ? ColumnType::NClob
                                                                           : ColumnType::Clob;
        std::string locator = lobs_.keep(std::string(), type);
        // The flag is added with an OR, so the other bits of that byte keep their values.
        locator[wire::kLobLocOffsetFlag4] =
            static_cast<char>(locator[wire::kLobLocOffsetFlag4] | wire::kLobLocFlagsTemp);
        if (request.locator.size() > locator.size()) {
            // As long as the client's (the JDBC driver's are longer), its internal length to match.
            locator.resize(request.locator.size(), '\0');
            // The first two bytes hold the big-endian length without themselves: a locator padded
            // to 300 bytes stores 298, that is 0x01 and 0x2A.
            locator[0] = static_cast<char>((locator.size() - 2) >> 8);
            locator[1] = static_cast<char>(locator.size() - 2);
        }
        out.writeU8(wire::kMsgParameter);
        out.writeBytes(locator);
        out.writeUB2(type == ColumnType::NClob  ? wire::kCharsetUtf16
                     : type == ColumnType::Clob ? wire::kCharsetUtf8
                                                : 0);
        out.writeU8(0);
        if (request.sendAmount) out.writeSB8(static_cast<int64_t>(request.amount));
    } else {
        // Only a write and a free touch the store here. The other operations just get their
        // locator back, with the chunk size or 0 as the amount.
        if (request.operation == wire::kLobOpWrite) {
            LobStore::Lob* lob = lobs_.find(request.locator);
            if (!lob) return replyError(22275, "ORA-22275: invalid LOB locator specified");
            lob->write(request.offset, request.data);
        } else if (request.operation == wire::kLobOpFreeTemp) {
            lobs_.drop(request.locator);
        }
        out.writeU8(wire::kMsgParameter);
        out.writeBytes(request.locator);
        if (request.sendAmount) {
            out.writeSB8(request.operation == wire::kLobOpGetChunkSize ? kLobChunkSize
                         : request.operation == wire::kLobOpWrite     ? static_cast<int64_t>(request.data.size())
                                                                : 0);
        }
        if (request.hasBool) out.writeU8(0);
    }
    // The empty error record is the success status that closes the reply. The failures above
    // return through replyError, so what they had put in this buffer is never sent.
    writeError(out, format_, {});
    return io_.sendData(out);
}

}  // namespace dw::testserver
