// Splitting "host:port" (and "[v6-address]:port") as the URL's authority and the "SERVER"
// option write it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw {

struct HostAndPort {
    std::string host;  // without brackets
    std::string port;  // as written, may be empty
};

// Splits at the last colon. Faults read "address <text>: <reason>", or the reason alone for
// an empty text.
Result<HostAndPort> splitHostPort(std::string_view text);

// An integer written as an optional sign and decimal digits, when it fits 64 bits.
bool parseDecimalInteger(std::string_view text, std::int64_t& value);

}  // namespace dw
