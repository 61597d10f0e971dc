/*
 * Frames packets on a byte stream and takes them apart again. Reading happens in two steps, the
 * fixed header first and then as many bytes as its length field leaves. The data and marker
 * helpers work on the payload alone and leave the header to the general encoder and reader. Both
 * ends must agree on the width of the length field, which each caller passes in because the bytes
 * do not reveal it.
 */
#include "database/wire/packet.h"

namespace dw::wire {

Result<Packet> readPacket(ByteStream& stream, bool largeSdu, size_t maxSize) {
    Packet packet;
    packet.header.resize(kHeaderSize);
    if (Status s = stream.readExact(packet.header.data(), kHeaderSize); !s) return s.takeError();
    const auto* header = reinterpret_cast<const unsigned char*>(packet.header.data());
    // The bytes 00 00 20 00 mean 8192 in the 4-byte form, but 0 in the 2-byte form, which the
    // check below rejects.
    size_t length = largeSdu ? (size_t{header[0]} << 24) | (size_t{header[1]} << 16) |
                                   (size_t{header[2]} << 8) | header[3]
                             : (size_t{header[0]} << 8) | header[1];
    // Must run before the resize: a length under 8 would wrap the subtraction, and the upper limit
    // bounds the allocation.
    if (length < kHeaderSize || length > maxSize) {
        return Error::protocol("invalid packet length " + std::to_string(length));
    }
    // The value is not checked against the enum, so callers must expect types without a name.
    packet.type = static_cast<PacketType>(header[kOffsetType]);
    packet.flags = header[kOffsetFlags];
    packet.payload.resize(length - kHeaderSize);
    if (!packet.payload.empty()) {
        if (Status s = stream.readExact(packet.payload.data(), packet.payload.size()); !s) {
            return s.takeError();
        }
    }
    return packet;
}

std::string encodePacket(PacketType type, std::string_view payload, bool largeSdu,
                         uint8_t flags) {
    // The length counts the header too: a 3-byte marker payload gives 11. The checksum bytes stay
    // zero.
    size_t length = kHeaderSize + payload.size();
    std::string out(kHeaderSize, '\0');
    if (largeSdu) {
        out[0] = static_cast<char>(length >> 24);
        out[1] = static_cast<char>(length >> 16);
        out[2] = static_cast<char>(length >> 8);
        out[3] = static_cast<char>(length);
    } else {
        out[0] = static_cast<char>(length >> 8);
        out[1] = static_cast<char>(length);
    }
    out[kOffsetType] = static_cast<char>(type);
    out[kOffsetFlags] = static_cast<char>(flags);
    out.append(payload);
    return out;
}

// The flags are part of the payload, so 100 bytes of data make a packet of 110.
std::string encodeDataPacket(std::string_view payload, bool largeSdu, uint16_t dataFlags) {
    std::string body;
    body.reserve(kDataFlagsSize + payload.size());
    body.push_back(static_cast<char>(dataFlags >> 8));
    body.push_back(static_cast<char>(dataFlags));
    body.append(payload);
    return encodePacket(PacketType::Data, body, largeSdu);
}

Result<DataPacket> readDataPacket(const Packet& packet) {
    if (packet.payload.size() < kDataFlagsSize) return Error::protocol("data packet too short");
    DataPacket data;
    // The casts stop a signed char from extending its sign into the high bits. Bytes 20 00 give
    // 0x2000, kDataFlagsEndOfRequest.
    data.flags = static_cast<uint16_t>((static_cast<uint8_t>(packet.payload[0]) << 8) |
                                       static_cast<uint8_t>(packet.payload[1]));
    data.data = packet.payload.substr(kDataFlagsSize);
    return data;
}

std::string encodeMarkerPacket(uint8_t value, bool largeSdu) {
    const char payload[kMarkerSize] = {static_cast<char>(kMarkerTypeData1), 0, static_cast<char>(value)};
    // The explicit size matters, as the zero in the middle would end a view built from the pointer
    // alone.
    return encodePacket(PacketType::Marker, std::string_view(payload, kMarkerSize), largeSdu);
}

Result<Marker> readMarker(const Packet& packet) {
    if (packet.payload.size() < kMarkerSize) return Error::protocol("marker packet too short");
    Marker marker;
    marker.type = static_cast<uint8_t>(packet.payload[0]);
    marker.value = static_cast<uint8_t>(packet.payload[2]);
    return marker;
}

}  // namespace dw::wire
