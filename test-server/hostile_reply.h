// Hostile replies: bytes that a broken server or a man in the middle could
// send, each of which a careful client must refuse with an error of its own
// (never a hang or a crash). A scenario names one with the fault "hostile";
// each kind strikes at a fixed point of the connection:
//   accept:      acceptSdu (a session data unit below 512 bytes),
//                acceptTdu (a transport data unit above 2 MB);
//   negotiation: protocolReply, dataTypesReply (the reply to that message,
//                or to the fast-authentication message that holds both,
//                starts with a message type no server sends);
//   network services (a listener that negotiates them):
//                servicesMagic (the reply lacks the leading magic number),
//                servicesType (the supervisor's version sub-packet is typed
//                as a status), servicesStatus (the supervisor's status is
//                not OK), servicesArray (its service array lacks its magic),
//                servicesArrayType (the array's elements are typed UB1),
//                servicesAuthStatus (the authentication service's status is
//                neither "chosen" nor "not used");
//   execute (scenario or statement faults): markerType (a marker packet of
//                an unknown marker type), controlLength (a control packet
//                too short for its command), controlErrorLength (an error
//                command without its three numbers), notificationLength (a
//                notification longer than the packet that carries it),
//                controlCommand (an unknown control command), packetType (a
//                packet of an unknown packet type), piggybackKind (the reply
//                starts with a server piggyback of an unknown kind);
//   a pipelined execute: pipelineToken (the reply's token message names
//                the next call's token number; the connection goes on).
// After the other hostile bytes the server closes the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/wire/write_buffer.h"
#include "test-server/packet_io.h"

namespace dw::testserver {

enum class HostileReply {
    None,
    AcceptSdu, AcceptTdu,
    ProtocolReply, DataTypesReply,
    ServicesMagic, ServicesType, ServicesStatus, ServicesArray, ServicesArrayType,
    ServicesAuthStatus,
    MarkerType, ControlLength, ControlErrorLength, NotificationLength, ControlCommand, PacketType, PiggybackKind,
    PipelineToken,
};

// The kind of a scenario name; nullopt for a name that is none.
std::optional<HostileReply> hostileReplyNamed(std::string_view name);
// The names, for the scenario parser's message.
const char* hostileReplyNames();

bool strikesAtExecute(HostileReply kind);

// Sends the hostile packets of an execute-phase kind.
Status sendHostileReply(PacketIo& io, HostileReply kind);

}  // namespace dw::testserver
