/*
 * Turns a scenario's fault name into a HostileReply and, for the kinds that strike at execute,
 * builds the malformed bytes and sends them through PacketIo. strikesAtExecute and
 * sendHostileReply cover the same seven kinds, so a caller can ask the first before calling the
 * second. The other kinds only get their names here. No state is kept between calls.
 */
#include "test-server/hostile_reply.h"

#include <utility>

#include "database/wire/packet.h"
#include "database/wire/tns_constants.h"
#include "database/wire/ttc_constants.h"

namespace dw::testserver {

namespace {

// None has no entry, so a scenario cannot name it. hostileReplyNames repeats these texts by hand;
// a new entry has to go there too, or the list it returns falls behind.
constexpr std::pair<const char*, HostileReply> kNames[] = {
    {"acceptSdu", HostileReply::AcceptSdu},
    {"acceptTdu", HostileReply::AcceptTdu},
    {"protocolReply", HostileReply::ProtocolReply},
    {"dataTypesReply", HostileReply::DataTypesReply},
    {"servicesMagic", HostileReply::ServicesMagic},
    {"servicesType", HostileReply::ServicesType},
    {"servicesStatus", HostileReply::ServicesStatus},
    {"servicesArray", HostileReply::ServicesArray},
    {"servicesArrayType", HostileReply::ServicesArrayType},
    {"servicesAuthStatus", HostileReply::ServicesAuthStatus},
    {"markerType", HostileReply::MarkerType},
    {"controlLength", HostileReply::ControlLength},
    {"controlErrorLength", HostileReply::ControlErrorLength},
    {"notificationLength", HostileReply::NotificationLength},
    {"controlCommand", HostileReply::ControlCommand},
    {"packetType", HostileReply::PacketType},
    {"piggybackKind", HostileReply::PiggybackKind},
    {"pipelineToken", HostileReply::PipelineToken},
};

// High byte first: u32(12573) is 0x0000311D and gives the bytes 00 00 31 1D.
std::string u16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)) + u16(static_cast<uint16_t>(v)); }

}  // namespace

// The match is exact, case included: markerType is found, MarkerType gives nullopt.
std::optional<HostileReply> hostileReplyNamed(std::string_view name) {
    for (const auto& [text, kind] : kNames) {
        if (name == text) return kind;
    }
    return std::nullopt;
}

const char* hostileReplyNames() {
    return "acceptSdu, acceptTdu, protocolReply, dataTypesReply, servicesMagic, servicesType, servicesStatus, "
           "servicesArray, servicesArrayType, servicesAuthStatus, markerType, controlLength, controlErrorLength, notificationLength, "
           "controlCommand, packetType, piggybackKind, pipelineToken";
}

// Keep in step with the cases of sendHostileReply: a kind that is true here but has no case there
// would send nothing.
bool strikesAtExecute(HostileReply kind) {
    switch (kind) {
    case HostileReply::MarkerType:
    case HostileReply::ControlLength:
    case HostileReply::ControlErrorLength:
    case HostileReply::NotificationLength:
    case HostileReply::ControlCommand:
    case HostileReply::PacketType:
    case HostileReply::PiggybackKind:
        return true;
    default:
        return false;
    }
}

Status sendHostileReply(PacketIo& io, HostileReply kind) {
    switch (kind) {
    // The length 3 is passed because the text holds a zero byte; without it the string would end
    // after 0x07.
    case HostileReply::MarkerType:
        // Marker type 7 after the data-0/data-1/attention types.
        return io.sendPacket(wire::PacketType::Marker, std::string("\x07\x00\x01", 3));
    // One byte is only half of the two-byte command number that the other control packets start
    // with.
    case HostileReply::ControlLength:
        return io.sendPacket(wire::PacketType::Control, std::string(1, '\x08'));
    case HostileReply::ControlErrorLength:
        // The error command with its facility and error, but no third number.
        return io.sendPacket(wire::PacketType::Control,
                             u16(wire::kControlTypeInbandNotification) + u32(0) + u32(12573));
    // The payload is 2 + 4 + 4 + 4 + 5 = 19 bytes.
    case HostileReply::NotificationLength:
        // A message notification that claims 4000 bytes and carries 5.
        return io.sendPacket(wire::PacketType::Control,
                             u16(wire::kControlTypeInbandNotification) + u32(0) + u32(12573) + u32(4000) + "hello");
    // Twelve zero bytes take the room of three 4-byte numbers, so the packet is not short and only
    // its command is wrong.
    case HostileReply::ControlCommand:
        return io.sendPacket(wire::PacketType::Control, u16(3) + std::string(12, '\0'));
    case HostileReply::PacketType:
        return io.sendPacket(static_cast<wire::PacketType>(20), std::string(4, '\0'));
    // This one travels inside a data packet, hence sendData and not a packet type of its own.
    case HostileReply::PiggybackKind: {
        // A server piggyback of kind 0x7F, then what a reply would go on with.
        wire::WriteBuffer out;
        out.writeU8(wire::kMsgServerSidePiggyback);
        out.writeU8(0x7F);
        out.writeBytes(std::string(8, '\0'));
        return io.sendData(out);
    }
    default:
        return {};
    }
}

}  // namespace dw::testserver
