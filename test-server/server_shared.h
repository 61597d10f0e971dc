// What all sessions of one test server share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "test-server/password_store.h"
#include "test-server/scenario.h"

namespace dw::testserver {

struct ServerShared {
    std::shared_ptr<const Scenario> scenario;
    uint16_t port = 0;
    uint16_t tlsPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> queryCallConnections{0};  // connections that reached a query call
    std::atomic<uint32_t> nextSessionId{100};
    std::string traceDirectory;               // a trace file per connection when set
    PasswordStore passwords;                  // passwords changed by logins
};

}  // namespace dw::testserver
