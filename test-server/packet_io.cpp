/*
 * Moves packets between a byte stream and the server and traces them in their wire form. Incoming
 * compressed data is inflated before callers see it; an outgoing reply is cut to the session unit,
 * compressed piece by piece where that pays, and written in one go. The unit and the compression
 * must be set before the packets that rely on them, since each call uses the current settings.
 */
#include "test-server/packet_io.h"

#include <algorithm>

#include "database/wire/ttc_constants.h"

namespace dw::testserver {

Result<wire::Packet> PacketIo::readPacket() {
    Result<wire::Packet> packet = wire::readPacket(stream_, largeSdu_);
    // Traced before inflating, so the trace shows the bytes as received.
    if (trace_ && packet) trace_->packet(wire::TraceDirection::Receive, packet->bytes());
    if (!packet || packet->type != wire::PacketType::Data || packet->payload.size() < wire::kDataFlagsSize) {
        return packet;
    }
    const uint16_t flags = static_cast<uint16_t>(static_cast<uint8_t>(packet->payload[0]) << 8 |
                                                 static_cast<uint8_t>(packet->payload[1]));
    if (!(flags & wire::kDataFlagsCompressed)) return packet;
    if (!compression_) return Error::protocol("compressed data packet without agreed compression");
    Result<std::string> data =
        compression_->decompress(std::string_view(packet->payload).substr(wire::kDataFlagsSize));
    if (!data) return data.takeError();
    // Clears the compressed flag and puts the two flag bytes back in front, high byte first, so
    // later readers take the data as plain.
    const uint16_t plain = flags & ~wire::kDataFlagsCompressed;
    packet->payload = std::string{static_cast<char>(plain >> 8), static_cast<char>(plain & 0xFF)} + *data;
    return packet;
}

std::string PacketIo::traced(std::string packet) {
    if (trace_) trace_->packet(wire::TraceDirection::Send, packet);
    return packet;
}

Result<std::string> PacketIo::nextDataPayload() {
    Result<wire::Packet> packet = readPacket();
    if (!packet) return packet.takeError();
    if (packet->type != wire::PacketType::Data) return Error::protocol("expected a data packet");
    Result<wire::DataPacket> data = wire::readDataPacket(*packet);
    if (!data) return Error::protocol("expected a data packet");
    return std::move(data->data);
}

Status PacketIo::sendPacket(wire::PacketType type, std::string_view payload, uint8_t flags) {
    return stream_.writeAll(traced(wire::encodePacket(type, payload, largeSdu_, flags)));
}

Status PacketIo::sendData(wire::WriteBuffer& out, bool partial) {
    // Added before the split, so that the message counts towards the last packet's size.
    if (endOfRequest_ && !partial) out.writeU8(wire::kMsgEndOfRequest);
    if (!replyPrefix_.empty()) {
        std::string whole = std::move(replyPrefix_) + out.data();
        replyPrefix_.clear();
        out.clear();
        out.writeBytes(whole);
    }
    const std::string& data = out.data();
    size_t maxPayload = sdu_ - wire::kHeaderSize - wire::kDataFlagsSize;
    size_t pos = 0;
    std::string wire;
    while (pos < data.size()) {
        size_t take = std::min(maxPayload, data.size() - pos);
        // With room for 100 bytes, 250 go out as 100 and 100 and leave 50 for a later call;
        // without `partial` a third packet carries the 50.
        if (partial && take < maxPayload) break;
        bool last = !partial && pos + take == data.size();
        uint16_t flags = endOfRequest_ && last ? wire::kDataFlagsEndOfRequest : 0;
        std::string_view piece = std::string_view(data).substr(pos, take);
        // Declared outside the branch because `piece` may view its bytes until the packet is
        // encoded.
        std::optional<std::string> compressed;
        if (compression_ && piece.size() > kCompressionThreshold) {
            Result<std::optional<std::string>> c = compression_->compress(piece);
            if (!c) return c.takeError();
            compressed = std::move(*c);
        }
        if (compressed) {
            piece = *compressed;
            flags |= wire::kDataFlagsCompressed;
        }
        wire += traced(wire::encodeDataPacket(piece, largeSdu_, flags));
        pos += take;
    }
    Status s = wire.empty() ? Status() : stream_.writeAll(wire);
    // Copied before `out` is cleared, as `data` refers to its contents; empty after a whole reply.
    std::string rest = data.substr(pos);
    out.clear();
    out.writeBytes(rest);
    return s;
}

Status PacketIo::sendMarker(uint8_t value) {
    return stream_.writeAll(traced(wire::encodeMarkerPacket(value, largeSdu_)));
}

Status PacketIo::sendRaw(std::string packet) { return stream_.writeAll(traced(std::move(packet))); }

}  // namespace dw::testserver
