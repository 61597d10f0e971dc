// Shared by the fuzz targets that play server replies: turns fuzz input into
// a stream of data packets, so replies that span packets are covered too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/net/packet.h"

namespace dw::fuzzing {

// Cuts `reply` into `pieces` (at least one) data packets.
inline std::string asDataPackets(std::string_view reply, size_t pieces) {
    if (pieces == 0) pieces = 1;
    const size_t step = reply.size() / pieces > 0 ? reply.size() / pieces : 1;
    std::string stream;
    for (size_t at = 0;; at += step) {
        size_t length = (at + 2 * step > reply.size()) ? reply.size() - at : step;
        stream += net::encodeDataPacket(reply.substr(at, length), false);
        if (at + length >= reply.size()) break;
    }
    return stream;
}

}  // namespace dw::fuzzing
