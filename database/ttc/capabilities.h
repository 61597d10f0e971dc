// The client's compile-time and runtime capabilities, narrowed by what the
// server announces during the protocol negotiation.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "database/ttc/constants.h"

namespace dw::ttc {

struct Capabilities {
    std::array<uint8_t, kCcapCount> compile{};
    std::array<uint8_t, kRcapCount> runtime{};
    uint8_t fieldVersion = kFieldVersionMax;
    bool endOfRequest = false;       // the server ends every reply with kMsgEndOfRequest
    uint16_t charsetId = kCharsetUtf8;
    uint16_t ncharsetId = kCharsetUtf16;
    uint32_t maxStringSize = 4000;

    // `endOfRequest`: the listener's accept offered end-of-request markers.
    explicit Capabilities(bool endOfRequestOffered);

    void adjustForServerCompileCaps(const std::string& serverCaps);
    void adjustForServerRuntimeCaps(const std::string& serverCaps);
};

}  // namespace dw::ttc
