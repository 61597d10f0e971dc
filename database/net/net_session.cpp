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
    char text[128];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

}  // namespace

std::string encodeConnectPacket(std::string_view connectData, uint32_t sdu, uint8_t flags,
                                bool wantServices) {
    ConnectPacket packet;
    packet.version = kTnsVersionDesired;
    packet.lowestVersion = kTnsVersionMinimum;
    packet.serviceOptions = kServiceOptionsDontCare;
    packet.sdu = static_cast<uint16_t>(std::min<uint32_t>(sdu, 65535));
    packet.tdu = static_cast<uint16_t>(std::min<uint32_t>(kDefaultTdu, 65535));
    packet.protocolCharacteristics = kProtocolCharacteristics;
    packet.naFlags0 = packet.naFlags1 = wantServices ? kNaFlagWanted : kNaFlagNoServices;
    packet.largeSdu = sdu;
    packet.largeTdu = kDefaultTdu;
    packet.data = std::string(connectData);
    return net::encodeConnectPacket(packet, flags);
}

NetSession::NetSession(std::unique_ptr<ByteStream> stream, PacketTrace* trace)
    : stream_(std::move(stream)), trace_(trace) {}

Result<Packet> NetSession::readPacket() {
    Result<Packet> p = net::readPacket(*stream_, largeSdu_, std::max<size_t>(sdu_ + 64, 65536 + 64));
    if (p && trace_) trace_->packet(TraceDirection::Receive, p->bytes());
    return p;
}

Status NetSession::writePacket(const std::string& bytes) {
    if (trace_) trace_->packet(TraceDirection::Send, bytes);
    return stream_->writeAll(bytes);
}

