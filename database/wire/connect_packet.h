// The connect packet: what a client asks of the listener. The fixed part
// holds versions, options, unit sizes and flags; the connect data (the
// descriptor text) follows inside the packet when it is short, else in a data
// packet of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/wire/packet.h"

namespace dw::wire {

struct ConnectPacket {
    uint16_t version = 0;
    uint16_t lowestVersion = 0;
    uint16_t serviceOptions = 0;
    uint16_t sdu = 0;                     // 16-bit fields, kept for old listeners
    uint16_t tdu = 0;
    uint16_t protocolCharacteristics = 0;
    uint8_t naFlags0 = 0;                 // native network services
    uint8_t naFlags1 = 0;
    uint32_t largeSdu = 0;                // version >= 315
    uint32_t largeTdu = 0;
    // Network compression asked for (version >= 315): the top bit on, then
    // the schemes the client takes, 4 bits each, from bit 10 down.
    uint16_t compression = 0;
    uint16_t dataLength = 0;              // length of the connect data
    std::string data;                     // the connect data when it rides inside the packet
    bool dataFollows = false;             // read: the data comes in the next data packet

    // The session data unit the client asks for: the large field where the
    // version has one and it is set, else the 16-bit field.
    uint32_t sessionDataUnit() const;
};

// Encodes the connect packet with `packet.data` inside it when it fits
// (kMaxConnectData), else followed by a data packet that carries it.
std::string encodeConnectPacket(const ConnectPacket& packet, uint8_t headerFlags);

// Reads the fixed part and the inline connect data. Fails (Protocol) when
// the packet is too short for its fixed part.
Result<ConnectPacket> readConnectPacket(const Packet& packet);

}  // namespace dw::wire
