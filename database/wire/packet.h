// TNS packet framing shared by the client and the test server.
//
// Every packet starts with an 8-byte header: the packet length (2 bytes, or 4
// bytes once a large session data unit has been negotiated), a packet
// checksum (unused), the packet type, flags and a header checksum (unused).
// Data packets carry 2 bytes of data flags after the header; marker packets
// a type byte, a zero byte and the marker value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/wire/byte_stream.h"

namespace dw::wire {

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kOffsetLength = 0;       // 2 or 4 bytes, big-endian
inline constexpr size_t kOffsetType = 4;
inline constexpr size_t kOffsetFlags = 5;
inline constexpr size_t kDataFlagsSize = 2;      // data packets only, after the header
inline constexpr size_t kMarkerSize = 3;         // marker packets: type, 0, value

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

// Header flags.
inline constexpr uint8_t kPacketFlagRedirectData = 0x02;    // redirect carries connect data after a NUL
inline constexpr uint8_t kPacketFlagRedirect = 0x04;        // connect packet after a redirect
inline constexpr uint8_t kPacketFlagTlsRenegotiate = 0x08;  // resend: TLS renegotiation wanted

// Data flags.
inline constexpr uint16_t kDataFlagsEof = 0x0040;
inline constexpr uint16_t kDataFlagsCompressed = 0x0400;  // only after compression was agreed
inline constexpr uint16_t kDataFlagsEndOfRequest = 0x2000;

// Marker types and values.
inline constexpr uint8_t kMarkerTypeData0 = 0;
inline constexpr uint8_t kMarkerTypeData1 = 1;
inline constexpr uint8_t kMarkerTypeAttention = 2;  // highest known type
inline constexpr uint8_t kMarkerBreak = 1;
inline constexpr uint8_t kMarkerReset = 2;
inline constexpr uint8_t kMarkerInterrupt = 3;

struct Packet {
    PacketType type = PacketType::Data;
    uint8_t flags = 0;
    std::string header;   // the 8 header bytes as they travelled
    std::string payload;  // everything after the header

    // The whole packet as it travelled.
    std::string bytes() const { return header + payload; }
};

// Reads one whole packet. `largeSdu` selects the 4-byte length field.
Result<Packet> readPacket(ByteStream& stream, bool largeSdu, size_t maxSize = kMaxPacketSize);

// Encodes a packet: header plus payload.
std::string encodePacket(PacketType type, std::string_view payload, bool largeSdu,
                         uint8_t flags = 0);

// Encodes a data packet: header, data flags, payload.
std::string encodeDataPacket(std::string_view payload, bool largeSdu, uint16_t dataFlags = 0);

// A data packet's flags and the data after them.
struct DataPacket {
    uint16_t flags = 0;
    std::string data;
};
// Fails (Protocol) when the payload is too short for the data flags.
Result<DataPacket> readDataPacket(const Packet& packet);

// Encodes a marker packet with the given value (kMarkerBreak, kMarkerReset or
// kMarkerInterrupt), of type kMarkerTypeData1.
std::string encodeMarkerPacket(uint8_t value, bool largeSdu);

struct Marker {
    uint8_t type = kMarkerTypeData1;
    uint8_t value = 0;
};
// Fails (Protocol) when the payload is too short.
Result<Marker> readMarker(const Packet& packet);

}  // namespace dw::wire
