// The listener's answers to a connect packet: accept, refuse and redirect.
// Refuse and redirect carry a text that follows inside the packet or, when
// the packet holds only its fixed part, in the next data packet.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "database/wire/packet.h"

namespace dw::wire {

// The accept packet. Its layout grows with the version: up to 314 a 16-bit
// SDU only, from 315 the large SDU and TDU and the compression flag, from 318
// the 4-byte flags 2 and from 319 a 16-byte connection id.
struct AcceptPacket {
    uint16_t version = 0;
    uint16_t serviceOptions = 0;
    uint16_t sdu = 0;
    uint16_t tdu = 0;
    uint8_t naFlags0 = 0;         // native network services
    uint8_t naFlags1 = 0;
    uint32_t largeSdu = 0;        // version >= 315
    uint32_t largeTdu = 0;
    uint8_t compression = 0;
    uint32_t flags2 = 0;          // version >= 318 (0 when the packet stops before it)
    std::string connectionId;     // version >= 319, written only: 16 bytes (zeros when empty)
};

// The accept packet's payload in the layout of `accept.version`.
std::string encodeAcceptPayload(const AcceptPacket& accept);
// Fails (Protocol) when the packet is too short for the fields of its version.
Result<AcceptPacket> readAcceptPacket(const Packet& packet);

// Refuse and redirect packets: a 2-byte length, then the text (refuse: after
// the user and system reason bytes).
struct ListenerText {
    uint16_t length = 0;          // the text's length as announced
    std::string text;             // the text when it rides inside the packet
    bool inside = false;          // false: the packet ends after its fixed part
};

struct RefusePacket {
    uint8_t userReason = 0;
    uint8_t systemReason = 0;
    ListenerText data;
};

std::string encodeRefusePayload(uint8_t userReason, uint8_t systemReason, std::string_view text);
// Short fields read as zero: a refuse packet is reported whatever its shape.
RefusePacket readRefusePacket(const Packet& packet);

// A redirect packet's payload: the text's length, then the text, or only the
// length when the text follows in a data packet (`textFollows`).
std::string encodeRedirectPayload(std::string_view text, bool textFollows = false);
// Short fields read as zero, like readRefusePacket.
ListenerText readRedirectPacket(const Packet& packet);

// The text of a refuse or redirect whose packet held only the fixed part:
// the payload of the data packet that follows, cut to the announced length.
std::string followingText(const Packet& dataPacket, uint16_t length);

}  // namespace dw::wire
