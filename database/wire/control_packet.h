// Control packets: a 2-byte command; the error command carries three 4-byte
// numbers (the error facility, the error number and, for a message to the
// client, the message's length) and then the message.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "database/wire/packet.h"

namespace dw::wire {

struct ControlPacket {
    uint16_t command = 0;
    // The error command only.
    uint32_t facility = 0;    // kControlFacilityOra for ORA- numbers
    uint32_t error = 0;
    uint32_t length = 0;      // the message's length (kErrInbandMessage)
    std::string rest;         // the bytes after the three numbers
};

std::string encodeControlPayload(const ControlPacket& control);
// Fails (Protocol) when the packet is too short for its command's fields.
Result<ControlPacket> readControlPacket(const Packet& packet);

}  // namespace dw::wire
