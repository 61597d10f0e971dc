#include "database/ttc/channel.h"

namespace dw::ttc {
namespace {

// Sanity caps on counts read from the wire.
constexpr uint32_t kMaxBatchErrors = 65535;
constexpr uint32_t kMaxKeyValuePairs = 100000;
constexpr int kMaxEmptyPackets = 1000;

}  // namespace

void Channel::writeFunctionHeader(wire::WriteBuffer& out, uint8_t functionCode, uint8_t messageType) {
    out.writeU8(messageType);
    out.writeU8(functionCode);
    out.writeU8(sequence_);
    sequence_ = static_cast<uint8_t>(sequence_ + 1);
    if (sequence_ == 0) sequence_ = 1;
    if (caps_.fieldVersion >= wire::kFieldVersion23_1Ext1) out.writeUB8(0);  // token number
}

wire::ReadBuffer Channel::startReply() {
    wire::ReadBuffer in({}, [this, empty = 0]() mutable -> Result<std::string> {
        Result<std::string> next = session_.receive();
        if (!next) return next;
        // A peer that sends nothing but empty packets is not answering.
        empty = next->empty() ? empty + 1 : 0;
        if (empty > kMaxEmptyPackets) return Error::protocol("too many empty packets");
        if (session_.takeReset()) {
            // The reply was cut off by a break: start over with what follows.
            restart_ = std::move(next.value());
            return Error::protocol("reply interrupted by a reset");
        }
        return next;
    });
    return in;
}

void ReplyHandler::handleParameters(wire::ReadBuffer& in, CallOutcome&) {
    // Key/value pairs whose meaning does not matter here.
    uint16_t count = in.readUB2();
    for (uint16_t i = 0; i < count && !in.failed(); ++i) {
        in.readUB4();
        readText(in);
        if (in.readUB4() > 0) readText(in);
        in.readUB4();
    }
}

std::string readText(wire::ReadBuffer& in) { return in.readBytesWithLength().value_or(std::string()); }

void skipBytesChunked(wire::ReadBuffer& in) { (void)in.readBytesWithLength(); }

void readErrorInfo(wire::ReadBuffer& in, const Capabilities& caps, CallOutcome& outcome) {
    ServerError error;
    outcome.callStatus = in.readUB4();  // end of call status
    in.readUB2();                       // end to end sequence number
    uint32_t rowNumber = in.readUB4();  // current row number
    uint16_t shortCode = in.readUB2();  // error number
    in.readUB2();                       // array element error
    in.readUB2();                       // array element error
    error.cursorId = in.readUB2();      // cursor id
    int16_t position = in.readSB2();    // error position
    in.readU8();                        // sql type
    in.readU8();                        // fatal
    in.readU8();                        // flags
    in.readU8();                        // user cursor options
    in.readU8();                        // UPI parameter
    in.readU8();                        // warning flag
    in.readUB4();                       // rowid: rba
    in.readUB2();                       //        partition id
    in.readU8();                        //        (unused)
    in.readUB4();                       //        block number
    in.readUB2();                       //        slot number
    in.readUB4();                       // OS error
    in.readU8();                        // statement error
    in.readU8();                        // call number
    in.readUB2();                       // padding
    in.readUB4();                       // success iterations
    if (in.readUB4() > 0) skipBytesChunked(in);  // logical rowid
    uint16_t numErrors = in.readUB2();  // batch error codes
    if (numErrors > 0) {
        uint8_t first = in.readU8();
        for (uint16_t i = 0; i < numErrors && !in.failed(); ++i) {
            if (first == wire::kLongLengthIndicator) in.readUB4();
            in.readUB2();
        }
        if (first == wire::kLongLengthIndicator) in.skip(1);
    }
    uint32_t numOffsets = in.readUB4();  // batch error row offsets
    if (numOffsets > kMaxBatchErrors) {
        in.failProtocol("too many batch error offsets");
        return;
    }
    if (numOffsets > 0) {
        uint8_t first = in.readU8();
        for (uint32_t i = 0; i < numOffsets && !in.failed(); ++i) {
            if (first == wire::kLongLengthIndicator) in.readUB4();
            in.readUB4();
        }
        if (first == wire::kLongLengthIndicator) in.skip(1);
    }
    uint16_t numMessages = in.readUB2();  // batch error messages
    if (numMessages > 0) {
        in.skip(1);
        for (uint16_t i = 0; i < numMessages && !in.failed(); ++i) {
            in.readUB2();
            readText(in);
            in.skip(2);
        }
    }
    // The extended error number and row count came with the 12.1 field
    // version; an 11.2 server has only the short fields above.
    if (caps.fieldVersion >= wire::kFieldVersion12_1) {
        error.code = static_cast<int>(in.readUB4());  // error number (extended)
        error.rowCount = in.readUB8();                // row number (extended)
    } else {
        error.code = shortCode;
        error.rowCount = rowNumber;
    }
    if (caps.fieldVersion >= wire::kFieldVersion20_1) {
        in.readUB4();  // sql type
        in.readUB4();  // server checksum
    }
    if (error.code != 0) {
        error.position = position >= 0 ? position : 0;
        error.message = readText(in);
        while (!error.message.empty() &&
               (error.message.back() == '\n' || error.message.back() == ' ' ||
                error.message.back() == '\r' || error.message.back() == '\0')) {
            error.message.pop_back();
        }
    }
    if (in.failed()) return;
    outcome.cursorId = error.cursorId;
    if (error.code != 0) outcome.error = std::move(error);
}

void readWarningInfo(wire::ReadBuffer& in) {
    uint16_t number = in.readUB2();  // warning number
    uint16_t length = in.readUB2();  // length of the message
    in.readUB2();                    // flags
    if (number != 0 && length > 0) readText(in);
}

void readServerSidePiggyback(wire::ReadBuffer& in) {
    uint8_t opcode = in.readU8();
    switch (opcode) {
        case wire::kServerPiggybackLtxid:
            if (in.readUB4() > 0) skipBytesChunked(in);
            break;
        case wire::kServerPiggybackQueryCacheInvalidation:
        case wire::kServerPiggybackTraceEvent:
            break;
        case wire::kServerPiggybackOsPidMts: {
            uint16_t n = in.readUB2();
            in.readU8();
            in.skip(n);
            break;
        }
        case wire::kServerPiggybackSync: {
            in.readUB2();  // number of DTYs
            in.readU8();   // length of DTYs
            uint32_t count = in.readUB4();
            if (count > kMaxKeyValuePairs) {
                in.failProtocol("too many session state entries");
                return;
            }
            in.skip(1);
            for (uint32_t i = 0; i < count && !in.failed(); ++i) {
                if (in.readUB2() > 0) readText(in);      // key
                if (in.readUB2() > 0) skipBytesChunked(in);  // value
                in.readUB2();                            // keyword number
            }
            in.readUB4();  // flags
            break;
        }
        case wire::kServerPiggybackExtSync:
            in.readUB2();
            in.readU8();
            break;
        case wire::kServerPiggybackAcReplayContext:
            in.readUB2();  // number of DTYs
            in.readU8();   // length of DTYs
            in.readUB4();  // flags
            in.readUB4();  // error code
            in.readU8();   // queue
            if (in.readUB4() > 0) skipBytesChunked(in);  // replay context
            break;
        case wire::kServerPiggybackSessionReturn: {
            in.readUB2();
            in.readU8();
            uint16_t count = in.readUB2();
            if (count > 0) {
                in.readU8();
                for (uint16_t i = 0; i < count && !in.failed(); ++i) {
                    if (in.readUB2() > 0) skipBytesChunked(in);  // key
                    if (in.readUB2() > 0) skipBytesChunked(in);  // value
                    in.readUB2();                                // flags
                }
            }
            in.readUB4();  // session flags
            in.readUB4();  // session id
            in.readUB2();  // serial number
            break;
        }
        case wire::kServerPiggybackSessionSignature:
            in.readUB2();  // number of DTYs
            in.readU8();   // length of DTY
            in.readUB8();  // signature flags
            in.readUB8();  // client signature
            in.readUB8();  // server signature
            break;
        default:
            in.failProtocol("unknown server side piggyback " + std::to_string(opcode));
    }
}

Result<CallOutcome> readReply(Channel& channel, ReplyHandler& handler) {
    CallOutcome outcome;
    wire::ReadBuffer in = channel.startReply();
    for (;;) {
        uint8_t type = in.readU8();
        bool end = false;
        auto endOfRequest = [&channel]() { return channel.caps().endOfRequest; };
        if (!in.failed()) {
            Handled h = handler.handle(type, in, outcome);
            if (h == Handled::Final) {
                end = true;
            } else if (h == Handled::YesAndEnd) {
                end = !endOfRequest();
            } else if (h == Handled::No) {
                switch (type) {
                    case wire::kMsgError:
                        readErrorInfo(in, channel.caps(), outcome);
                        end = !endOfRequest();
                        break;
                    case wire::kMsgWarning:
                        readWarningInfo(in);
                        break;
                    case wire::kMsgStatus:
                        outcome.callStatus = in.readUB4();
                        in.readUB2();  // end to end sequence number
                        end = !endOfRequest();
                        break;
                    case wire::kMsgParameter:
                        handler.handleParameters(in, outcome);
                        break;
                    case wire::kMsgServerSidePiggyback:
                        readServerSidePiggyback(in);
                        break;
                    case wire::kMsgEndOfRequest:
                        end = true;
                        break;
                    default:
                        in.failProtocol("unexpected message type " + std::to_string(type));
                }
            }
        }
        if (in.failed()) {
            if (std::optional<std::string> restart = channel.takeRestart()) {
                // A break cut the reply off: what follows the reset is a new reply.
                outcome = CallOutcome{};
                in = channel.startReply();
                in.reset(std::move(*restart));
                continue;
            }
            return in.error();
        }
        if (end) {
            if (outcome.flushOutBinds) {
                // The server waits for our go-ahead before it sends the rest.
                wire::WriteBuffer out;
                out.writeU8(wire::kMsgFlushOutBinds);
                if (Status s = channel.send(out); !s) return s.takeError();
                outcome.flushOutBinds = false;
                in = channel.startReply();
                continue;
            }
            return outcome;
        }
    }
}

}  // namespace dw::ttc
