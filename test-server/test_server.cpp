/*
 * Runs the listening sockets and the threads of the server. start() opens the listeners and gives
 * each its own accept thread; acceptLoop records a new connection under an id and starts a serve
 * thread, which wraps the socket, in TLS if asked, and runs a Session on it. A serve thread marks
 * its entry finished as its last act, and the accept threads join such threads as they go. mutex_
 * guards the connection map, which all these threads and stop() share.
 */
#include "test-server/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace dw::testserver {

namespace {

Result<int> listenOn(const std::string& address, uint16_t port, uint16_t& actualPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error::generic(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        return Error::generic("not an IPv4 address: " + address);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        // close() may change errno, so the reason is copied first.
        std::string why = std::strerror(errno);
        ::close(fd);
        return Error::generic("cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
    }
    // With port 0 the system picks the port, so the bound one is read back from the socket.
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    actualPort = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

Result<std::unique_ptr<TestServer>> TestServer::start(std::shared_ptr<const Scenario> scenario,
                                                      const ServerOptions& options) {
    // The constructor is private, so make_unique cannot be used. On an early return below, the
    // destructor runs stop(), which closes a listener already open.
    std::unique_ptr<TestServer> server(new TestServer());
    server->shared_.scenario = std::move(scenario);
    server->shared_.traceDirectory = options.traceDirectory;
    Result<int> fd = listenOn(options.address, options.port, server->shared_.port);
    if (!fd) return fd.takeError();
    server->listenFd_ = *fd;
    if (options.tlsPort) {
        // OpenSSL writes with write(2): a peer that went away must not kill the process.
        std::signal(SIGPIPE, SIG_IGN);
        Result<SslContext> ctx = makeServerTlsContext(options.certFile, options.keyFile);
        if (!ctx) return ctx.takeError();
        server->tls_ = std::move(ctx.value());
        Result<int> tlsFd = listenOn(options.address, *options.tlsPort, server->shared_.tlsPort);
        if (!tlsFd) return tlsFd.takeError();
        server->tlsListenFd_ = *tlsFd;
    }
    // The accept threads start only once both descriptors are set, as they read them without a
    // lock.
    TestServer* self = server.get();
    server->acceptors_.emplace_back([self] { self->acceptLoop(self->listenFd_, false); });
    if (server->tlsListenFd_ >= 0) {
        server->acceptors_.emplace_back([self] { self->acceptLoop(self->tlsListenFd_, true); });
    }
    return server;
}

TestServer::~TestServer() {
    stop();
}

void TestServer::acceptLoop(int listenFd, bool tls) {
    while (!shared_.stopping) {
        pollfd p{listenFd, POLLIN, 0};
        // The 200 ms limit lets an idle loop notice stopping and join finished connections.
        int ready = ::poll(&p, 1, 200);
        reapFinished();
        if (ready <= 0) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        if (shared_.stopping) {
            ::close(fd);
            break;
        }
        uint64_t id = nextConnectionId_++;
        // The lock is held until the thread is stored: serve() needs it to mark the entry
        // finished, so no entry is reaped before its thread is set.
        Connection& c = connections_[id];
        c.fd = fd;
        c.thread = std::thread([this, fd, tls, id] { serve(fd, tls, id); });
    }
}

void TestServer::serve(int fd, bool tls, uint64_t id) {
    {
        auto socket = std::make_unique<SocketStream>(fd);
        std::unique_ptr<wire::ByteStream> stream;
        std::string certificateName;
        TlsStream* tlsStream = nullptr;
        if (tls) {
            Result<std::unique_ptr<TlsStream>> t = TlsStream::accept(tls_.get(), std::move(socket));
            if (t) {
                certificateName = t.value()->peerCommonName();
                // Kept for restarting the handshake; stream owns the object and outlives the
                // session.
                tlsStream = t.value().get();
                stream = std::move(t.value());
            }
        } else {
            stream = std::move(socket);
        }
        std::unique_ptr<wire::PacketTrace> trace;
        if (!shared_.traceDirectory.empty()) {
            Result<std::unique_ptr<wire::PacketTrace>> opened =
                wire::PacketTrace::open(shared_.traceDirectory + "/connection-" + std::to_string(id) + ".trc");
            if (opened) trace = std::move(opened.value());
        }
        // After a failed TLS handshake stream is null: no session runs, but the entry is still
        // marked finished below.
        if (stream) {
            Session session(shared_, *stream, trace.get());
            session.setClientCertificateName(std::move(certificateName));
            if (tlsStream) session.setTlsRestart([tlsStream] { return tlsStream->restartHandshake(); });
            session.run();
        }
        // The socket is closed here; forget its descriptor first so that stop()
        // never shuts down a reused number.
        std::lock_guard<std::mutex> lock(mutex_);
        connections_[id].fd = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[id].finished = true;
}

void TestServer::reapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->second.finished) {
                done.push_back(std::move(it->second.thread));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after the lock is released, so that other threads can use the map meanwhile.
    for (std::thread& t : done) t.join();
}

void TestServer::stop() {
    if (stopped_) return;
    stopped_ = true;
    shared_.stopping = true;
    // The accept threads end first, so that no connection is added below and no listener is closed
    // while polled.
    for (std::thread& t : acceptors_) t.join();
    acceptors_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (tlsListenFd_ >= 0) ::close(tlsListenFd_);
    listenFd_ = tlsListenFd_ = -1;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, c] : connections_) {
            // Shut down, not closed: this ends the session's blocked reads, and the serve thread
            // still owns the descriptor.
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        }
    }
    // Sessions end on their own once their sockets are shut down.
    while (true) {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = connections_.begin();
            if (it == connections_.end()) break;
            t = std::move(it->second.thread);
            connections_.erase(it);
        }
        // serve() looks its entry up with operator[], so it creates an empty one if the entry was
        // already erased above. A later pass removes that one, and its thread is not joinable.
        if (t.joinable()) t.join();
    }
}

}  // namespace dw::testserver