Result<ConnectAnswer> NetSession::handshake(std::string_view connectData, bool afterRedirect) {
    std::string connectPacket =
        encodeConnectPacket(connectData, sdu_, afterRedirect ? kPacketFlagRedirect : 0, wantServices_);
    if (Status s = writePacket(connectPacket); !s) return s.takeError();
    for (int round = 0; round < 8; ++round) {
        Result<Packet> read = readPacket();
        if (!read) return read.takeError();
        Packet& p = read.value();
        switch (p.type) {
            case PacketType::Accept: {
                Result<AcceptPacket> accept = readAcceptPacket(p);
                if (!accept) return accept.takeError();
                version_ = accept->version;
                if (version_ < kTnsVersionMinAccepted) {
                    return Error::protocol(withNumber(db_texts::kServerVersionUnsupported, version_));
                }
                ConnectAnswer answer;
                // Native network encryption / integrity, which this client lacks.
                answer.nativeServicesRequired = ((accept->naFlags0 | accept->naFlags1) & kNaFlagRequired) != 0;
                // Up to version 314 (11.2): 16-bit SDU, 2-byte packet lengths.
                largeSdu_ = version_ >= kTnsVersionMinLargeSdu;
                sdu_ = std::clamp<uint32_t>(largeSdu_ ? accept->largeSdu : accept->sdu, kMinSdu, kMaxSdu);
                // The server asks for the services negotiation unless it has
                // none or has them switched off for this connection. A server
                // that requires them gets the negotiation (offering no
                // encryption) even when the client did not ask for it, so
                // that it ends the connection with its own answer instead of
                // dropping the login.
                servicesOn_ = (wantServices_ || answer.nativeServicesRequired) &&
                              (accept->naFlags1 & kNaFlagNoServices) == 0 && (accept->naFlags0 & kNaFlagDisabled) == 0;
                endOfRequest_ = version_ >= kTnsVersionMinEndOfResponse &&
                                (accept->flags2 & kAcceptFlagHasEndOfRequest) != 0;
                return answer;
            }
            case PacketType::Refuse: {
                ConnectAnswer answer;
                answer.kind = ConnectAnswer::Kind::Refused;
                RefusePacket refuse = readRefusePacket(p);
                answer.refuseText = refuse.data.text;
                if (!refuse.data.inside && refuse.data.length > 0) {
                    Result<Packet> data = readPacket();
                    if (!data) return data.takeError();
                    answer.refuseText = followingText(*data, refuse.data.length);
                }
                return answer;
            }
            case PacketType::Redirect: {
                ConnectAnswer answer;
                answer.kind = ConnectAnswer::Kind::Redirected;
                ListenerText redirect = readRedirectPacket(p);
                std::string data = redirect.text;
                if (!redirect.inside) {
                    Result<Packet> next = readPacket();
                    if (!next) return next.takeError();
                    data = followingText(*next, redirect.length);
                }
                size_t nul = data.find('\0');
                if ((p.flags & kPacketFlagRedirectData) && nul != std::string::npos) {
                    answer.redirectAddress = data.substr(0, nul);
                    answer.redirectConnectData = data.substr(nul + 1);
                } else {
                    answer.redirectAddress = data.substr(0, nul);
                    answer.redirectConnectData = std::string(connectData);
                }
                return answer;
            }
            case PacketType::Resend:
                if (p.flags & kPacketFlagTlsRenegotiate) {
                    return Error::protocol(db_texts::kTlsRenegotiationUnsupported);
                }
                if (Status s = writePacket(connectPacket); !s) return s.takeError();
                continue;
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
    size_t maxChunk = sdu_ > kHeaderSize + kDataFlagsSize ? sdu_ - kHeaderSize - kDataFlagsSize : 1;
    size_t pos = 0;
    do {
        size_t n = std::min(maxChunk, payload.size() - pos);
        std::string packet = encodeDataPacket(payload.substr(pos, n), largeSdu_);
        if (Status s = writePacket(packet); !s) return s;
        pos += n;
    } while (pos < payload.size());
    return {};
}

Status NetSession::sendBreak() {
    if (breakSent_) return {};
    breakSent_ = true;
    std::string marker = encodeMarkerPacket(kMarkerInterrupt, largeSdu_);
    return writePacket(marker);
}

Status NetSession::resetAfterBreak() {
    // Answer the server's break with a reset and skip everything up to its reset.
    if (Status s = writePacket(encodeMarkerPacket(kMarkerReset, largeSdu_)); !s) return s;
    for (int guard = 0; guard < 10000; ++guard) {
        Result<Packet> p = readPacket();
        if (!p) return p.takeError();
        if (p->type != PacketType::Marker) continue;
        Result<Marker> marker = readMarker(*p);
        if (marker && marker->value == kMarkerReset) {
            resetSeen_ = true;
            breakSent_ = false;
            return {};
        }
    }
    return Error::protocol(db_texts::kNoResetMarker);
}

Result<std::string> NetSession::receive() {
    for (;;) {
        Result<Packet> read = readPacket();
        if (!read) return read.takeError();
        Packet& p = read.value();
        switch (p.type) {
            case PacketType::Data: {
                Result<DataPacket> data = readDataPacket(p);
                if (!data) return data.takeError();
                if (data->flags & kDataFlagsEof) return Error::broken(db_texts::kEndOfFile);
                if (data->flags & kDataFlagsCompressed) {
                    // This client never agrees to network compression.
                    return Error::protocol(db_texts::kUnagreedCompression);
                }
                return std::move(data->data);
            }
            case PacketType::Marker: {
                Result<Marker> marker = readMarker(p);
                if (!marker) return marker.takeError();
                if (marker->type > kMarkerTypeData1) return Error::protocol(db_texts::kUnknownMarkerType);
                if (marker->value == kMarkerReset) {
                    resetSeen_ = true;
                    breakSent_ = false;
                    continue;
                }
                if (Status s = resetAfterBreak(); !s) return s.takeError();
                continue;
            }
            case PacketType::Control:
                if (Status s = readControl(p); !s) return s.takeError();
                continue;
            default:
                return Error::protocol(withNumber(db_texts::kUnexpectedPacketType, static_cast<unsigned>(p.type)));
        }
    }
}

Status NetSession::readControl(const Packet& p) {
    Result<ControlPacket> control = readControlPacket(p);
    if (!control) return control.takeError();
    if (control->command == kControlTypeResetOob) return {};  // out-of-band breaks off: this client sends none
    if (control->command != kControlTypeInbandNotification) {
        return Error::protocol(withNumber(db_texts::kUnknownControlCommand, control->command));
    }
    if (control->error == kErrInbandMessage) {
        // A message for the client: kept, and the call goes on.
        if (control->length > control->rest.size()) {
            return Error::protocol(db_texts::kControlMessageTooLong);
        }
        inbandMessage_ = control->rest.substr(0, control->length);
        return {};
    }
    if (control->error == kErrSessionShutdown) {
        // The server will end the session; the call goes on until it does.
        shutdownAnnounced_ = true;
        return {};
    }
    return controlError(control->facility == kControlFacilityOra, control->error);
}

void NetSession::sendEof() {
    (void)writePacket(encodeDataPacket({}, largeSdu_, kDataFlagsEof));
}

}  // namespace dw::net
