#include "test-server/packet_io.h"

#include <algorithm>

#include "database/wire/ttc_constants.h"

namespace dw::testserver {

Result<net::Packet> PacketIo::readPacket() {
    Result<net::Packet> packet = net::readPacket(stream_, largeSdu_);
    if (trace_ && packet) trace_->packet(net::TraceDirection::Receive, packet->bytes());
    return packet;
}

std::string PacketIo::traced(std::string packet) {
    if (trace_) trace_->packet(net::TraceDirection::Send, packet);
    return packet;
}

Result<std::string> PacketIo::nextDataPayload() {
    Result<net::Packet> packet = readPacket();
    if (!packet) return packet.takeError();
    if (packet->type != net::PacketType::Data) return Error::protocol("expected a data packet");
    Result<net::DataPacket> data = net::readDataPacket(*packet);
    if (!data) return Error::protocol("expected a data packet");
    return std::move(data->data);
}

Status PacketIo::sendPacket(net::PacketType type, std::string_view payload, uint8_t flags) {
    return stream_.writeAll(traced(net::encodePacket(type, payload, largeSdu_, flags)));
}

Status PacketIo::sendData(ttc::WriteBuffer& out, bool partial) {
    if (endOfRequest_ && !partial) out.writeU8(ttc::kMsgEndOfRequest);
    const std::string& data = out.data();
    size_t maxPayload = sdu_ - net::kHeaderSize - net::kDataFlagsSize;
    size_t pos = 0;
    std::string wire;
    while (pos < data.size()) {
        size_t take = std::min(maxPayload, data.size() - pos);
        if (partial && take < maxPayload) break;
        bool last = !partial && pos + take == data.size();
        uint16_t flags = endOfRequest_ && last ? net::kDataFlagsEndOfRequest : 0;
        wire += traced(net::encodeDataPacket(std::string_view(data).substr(pos, take), largeSdu_, flags));
        pos += take;
    }
    Status s = wire.empty() ? Status() : stream_.writeAll(wire);
    std::string rest = data.substr(pos);
    out.clear();
    out.writeBytes(rest);
    return s;
}

Status PacketIo::sendMarker(uint8_t value) {
    return stream_.writeAll(traced(net::encodeMarkerPacket(value, largeSdu_)));
}

Status PacketIo::sendRaw(std::string packet) { return stream_.writeAll(traced(std::move(packet))); }

}  // namespace dw::testserver
