// The test server's packets on one connection: reading them, splitting a
// reply into data packets of the session data unit, markers, and tracing
// every packet both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/wire/byte_stream.h"
#include "database/wire/packet.h"
#include "database/wire/packet_trace.h"
#include "database/wire/write_buffer.h"
#include "test-server/network_compression.h"

namespace dw::testserver {

class PacketIo {
public:
    // `trace` (may be null) receives every packet in both directions.
    PacketIo(wire::ByteStream& stream, wire::PacketTrace* trace) : stream_(stream), trace_(trace) {}

    // A compressed data packet arrives with its data inflated.
    Result<wire::Packet> readPacket();
    // The data after the data flags of the next packet, which must be a data packet.
    Result<std::string> nextDataPayload();

    Status sendPacket(wire::PacketType type, std::string_view payload, uint8_t flags = 0);
    // Sends `out` as data packets; with `partial` keeps the last incomplete
    // packet in `out`. In "end of request" mode a whole reply ends with that
    // message, in a packet flagged as the end of the response.
    Status sendData(wire::WriteBuffer& out, bool partial = false);
    Status sendMarker(uint8_t value);
    // Sends bytes framed by the caller (a malformed header, say) as one packet.
    Status sendRaw(std::string packet);

    // Set once the listener accepted the connection.
    void setUnit(uint32_t sdu, bool largeSdu) {
        sdu_ = sdu;
        largeSdu_ = largeSdu;
    }
    uint32_t sdu() const { return sdu_; }
    bool largeSdu() const { return largeSdu_; }
    // Set once the accept agreed on network compression.
    void setCompression(std::unique_ptr<NetworkCompression> compression) { compression_ = std::move(compression); }
    void setEndOfRequest(bool on) { endOfRequest_ = on; }
    // Bytes the next reply starts with (a pipelined call's token message);
    // the next sendData puts them first and forgets them.
    void setReplyPrefix(std::string bytes) { replyPrefix_ = std::move(bytes); }
    bool endOfRequest() const { return endOfRequest_; }

private:
    // Traces an encoded packet on its way out and returns it.
    std::string traced(std::string packet);

    wire::ByteStream& stream_;
    wire::PacketTrace* trace_;
    uint32_t sdu_ = 8192;
    bool largeSdu_ = false;
    bool endOfRequest_ = false;
    std::unique_ptr<NetworkCompression> compression_;
    std::string replyPrefix_;
};

}  // namespace dw::testserver
