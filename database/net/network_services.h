// The native network services negotiation that follows the listener's accept
// when both sides asked for it: the client offers its authentication services
// (and no encryption or integrity algorithms), the server answers which
// authentication service it chose, if any.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/wire/auth_service_names.h"

namespace dw::net {

// True when `services` (already checked) asks for a negotiation at all:
// anything but an empty list or a single NONE.
bool wantsNetworkServices(const std::vector<std::string>& services);

// The negotiation request offering `services` (NTS, KERBEROS5, TCPS, or a
// single ALL for all three). `connectionId` identifies the connection.
std::string encodeNetworkServicesRequest(const std::vector<std::string>& services,
                                         const std::array<uint8_t, 8>& connectionId);

struct NetworkServicesAnswer {
    std::string chosenAuthService;  // upper case; empty: the server chose none
    uint32_t serviceError = 0;      // an error a service reported (an ORA code)
};

// Reads the server's answer. Malformed bytes are a protocol error.
Result<NetworkServicesAnswer> parseNetworkServicesAnswer(std::string_view payload);

}  // namespace dw::net
