// Shared by the fuzz targets that play server replies: turns fuzz input into
// a stream of data packets, so replies that span packets are covered too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/wire/packet.h"

namespace dw::fuzzing {

// Cuts `reply` into `pieces` (at least one) data packets.
inline std::string asDataPackets(std::string_view reply, size_t pieces) {
    if (pieces == 0) pieces = 1;
    const size_t step = reply.size() / pieces > 0 ? reply.size() / pieces : 1;
    std::string stream;
    for (size_t at = 0;; at += step) {
        size_t length = (at + 2 * step > reply.size()) ? reply.size() - at : step;
        stream += wire::encodeDataPacket(reply.substr(at, length), false);
        if (at + length >= reply.size()) break;
    }
    return stream;
}

// Reads `input` as packets, each a 2-byte big-endian payload length and then
// the payload (cut short by the end of the input), and returns them as data
// packets. Seeds in this form come from test-server traces
// (fuzz/seeds_from_trace.py).
inline std::string chunksAsDataPackets(std::string_view input) {
    std::string stream;
    while (input.size() >= 2) {
        size_t length = (static_cast<unsigned char>(input[0]) << 8) | static_cast<unsigned char>(input[1]);
        input.remove_prefix(2);
        if (length > input.size()) length = input.size();
        stream += wire::encodeDataPacket(input.substr(0, length), false);
        input.remove_prefix(length);
    }
    return stream;
}

}  // namespace dw::fuzzing
