// TNS packet framing shared by the client and the test server.
//
// Every packet starts with an 8-byte header: the packet length (2 bytes, or 4
// bytes once a large session data unit has been negotiated), a packet
// checksum (unused), the packet type, flags and a header checksum (unused).
// Data packets carry 2 bytes of data flags after the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw::net {

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kOffsetLength = 0;       // 2 or 4 bytes, big-endian
inline constexpr size_t kOffsetType = 4;
inline constexpr size_t kOffsetFlags = 5;
inline constexpr size_t kDataFlagsSize = 2;      // data packets only, after the header

// Largest packet either side accepts; anything longer is a protocol error.
inline constexpr size_t kMaxPacketSize = 2 * 1024 * 1024;

enum class PacketType : uint8_t {
    Connect = 1,
    Accept = 2,
    Refuse = 4,
    Redirect = 5,
    Data = 6,
    Resend = 11,
    Marker = 12,
    Control = 14,
};

inline constexpr uint16_t kDataFlagsEndOfRequest = 0x2000;
inline constexpr uint16_t kDataFlagsEof = 0x0040;
inline constexpr uint16_t kDataFlagsCompressed = 0x0400;  // only after compression was agreed

// Marker packets: 3 bytes of payload (1, 0, kind).
inline constexpr uint8_t kMarkerBreak = 1;
inline constexpr uint8_t kMarkerReset = 2;

struct Packet {
    PacketType type = PacketType::Data;
    uint8_t flags = 0;
    std::string payload;  // everything after the 8-byte header
};

// A blocking byte stream (TCP or TLS) under one owner.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads exactly `size` bytes; a clean end of stream is a BrokenConnection error.
    virtual Status readExact(char* data, size_t size) = 0;
    virtual Status writeAll(std::string_view data) = 0;
};

// Reads one whole packet. `largeSdu` selects the 4-byte length field.
Result<Packet> readPacket(ByteStream& stream, bool largeSdu, size_t maxSize = kMaxPacketSize);

// Encodes a packet: header plus payload.
std::string encodePacket(PacketType type, std::string_view payload, bool largeSdu,
                         uint8_t flags = 0);

// Encodes a data packet: header, data flags, payload.
std::string encodeDataPacket(std::string_view payload, bool largeSdu, uint16_t dataFlags = 0);

// Encodes a marker packet of the given kind (kMarkerBreak or kMarkerReset).
std::string encodeMarkerPacket(uint8_t kind, bool largeSdu);

}  // namespace dw::net
