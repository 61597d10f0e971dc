// The test server: TCP (and optionally TLS) listeners on 127.0.0.1 and a thread
// per connection, each playing the scenario through a Session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "test-server/scenario.h"
#include "test-server/server_stream.h"
#include "test-server/session.h"

namespace dw::testserver {

struct ServerOptions {
    uint16_t port = 0;              // 0 picks a free port
    std::string address = "127.0.0.1";  // the IPv4 address both listeners bind to
    std::optional<uint16_t> tlsPort;
    std::string certFile;
    std::string keyFile;
    std::string traceDirectory;     // a packet trace file per connection when set
};

class TestServer {
public:
    static Result<std::unique_ptr<TestServer>> start(std::shared_ptr<const Scenario> scenario,
                                                     const ServerOptions& options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t port() const { return shared_.port; }
    uint16_t tlsPort() const { return shared_.tlsPort; }
    // Closes the listeners, ends every connection and joins all threads.
    void stop();

private:
    TestServer() = default;
    void acceptLoop(int listenFd, bool tls);
    void serve(int fd, bool tls, uint64_t id);
    void reapFinished();

    struct Connection {
        std::thread thread;
        int fd = -1;          // -1 once the session has closed it
        bool finished = false;
    };

    ServerShared shared_;
    SslContext tls_;
    int listenFd_ = -1;
    int tlsListenFd_ = -1;
    std::vector<std::thread> acceptors_;
    std::mutex mutex_;
    std::map<uint64_t, Connection> connections_;
    uint64_t nextConnectionId_ = 1;
    bool stopped_ = false;
};

}  // namespace dw::testserver
