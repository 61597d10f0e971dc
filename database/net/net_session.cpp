/*
 * Runs one TNS session over a byte stream: it connects, carries request and reply payloads, and
 * recovers from interrupted calls. handshake() has to come first, because the accept packet sets
 * the data unit, the width of the length field and the feature flags that later traffic depends
 * on. Requests leave through send(), and receive() deals with markers and control packets on its
 * way to the next data payload. Both directions pass through readPacket() and writePacket(), where
 * the optional trace sees the bytes. Two flags tie an interrupt together: breakSent_ holds back a
 * second break, and resetSeen_ records that a reply was cut off.
 */
#include "database/net/net_session.h"

#include <algorithm>
#include <cstdio>

#include "database/errors/error_texts.h"
#include "database/errors/server_error.h"

#include "database/wire/connect_packet.h"
#include "database/wire/control_packet.h"
#include "database/wire/listener_packets.h"
#include "database/wire/tns_constants.h"

namespace dw::net {
namespace {

// A fixed text with its one number filled in.
std::string withNumber(const char* format, unsigned number) {
    // Room for 127 characters and the terminator; snprintf cuts a longer text rather than overrun
    // it. The format must hold exactly one conversion, and one that takes an unsigned.
    char text[128];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

}  // namespace

std::string encodeConnectPacket(std::string_view connectData, uint32_t sdu, uint8_t flags,
                                bool wantServices) {
    wire::ConnectPacket packet;
    packet.version = wire::kTnsVersionDesired;
    packet.lowestVersion = wire::kTnsVersionMinimum;
    packet.serviceOptions = wire::kServiceOptionsDontCare;
    // The older field has 16 bits, so a larger wish is capped here and sent whole in largeSdu:
    // 100000 travels as 65535 and 100000. A bare cast would keep only the low bits, 34464.
    packet.sdu = static_cast<uint16_t>(std::min<uint32_t>(sdu, 65535));
    packet.tdu = static_cast<uint16_t>(std::min<uint32_t>(wire::kDefaultTdu, 65535));
    packet.protocolCharacteristics = wire::kProtocolCharacteristics;
    // Both flag bytes carry the same wish. The accept packet has its own pair, which handshake()
    // weighs against wantServices_.
    packet.naFlags0 = packet.naFlags1 = wantServices ? wire::kNaFlagWanted : wire::kNaFlagNoServices;
    packet.largeSdu = sdu;
    packet.largeTdu = wire::kDefaultTdu;
    packet.data = std::string(connectData);
    return wire::encodeConnectPacket(packet, flags);
}

// The session owns the stream but only borrows the trace, which may be null and otherwise has to
// outlive the session.
NetSession::NetSession(std::unique_ptr<wire::ByteStream> stream, wire::PacketTrace* trace)
    : stream_(std::move(stream)), trace_(trace) {}

Result<wire::Packet> NetSession::readPacket() {
    // The limit is the larger of the data unit plus 64 and 65600, so at the initial unit of 8192
    // it is 65600. largeSdu_ must match what was agreed, or the length field is read with the
    // wrong width.
    Result<wire::Packet> p = wire::readPacket(*stream_, largeSdu_, std::max<size_t>(sdu_ + 64, 65536 + 64));
    // Recorded before the content is parsed, so a packet that a later step rejects is in the trace
    // too.
    if (p && trace_) trace_->packet(wire::TraceDirection::Receive, p->bytes());
    return p;
}

Status NetSession::writePacket(const std::string& bytes) {
    // Recorded ahead of the write, so a packet whose write fails still appears in the trace.
    if (trace_) trace_->packet(wire::TraceDirection::Send, bytes);
    return stream_->writeAll(bytes);
}

Result<ConnectAnswer> NetSession::handshake(std::string_view connectData, bool afterRedirect) {
    // Built once and kept, because a Resend answer calls for the same bytes again.
    std::string connectPacket =
        encodeConnectPacket(connectData, sdu_, afterRedirect ? wire::kPacketFlagRedirect : 0, wantServices_);
    if (Status s = writePacket(connectPacket); !s) return s.takeError();
    // Only a Resend goes round again; the other answers and the failures return from inside the
    // switch. Eight resends in a row make nine copies sent, and then the loop gives up with
    // Kind::Other.
    for (int round = 0; round < 8; ++round) {
        Result<wire::Packet> read = readPacket();
        if (!read) return read.takeError();
        wire::Packet& p = read.value();
        switch (p.type) {
            case wire::PacketType::Accept: {
                Result<wire::AcceptPacket> accept = wire::readAcceptPacket(p);
                if (!accept) return accept.takeError();
                // Set before the check, so version() reports the server's version even when the
                // handshake refuses it.
                version_ = accept->version;
                if (version_ < wire::kTnsVersionMinAccepted) {
                    return Error::protocol(withNumber(db_texts::kServerVersionUnsupported, version_));
                }
                // Kind already defaults to Accepted. Setting largeSdu_ below changes the framing
                // from the next packet on; the accept packet itself was read under the previous
                // setting.
                ConnectAnswer answer;
                // Native network encryption / integrity, which this client lacks.
                answer.nativeServicesRequired = ((accept->naFlags0 | accept->naFlags1) & wire::kNaFlagRequired) != 0;
                // Up to version 314 (11.2): 16-bit SDU, 2-byte packet lengths.
                largeSdu_ = version_ >= wire::kTnsVersionMinLargeSdu;
                // Data units no listener may answer are refused: packets
                // sized by them could not be exchanged safely.
                const uint32_t sdu = largeSdu_ ? accept->largeSdu : accept->sdu;
                const uint32_t tdu = largeSdu_ ? accept->largeTdu : accept->tdu;
                // Without the large fields the upper bound is 65535, the most a 16-bit unit can
                // express.
                if (sdu < wire::kMinSdu || sdu > (largeSdu_ ? wire::kMaxSdu : 0xFFFFu)) {
                    return Error::protocol(withNumber(db_texts::kAcceptSduOutOfRange, sdu));
                }
                if (tdu < wire::kMinTdu || tdu > wire::kMaxTdu) {
                    return Error::protocol(withNumber(db_texts::kAcceptTduOutOfRange, tdu));
                }
                // Stored only once both units are in range, since send() sizes its chunks by it
                // and readPacket() its limit.
                sdu_ = sdu;
                // The server asks for the services negotiation unless it has
                // none or has them switched off for this connection. A server
                // that requires them gets the negotiation (offering no
                // encryption) even when the client did not ask for it, so
                // that it ends the connection with its own answer instead of
                // dropping the login.
                servicesOn_ = (wantServices_ || answer.nativeServicesRequired) &&
                              (accept->naFlags1 & wire::kNaFlagNoServices) == 0 && (accept->naFlags0 & wire::kNaFlagDisabled) == 0;
                // Needs both a recent enough version and the server's flag; the version alone does
                // not switch it on.
                endOfRequest_ = version_ >= wire::kTnsVersionMinEndOfResponse &&
                                (accept->flags2 & wire::kAcceptFlagHasEndOfRequest) != 0;
                return answer;
            }
            case wire::PacketType::Refuse: {
                ConnectAnswer answer;
                answer.kind = ConnectAnswer::Kind::Refused;
                wire::RefusePacket refuse = wire::readRefusePacket(p);
                answer.refuseText = refuse.data.text;
                // A text that did not fit in the refuse packet follows in a packet of its own.
                // With a length of zero there is nothing to follow, and another read would wait
                // for a packet that was not announced.
                if (!refuse.data.inside && refuse.data.length > 0) {
                    Result<wire::Packet> data = readPacket();
                    if (!data) return data.takeError();
                    answer.refuseText = wire::followingText(*data, refuse.data.length);
                }
                return answer;
            }
            case wire::PacketType::Redirect: {
                ConnectAnswer answer;
                answer.kind = ConnectAnswer::Kind::Redirected;
                wire::ListenerText redirect = wire::readRedirectPacket(p);
                std::string data = redirect.text;
                if (!redirect.inside) {
                    Result<wire::Packet> next = readPacket();
                    if (!next) return next.takeError();
                    data = wire::followingText(*next, redirect.length);
                }
                size_t nul = data.find('\0');
                // The flag is taken from the redirect packet even when the text came in the
                // following one. With flag and NUL both present, "A\0B" gives address "A" and
                // connect data "B".
                if ((p.flags & wire::kPacketFlagRedirectData) && nul != std::string::npos) {
                    answer.redirectAddress = data.substr(0, nul);
                    answer.redirectConnectData = data.substr(nul + 1);
                } else {
                    // The address still ends at a NUL if there is one; without one, nul is npos
                    // and substr keeps the whole text. The caller's own connect data is then
                    // reused at the new address.
                    answer.redirectAddress = data.substr(0, nul);
                    answer.redirectConnectData = std::string(connectData);
                }
                return answer;
            }
            case wire::PacketType::Resend:
                if (p.flags & wire::kPacketFlagTlsRenegotiate) {
                    return Error::protocol(db_texts::kTlsRenegotiationUnsupported);
                }
                if (Status s = writePacket(connectPacket); !s) return s.takeError();
                // Continues the for loop, not the switch, and so reads the answer to the packet
                // just sent again.
                continue;
            // An unexpected packet type is reported as an answer, not as an error, and the caller
            // decides what it means.
            default: {
                ConnectAnswer answer;
                answer.kind = ConnectAnswer::Kind::Other;
                return answer;
            }
        }
    }
    ConnectAnswer endless;  // resend requests without end
    endless.kind = ConnectAnswer::Kind::Other;
    return endless;
}

Status NetSession::send(std::string_view payload) {
    // Header and data flags count towards the unit: with 8 and 2 bytes, a unit of 8192 leaves 8182
    // for payload. The fallback of 1 keeps the subtraction from wrapping and the loop moving.
    size_t maxChunk = sdu_ > wire::kHeaderSize + wire::kDataFlagsSize ? sdu_ - wire::kHeaderSize - wire::kDataFlagsSize : 1;
    size_t pos = 0;
    // The body runs at least once, so an empty payload still sends one empty data packet. At 8182
    // bytes a chunk, 20000 bytes go out as 8182, 8182 and 3636.
    do {
        size_t n = std::min(maxChunk, payload.size() - pos);
        std::string packet = wire::encodeDataPacket(payload.substr(pos, n), largeSdu_);
        if (Status s = writePacket(packet); !s) return s;
        pos += n;
    } while (pos < payload.size());
    return {};
}

Status NetSession::sendBreak() {
    // Further calls do nothing until a reset marker clears the flag, so one interrupt puts one
    // marker on the wire.
    if (breakSent_) return {};
    breakSent_ = true;
    std::string marker = wire::encodeMarkerPacket(wire::kMarkerInterrupt, largeSdu_);
    return writePacket(marker);
}

Status NetSession::resetAfterBreak() {
    // Answer the server's break with a reset and skip everything up to its reset.
    if (Status s = writePacket(wire::encodeMarkerPacket(wire::kMarkerReset, largeSdu_)); !s) return s;
    // Replies still in flight from the interrupted call are read and dropped here, as are markers
    // other than a reset. The count bounds the wait if the server keeps sending without ever
    // confirming.
    for (int guard = 0; guard < 10000; ++guard) {
        Result<wire::Packet> p = readPacket();
        if (!p) return p.takeError();
        if (p->type != wire::PacketType::Marker) continue;
        Result<wire::Marker> marker = wire::readMarker(*p);
        if (marker && marker->value == wire::kMarkerReset) {
            resetSeen_ = true;
            breakSent_ = false;
            return {};
        }
    }
    return Error::protocol(db_texts::kNoResetMarker);
}

Result<std::string> NetSession::receive() {
    for (;;) {
        Result<wire::Packet> read = readPacket();
        if (!read) return read.takeError();
        wire::Packet& p = read.value();
        switch (p.type) {
            case wire::PacketType::Data: {
                Result<wire::DataPacket> data = wire::readDataPacket(p);
                if (!data) return data.takeError();
                // The end-of-file flag is the server closing the session, so it is reported as a
                // broken connection and any payload with it is dropped.
                if (data->flags & wire::kDataFlagsEof) return Error::broken(db_texts::kEndOfFile);
                if (data->flags & wire::kDataFlagsCompressed) {
                    // This client never agrees to network compression.
                    return Error::protocol(db_texts::kUnagreedCompression);
                }
                return std::move(data->data);
            }
            case wire::PacketType::Marker: {
                Result<wire::Marker> marker = wire::readMarker(p);
                if (!marker) return marker.takeError();
                if (marker->type > wire::kMarkerTypeData1) return Error::protocol(db_texts::kUnknownMarkerType);
                // The server has already reset, so nothing is sent back. Answering with a further
                // reset would leave resetAfterBreak() waiting for a marker that has been consumed.
                if (marker->value == wire::kMarkerReset) {
                    resetSeen_ = true;
                    breakSent_ = false;
                    continue;
                }
                // Any other marker value counts as a break. Once the exchange is done the loop
                // goes on to the data packet behind it, which usually tells why the call ended.
                if (Status s = resetAfterBreak(); !s) return s.takeError();
                continue;
            }
            case wire::PacketType::Control:
                if (Status s = readControl(p); !s) return s.takeError();
                continue;
            default:
                return Error::protocol(withNumber(db_texts::kUnexpectedPacketType, static_cast<unsigned>(p.type)));
        }
    }
}

Status NetSession::readControl(const wire::Packet& p) {
    Result<wire::ControlPacket> control = wire::readControlPacket(p);
    if (!control) return control.takeError();
    if (control->command == wire::kControlTypeResetOob) return {};  // out-of-band breaks off: this client sends none
    if (control->command != wire::kControlTypeInbandNotification) {
        return Error::protocol(withNumber(db_texts::kUnknownControlCommand, control->command));
    }
    // A success status here lets receive() go on to the next packet, while an error ends the call
    // in progress.
    if (control->error == wire::kErrInbandMessage) {
        // A message for the client: kept, and the call goes on.
        if (control->length > control->rest.size()) {
            return Error::protocol(db_texts::kControlMessageTooLong);
        }
        // Replaces an earlier message, so inbandMessage() gives the latest one only. Bytes beyond
        // the stated length are left out.
        inbandMessage_ = control->rest.substr(0, control->length);
        return {};
    }
    if (control->error == wire::kErrSessionShutdown) {
        // The server will end the session; the call goes on until it does.
        shutdownAnnounced_ = true;
        return {};
    }
    // Remaining error numbers end the call. The facility is compared here so that controlError()
    // knows whether the number belongs to the ORA range.
    return controlError(control->facility == wire::kControlFacilityOra, control->error);
}

// The outcome of the write is dropped, so a caller cannot learn from this method whether the peer
// got the packet.
void NetSession::sendEof() {
    (void)writePacket(wire::encodeDataPacket({}, largeSdu_, wire::kDataFlagsEof));
}

}  // namespace dw::net
