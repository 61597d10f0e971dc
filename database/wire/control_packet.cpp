/*
 * Converts control packets between their fields and payload bytes, where the command read first
 * decides whether the three numbers and a message come after it.
 */
#include "database/wire/control_packet.h"

#include "database/wire/read_buffer.h"
#include "database/wire/tns_constants.h"
#include "database/wire/write_buffer.h"

namespace dw::wire {

std::string encodeControlPayload(const ControlPacket& control) {
    wire::WriteBuffer out;
    out.writeU16BE(control.command);
    if (control.command == kControlTypeInbandNotification) {
        out.writeU32BE(control.facility);
        out.writeU32BE(control.error);
        out.writeU32BE(control.length);
        out.writeBytes(control.rest);
    }
    return out.take();
}

Result<ControlPacket> readControlPacket(const Packet& packet) {
    wire::ReadBuffer in(packet.payload);
    ControlPacket control;
    control.command = in.readU16BE();
    if (in.failed()) return Error::protocol("control packet too short");
    // Other commands return here with the numbers at 0, and bytes after the command are ignored.
    if (control.command != kControlTypeInbandNotification) return control;
    control.facility = in.readU32BE();
    control.error = in.readU32BE();
    control.length = in.readU32BE();
    if (in.failed()) return Error::protocol("control packet too short");
    // Takes everything up to the packet's end; the announced length is not applied, so a caller
    // has to compare the two itself.
    control.rest = packet.payload.substr(kControlOffsetMessage - kHeaderSize);
    return control;
}

}  // namespace dw::wire
