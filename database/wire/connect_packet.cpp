/*
 * Writes and reads the packet that opens a session with a listener. The encoder lays out the fixed
 * part field by field and then places the connect data inside the packet or in a data packet after
 * it. The reader takes the same fields in the same order and works out from the announced offset
 * and length which of the two happened. Offsets count from the start of the packet, header
 * included, so the reader converts them before it indexes the payload.
 */
#include "database/wire/connect_packet.h"

#include "database/wire/read_buffer.h"
#include "database/wire/tns_constants.h"
#include "database/wire/write_buffer.h"

namespace dw::wire {

// Version 319 with sdu 8192 and largeSdu 65536 gives 65536; with largeSdu 0, or at version 314, it
// gives 8192.
uint32_t ConnectPacket::sessionDataUnit() const {
    return version >= kTnsVersionMinLargeSdu && largeSdu != 0 ? largeSdu : sdu;
}

std::string encodeConnectPacket(const ConnectPacket& packet, uint8_t headerFlags) {
    const bool inside = packet.data.size() <= kMaxConnectData;
    wire::WriteBuffer out;
    out.writeU16BE(packet.version);
    out.writeU16BE(packet.lowestVersion);
    out.writeU16BE(packet.serviceOptions);
    out.writeU16BE(packet.sdu);
    out.writeU16BE(packet.tdu);
    out.writeU16BE(packet.protocolCharacteristics);
    out.writeU16BE(0);                                      // line turnaround
    out.writeU16BE(1);                                      // the value of one
    // Announced even when the data travels separately: a length that overruns the packet is what
    // makes readConnectPacket set dataFollows.
    out.writeU16BE(static_cast<uint16_t>(packet.data.size()));
    out.writeU16BE(static_cast<uint16_t>(kConnectHeaderSize));  // data offset
    out.writeU32BE(0);                                      // maximum receivable data
    out.writeU8(packet.naFlags0);
    out.writeU8(packet.naFlags1);
    // Zero filler between flags 1 and the large SDU; the 1 taken off is the flags 1 byte itself.
    out.writeBytes(std::string(kConnectOffsetLargeSdu - kConnectOffsetFlags1 - 1, '\0'));
    out.writeU32BE(packet.largeSdu);
    out.writeU32BE(packet.largeTdu);
    out.writeU16BE(packet.compression);
    out.writeBytes(std::string(kConnectHeaderSize - kConnectOffsetCompression - 2, '\0'));  // flags 2
    if (inside) out.writeBytes(packet.data);
    // The 2-byte length form is used here because a large unit has not been negotiated yet.
    std::string wire = encodePacket(PacketType::Connect, out.data(), false, headerFlags);
    if (!inside) wire += encodeDataPacket(packet.data, false);
    return wire;
}

Result<ConnectPacket> readConnectPacket(const Packet& packet) {
    wire::ReadBuffer in(packet.payload);  // the fixed part starts right after the header
    ConnectPacket connect;
    connect.version = in.readU16BE();
    connect.lowestVersion = in.readU16BE();
    connect.serviceOptions = in.readU16BE();
    connect.sdu = in.readU16BE();
    connect.tdu = in.readU16BE();
    connect.protocolCharacteristics = in.readU16BE();
    in.readU16BE();                                         // line turnaround
    in.readU16BE();                                         // the value of one
    connect.dataLength = in.readU16BE();
    uint16_t dataOffset = in.readU16BE();
    in.readU32BE();                                         // maximum receivable data
    connect.naFlags0 = in.readU8();
    connect.naFlags1 = in.readU8();
    if (in.failed()) return Error::protocol("connect packet too short");
    const size_t size = kHeaderSize + packet.payload.size();
    // A shorter packet is still accepted and leaves the large fields at 0, which sends
    // sessionDataUnit() back to the 16-bit sdu.
    if (connect.version >= kTnsVersionMinLargeSdu && size >= kConnectOffsetLargeTdu + 4) {
        in.skip(kConnectOffsetLargeSdu - kConnectOffsetFlags1 - 1);
        connect.largeSdu = in.readU32BE();
        connect.largeTdu = in.readU32BE();
        if (size >= kConnectOffsetCompression + 2) connect.compression = in.readU16BE();
    }
    // The first test keeps the subtraction below from wrapping. With offset 74 and length 100, a
    // 174-byte packet holds the data at payload position 66, while a 74-byte packet means that the
    // data follows.
    if (dataOffset >= kHeaderSize && size_t{dataOffset} + connect.dataLength <= size) {
        connect.data = packet.payload.substr(dataOffset - kHeaderSize, connect.dataLength);
    } else {
        connect.dataFollows = connect.dataLength > 0;
    }
    return connect;
}

}  // namespace dw::wire
