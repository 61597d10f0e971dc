#include "database/net/net_session.h"

#include <algorithm>

#include "database/ttc/constants.h"

namespace dw::net {
namespace {

using namespace dw::ttc;

void putU16(std::string& out, size_t offset, uint16_t value) {
    out[offset] = static_cast<char>(value >> 8);
    out[offset + 1] = static_cast<char>(value);
}

void putU32(std::string& out, size_t offset, uint32_t value) {
    putU16(out, offset, static_cast<uint16_t>(value >> 16));
    putU16(out, offset + 2, static_cast<uint16_t>(value));
}

// Reads big-endian fields of a whole packet (header included), 0 past the end.
uint32_t getU16(const std::string& packet, size_t offset) {
    if (offset + 2 > packet.size()) return 0;
    auto b = reinterpret_cast<const unsigned char*>(packet.data() + offset);
    return (uint32_t{b[0]} << 8) | b[1];
}

uint32_t getU32(const std::string& packet, size_t offset) {
    return (getU16(packet, offset) << 16) | getU16(packet, offset + 2);
}

// Whole packet bytes (header + payload) for offset-based parsing.
std::string wholePacket(const Packet& p) {
    std::string out(kHeaderSize, '\0');
    out[kOffsetType] = static_cast<char>(p.type);
    out[kOffsetFlags] = static_cast<char>(p.flags);
    out += p.payload;
    return out;
}

}  // namespace

std::string encodeConnectPacket(std::string_view connectData, uint32_t sdu, uint8_t flags,
                                bool wantServices) {
    bool inline_ = connectData.size() <= kMaxConnectData;
    size_t size = kConnectHeaderSize + (inline_ ? connectData.size() : 0);
    std::string out(size, '\0');
    putU16(out, kOffsetLength, static_cast<uint16_t>(size));
    out[kOffsetType] = static_cast<char>(PacketType::Connect);
    out[kOffsetFlags] = static_cast<char>(flags);
    putU16(out, kConnectOffsetVersion, kTnsVersionDesired);
    putU16(out, kConnectOffsetMinVersion, kTnsVersionMinimum);
    putU16(out, kConnectOffsetServiceOptions, kServiceOptionsDontCare);
    putU16(out, kConnectOffsetSdu, static_cast<uint16_t>(std::min<uint32_t>(sdu, 65535)));
    putU16(out, kConnectOffsetTdu, static_cast<uint16_t>(std::min<uint32_t>(kDefaultTdu, 65535)));
    putU16(out, kConnectOffsetProtocolChars, kProtocolCharacteristics);
    putU16(out, kConnectOffsetValueOfOne, 1);
    putU16(out, kConnectOffsetDataLength, static_cast<uint16_t>(connectData.size()));
    putU16(out, kConnectOffsetDataOffset, static_cast<uint16_t>(kConnectHeaderSize));
    const uint8_t naFlags = wantServices ? kNaFlagWanted : kNaFlagNoServices;
    out[kConnectOffsetFlags0] = static_cast<char>(naFlags);
    out[kConnectOffsetFlags1] = static_cast<char>(naFlags);
    putU32(out, kConnectOffsetLargeSdu, sdu);
    putU32(out, kConnectOffsetLargeTdu, kDefaultTdu);
    if (inline_) {
        out.replace(kConnectHeaderSize, connectData.size(), connectData);
    } else {
        out += encodeDataPacket(connectData, false);
    }
    return out;
}

NetSession::NetSession(std::unique_ptr<ByteStream> stream, PacketTrace* trace)
    : stream_(std::move(stream)), trace_(trace) {}

Result<Packet> NetSession::readPacket() {
    Result<Packet> p = net::readPacket(*stream_, largeSdu_, std::max<size_t>(sdu_ + 64, 65536 + 64));
    // Traced with its length field, as it came in.
    if (p && trace_) trace_->packet("recv", encodePacket(p->type, p->payload, largeSdu_, p->flags));
    return p;
}

Status NetSession::writePacket(const std::string& bytes) {
    if (trace_) trace_->packet("send", bytes);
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
        std::string whole = wholePacket(p);
        switch (p.type) {
            case PacketType::Accept: {
                if (whole.size() < kAcceptOffsetFlags1 + 1) {
                    return Error::protocol("accept packet too short");
                }
                version_ = static_cast<uint16_t>(getU16(whole, kAcceptOffsetVersion));
                if (version_ < kTnsVersionMinAccepted) {
                    return Error::protocol("server version " + std::to_string(version_) +
                                           " is not supported");
                }
                ConnectAnswer answer;
                // Native network encryption / integrity, which this client lacks.
                answer.nativeServicesRequired =
                    ((static_cast<uint8_t>(whole[kAcceptOffsetFlags0]) |
                      static_cast<uint8_t>(whole[kAcceptOffsetFlags1])) & kNaFlagRequired) != 0;
                if (version_ >= kTnsVersionMinLargeSdu) {
                    if (whole.size() < kAcceptOffsetFlags2) {
                        return Error::protocol("accept packet too short");
                    }
                    sdu_ = getU32(whole, kAcceptOffsetLargeSdu);
                    largeSdu_ = true;
                } else {
                    // Up to version 314 (11.2): 16-bit SDU, 2-byte packet lengths.
                    sdu_ = getU16(whole, kAcceptOffsetSdu);
                    largeSdu_ = false;
                }
                sdu_ = std::clamp<uint32_t>(sdu_, kMinSdu, kMaxSdu);
                // The server asks for the services negotiation unless it has
                // none or has them switched off for this connection.
                servicesOn_ = wantServices_ &&
                              (static_cast<uint8_t>(whole[kAcceptOffsetFlags1]) & kNaFlagNoServices) == 0 &&
                              (static_cast<uint8_t>(whole[kAcceptOffsetFlags0]) & kNaFlagDisabled) == 0;
                uint32_t flags2 = 0;
                if (version_ >= kTnsVersionMinDataFlags && whole.size() >= kAcceptOffsetFlags2 + 4) {
                    flags2 = getU32(whole, kAcceptOffsetFlags2);
                }
                endOfRequest_ = version_ >= kTnsVersionMinEndOfResponse &&
                                (flags2 & kAcceptFlagHasEndOfRequest) != 0;
                return answer;
            }
            case PacketType::Refuse: {
                ConnectAnswer answer;
                answer.kind = ConnectAnswer::Kind::Refused;
                size_t length = getU16(whole, kRefuseOffsetDataLength);
                if (whole.size() > kRefuseHeaderSize) {
                    answer.refuseText = whole.substr(kRefuseHeaderSize, length);
                } else if (length > 0) {
                    Result<Packet> data = readPacket();
                    if (!data) return data.takeError();
                    if (data->payload.size() > kDataFlagsSize) {
                        answer.refuseText = data->payload.substr(kDataFlagsSize, length);
                    }
                }
                return answer;
            }
            case PacketType::Redirect: {
                ConnectAnswer answer;
                answer.kind = ConnectAnswer::Kind::Redirected;
                size_t length = getU16(whole, kRedirectOffsetDataLength);
                std::string data;
                if (whole.size() > kRedirectHeaderSize) {
                    data = whole.substr(kRedirectHeaderSize, length);
                } else {
                    Result<Packet> next = readPacket();
                    if (!next) return next.takeError();
                    if (next->payload.size() > kDataFlagsSize) {
                        data = next->payload.substr(kDataFlagsSize, length);
                    }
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
                    return Error::protocol("TLS renegotiation is not supported");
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
    std::string marker = encodeMarkerPacket(kMarkerInterruptValue, largeSdu_);
    return writePacket(marker);
}

Status NetSession::resetAfterBreak() {
    // Answer the server's break with a reset and skip everything up to its reset.
    if (Status s = writePacket(encodeMarkerPacket(kMarkerResetValue, largeSdu_)); !s) return s;
    for (int guard = 0; guard < 10000; ++guard) {
        Result<Packet> p = readPacket();
        if (!p) return p.takeError();
        if (p->type == PacketType::Marker && p->payload.size() >= 3 &&
            static_cast<uint8_t>(p->payload[2]) == kMarkerResetValue) {
            resetSeen_ = true;
            breakSent_ = false;
            return {};
        }
    }
    return Error::protocol("no reset marker from the server");
}

Result<std::string> NetSession::receive() {
    for (;;) {
        Result<Packet> read = readPacket();
        if (!read) return read.takeError();
        Packet& p = read.value();
        switch (p.type) {
            case PacketType::Data: {
                if (p.payload.size() < kDataFlagsSize) return Error::protocol("data packet too short");
                uint16_t flags = static_cast<uint16_t>(
                    (static_cast<uint8_t>(p.payload[0]) << 8) | static_cast<uint8_t>(p.payload[1]));
                if (flags & kDataFlagsEof) return Error::broken("EOF");
                if (flags & kDataFlagsCompressed) {
                    // This client never agrees to network compression.
                    return Error::protocol("compressed data packet without agreed compression");
                }
                return p.payload.substr(kDataFlagsSize);
            }
            case PacketType::Marker: {
                if (p.payload.size() < 3) return Error::protocol("marker packet too short");
                uint8_t type = static_cast<uint8_t>(p.payload[0]);
                uint8_t value = static_cast<uint8_t>(p.payload[2]);
                if (type > kMarkerTypeData1) return Error::protocol("unknown marker type");
                if (value == kMarkerResetValue) {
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
                return Error::protocol("unexpected packet type " +
                                       std::to_string(static_cast<int>(p.type)));
        }
    }
}

Status NetSession::readControl(const Packet& p) {
    std::string whole = wholePacket(p);
    if (whole.size() < kControlOffsetCommand + 2) return Error::protocol("control packet too short");
    uint32_t command = getU16(whole, kControlOffsetCommand);
    if (command == kControlTypeResetOob) return {};  // out-of-band breaks off: this client sends none
    if (command != kControlTypeInbandNotification) {
        return Error::protocol("unknown control packet command " + std::to_string(command));
    }
    if (whole.size() < kControlOffsetMessage) return Error::protocol("control packet too short");
    uint32_t facility = getU32(whole, kControlOffsetFacility);
    uint32_t code = getU32(whole, kControlOffsetError);
    if (code == static_cast<uint32_t>(kErrInbandMessage)) {
        // A message for the client: kept, and the call goes on.
        uint32_t length = getU32(whole, kControlOffsetMessageLength);
        if (length > whole.size() - kControlOffsetMessage) {
            return Error::protocol("control packet message longer than the packet");
        }
        inbandMessage_ = whole.substr(kControlOffsetMessage, length);
        return {};
    }
    if (code == static_cast<uint32_t>(kErrSessionShutdown)) {
        // The server will end the session; the call goes on until it does.
        shutdownAnnounced_ = true;
        return {};
    }
    Error e = Error::broken((facility == kControlFacilityOra ? "ORA-" : "TNS-") + std::to_string(code));
    e.oraCode = static_cast<int>(code);
    return e;
}

void NetSession::sendEof() {
    (void)writePacket(encodeDataPacket({}, largeSdu_, kDataFlagsEof));
}

}  // namespace dw::net
