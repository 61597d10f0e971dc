#include "test-server/packet_io.h"

#include <algorithm>

#include "database/wire/ttc_constants.h"

namespace dw::testserver {

Result<wire::Packet> PacketIo::readPacket() {
    Result<wire::Packet> packet = wire::readPacket(stream_, largeSdu_);
    if (trace_ && packet) trace_->packet(wire::TraceDirection::Receive, packet->bytes());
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
        if (partial && take < maxPayload) break;
        bool last = !partial && pos + take == data.size();
        uint16_t flags = endOfRequest_ && last ? wire::kDataFlagsEndOfRequest : 0;
        wire += traced(wire::encodeDataPacket(std::string_view(data).substr(pos, take), largeSdu_, flags));
        pos += take;
    }
    Status s = wire.empty() ? Status() : stream_.writeAll(wire);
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
