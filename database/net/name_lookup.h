// Host name lookup with a bounded wait. getaddrinfo cannot be interrupted, so
// it runs on a short-lived thread of its own; the caller waits no longer than
// its time limit and the query deadline allow. An abandoned lookup ends on its
// own (the resolver's own timeouts bound it) and frees what it found.
#pragma once

#include "common/platform/sockets.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "database/query_deadline.h"

namespace dw::net {

struct AddrInfoFree {
    void operator()(addrinfo* list) const {
        if (list) freeaddrinfo(list);
    }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Resolves `host` and `port` for a TCP connection, waiting until `limitEnd`
// (when set) and the deadline (when given) at most.
Result<AddrInfoList> lookupHost(const std::string& host, const std::string& port,
                                std::optional<std::chrono::steady_clock::time_point> limitEnd,
                                const QueryDeadline* deadline);

// The lookup function itself (getaddrinfo unless a test replaces it).
using BlockingLookup = std::function<int(const char*, const char*, const addrinfo*, addrinfo**)>;
void setBlockingLookupForTesting(BlockingLookup lookup);  // empty: getaddrinfo again

// Lookups whose thread has not ended yet (finished or abandoned).
int lookupsInFlight();

}  // namespace dw::net
