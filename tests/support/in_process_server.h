// The test server in this process, and connection settings that reach it as
// a fixed client (user scott/tiger, program and machine facts set).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/connstr/connection_settings.h"
#include "test-server/scenario.h"
#include "test-server/test_server.h"

namespace dw::testing {

// Turns scenario JSON into a running server and builds the client settings to reach one by port. A
// scenario that does not parse or a server that does not start records a test failure and gives
// null, so callers check the pointer before use.
inline std::unique_ptr<testserver::TestServer> startServer(const std::string& json,
                                                           const testserver::ServerOptions& options = {}) {
    auto scenario = testserver::parseScenario(json);
    EXPECT_TRUE(scenario) << scenario.error().text;
    // EXPECT_TRUE records the failure but does not leave the function, so this return keeps
    // value() from being called on a failed result.
    if (!scenario) return nullptr;
    auto server = testserver::TestServer::start(scenario.value(), options);
    EXPECT_TRUE(server) << server.error().text;
    if (!server) return nullptr;
    return std::move(server.value());
}

inline ConnectionSettings settingsFor(std::vector<int> ports, std::string service = "orcl",
                                      std::string user = "scott", std::string password = "tiger") {
    ConnectionSettings s;
    s.userName = std::move(user);
    s.password = std::move(password);
    // One loopback entry per port, in the order given: {1521, 1522} gives two servers, an empty
    // list none.
    for (int port : ports) s.servers.push_back({"", "127.0.0.1", port});
    s.serviceName = std::move(service);
    s.programName = "dumpwell";
    s.programPath = "/usr/bin/dumpwell";
    s.computerName = "host";
    s.osUser = "tester";
    s.processId = 42;
    s.connectTimeout = std::chrono::seconds(5);
    return s;
}

}  // namespace dw::testing
