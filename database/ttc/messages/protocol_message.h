// Protocol negotiation: the first TTC exchange. Learns the server's character
// sets and capabilities.
#pragma once

#include "common/result.h"
#include "database/ttc/channel.h"

namespace dw::ttc {

struct ServerProtocolInfo {
    uint8_t serverVersion = 0;
    std::string banner;
};

Result<ServerProtocolInfo> negotiateProtocol(Channel& channel);

}  // namespace dw::ttc
