/*
 * Encodes and reads the answers a listener gives to a connect packet. The accept layout depends on
 * the version, which both directions consult before they touch the later fields. Refuse and
 * redirect share one text reader, which reports whether the text was inside the packet. When it
 * was not, the caller reads the next data packet and passes it to followingText with the length
 * announced earlier.
 */
#include "database/wire/listener_packets.h"

#include <algorithm>

#include "database/wire/read_buffer.h"
#include "database/wire/tns_constants.h"
#include "database/wire/write_buffer.h"

namespace dw::wire {
namespace {

// The fixed fields of a packet read from its payload, offsets counted from
// the start of the packet.
size_t payloadOffset(size_t packetOffset) { return packetOffset - kHeaderSize; }

// Expects `in` to stand at the 2-byte length, while textOffset counts from the start of the
// packet.
ListenerText readText(wire::ReadBuffer& in, const Packet& packet, size_t textOffset) {
    ListenerText text;
    text.length = in.readU16BE();
    if (in.failed()) text.length = 0;
    // A packet that ends exactly where the text would start counts as not inside, even if the
    // announced length is 0.
    text.inside = packet.payload.size() > payloadOffset(textOffset);
    // substr stops at the payload's end, so an announced length of 50 with 20 bytes present gives
    // 20 bytes.
    if (text.inside) text.text = packet.payload.substr(payloadOffset(textOffset), text.length);
    return text;
}

}  // namespace

std::string encodeAcceptPayload(const AcceptPacket& accept) {
    const uint16_t version = accept.version;
    // Version 314 takes the first size, 315 to 317 the second, 318 the third, and 319 adds the
    // connection id. The result is written as the data offset, so it must be kept in step with the
    // conditional fields below.
    size_t size = version < kTnsVersionMinLargeSdu         ? kAcceptV310Size
                  : version < kTnsVersionMinDataFlags      ? kAcceptV315Size
                  : version < kTnsVersionMinEndOfResponse  ? kAcceptMinSize
                                                           : kAcceptMinSize + kAcceptConnectionIdSize;
    wire::WriteBuffer out;
    out.writeU16BE(version);
    out.writeU16BE(accept.serviceOptions);
    out.writeU16BE(accept.sdu);
    out.writeU16BE(accept.tdu);
    out.writeU16BE(0x0100);                                 // the value of one, in the sender's byte order
    out.writeU16BE(0);                                      // accept data length
    out.writeU16BE(static_cast<uint16_t>(size));            // accept data offset
    out.writeU8(accept.naFlags0);
    out.writeU8(accept.naFlags1);
    out.writeBytes(std::string(kAcceptOffsetLargeSdu - kAcceptOffsetFlags1 - 1, '\0'));  // timeouts, reconnect address
    if (version >= kTnsVersionMinLargeSdu) {
        out.writeU32BE(accept.largeSdu);
        out.writeU32BE(accept.largeTdu);
        out.writeU8(accept.compression);
    }
    if (version >= kTnsVersionMinDataFlags) out.writeU32BE(accept.flags2);
    if (version >= kTnsVersionMinEndOfResponse) {
        std::string id = accept.connectionId;
        // Forces the field to its fixed width: a 10-byte id gains 6 zero bytes and a longer one is
        // cut.
        id.resize(kAcceptConnectionIdSize, '\0');
        out.writeBytes(id);
    }
    return out.take();
}

Result<AcceptPacket> readAcceptPacket(const Packet& packet) {
    wire::ReadBuffer in(packet.payload);
    AcceptPacket accept;
    accept.version = in.readU16BE();
    accept.serviceOptions = in.readU16BE();
    accept.sdu = in.readU16BE();
    accept.tdu = in.readU16BE();
    in.readU16BE();                                         // the value of one
    in.readU16BE();                                         // accept data length
    in.readU16BE();                                         // accept data offset
    accept.naFlags0 = in.readU8();
    accept.naFlags1 = in.readU8();
    if (in.failed()) return Error::protocol("accept packet too short");
    // Older layouts end here, so the large sizes, compression and flags 2 keep their zero
    // defaults.
    if (accept.version < kTnsVersionMinLargeSdu) return accept;
    in.skip(kAcceptOffsetLargeSdu - kAcceptOffsetFlags1 - 1);
    accept.largeSdu = in.readU32BE();
    accept.largeTdu = in.readU32BE();
    accept.compression = in.readU8();
    if (in.failed()) return Error::protocol("accept packet too short");
    // Flags 2 is optional on reading: an accept of version 318 that stops after the compression
    // byte is still valid.
    if (accept.version >= kTnsVersionMinDataFlags && in.remainingInPacket() >= 4) {
        accept.flags2 = in.readU32BE();
    }
    return accept;
}

std::string encodeRefusePayload(uint8_t userReason, uint8_t systemReason, std::string_view text) {
    wire::WriteBuffer out;
    out.writeU8(userReason);
    out.writeU8(systemReason);
    out.writeU16BE(static_cast<uint16_t>(text.size()));
    out.writeBytes(text);
    return out.take();
}

RefusePacket readRefusePacket(const Packet& packet) {
    wire::ReadBuffer in(packet.payload);
    RefusePacket refuse;
    refuse.userReason = in.readU8();
    refuse.systemReason = in.readU8();
    // Must come after both reason bytes, since the length is read from the current position.
    refuse.data = readText(in, packet, kRefuseHeaderSize);
    return refuse;
}

std::string encodeRedirectPayload(std::string_view text, bool textFollows) {
    wire::WriteBuffer out;
    // Holds the full text length even when the text is left out, because the receiver needs it to
    // cut the data packet that follows.
    out.writeU16BE(static_cast<uint16_t>(text.size()));
    if (!textFollows) out.writeBytes(text);
    return out.take();
}

ListenerText readRedirectPacket(const Packet& packet) {
    wire::ReadBuffer in(packet.payload);
    return readText(in, packet, kRedirectHeaderSize);
}

// Skips the data flags in front of the text. A payload of 302 bytes with length 250 gives bytes 2
// to 251, and one holding just the flags gives an empty text.
std::string followingText(const Packet& dataPacket, uint16_t length) {
    if (dataPacket.payload.size() <= kDataFlagsSize) return {};
    return dataPacket.payload.substr(kDataFlagsSize, length);
}

}  // namespace dw::wire
