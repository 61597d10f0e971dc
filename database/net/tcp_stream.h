// A TCP connection with bounded waits: connecting, reading and writing all go
// through poll, limited by the network timeouts and by the query deadline, so
// a stalled peer never blocks the program for good.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "database/wire/packet.h"
#include "database/query_deadline.h"

namespace dw::net {

// How long a read or write may wait, and what happens when the query
// deadline passes while it waits.
struct WaitPolicy {
    std::chrono::milliseconds ioTimeout{0};   // 0: no limit of its own
    const QueryDeadline* deadline = nullptr;  // may be null
    // Called once when the deadline passes during a read (to send a break);
    // the read then waits at most `deadlineGrace` more for the answer.
    std::function<void()> onDeadline;
    std::chrono::milliseconds deadlineGrace{3000};
};

class TcpStream final : public wire::ByteStream {
public:
    // Connects to host:port (a name, an IPv4 address or an IPv6 address
    // without brackets). Every resolved address is tried in turn within
    // `connectTimeout` (0: no limit of its own) and the deadline.
    static Result<std::unique_ptr<TcpStream>> connect(const std::string& host, int port,
                                                      std::chrono::milliseconds connectTimeout,
                                                      const QueryDeadline* deadline);
    // Connects to a local (Unix domain) socket at `path`.
    static Result<std::unique_ptr<TcpStream>> connectLocal(const std::string& path,
                                                           const QueryDeadline* deadline);
    ~TcpStream() override;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    Status readExact(char* data, size_t size) override;
    Status writeAll(std::string_view data) override;

    // Waits until at least one byte can be read, within the policy (at once
    // when bytes read ahead are waiting).
    Status waitReadable();
    // Waits until a write can proceed, within the policy.
    Status waitWritable();
    // Reads what is available (at least one byte), up to `size`: bytes read
    // ahead first, else from the socket.
    Result<size_t> readSome(char* data, size_t size);

    void setPolicy(WaitPolicy policy) {
        policy_ = std::move(policy);
        graceEnd_.reset();
    }
    // The policy, to change in place; a changed deadline starts a new grace.
    WaitPolicy& policy() {
        graceEnd_.reset();
        return policy_;
    }
    int fd() const { return fd_; }
    const std::string& peer() const { return peer_; }
    // Closes the socket at once (later reads and writes fail as broken).
    void shutdown();

private:
    TcpStream(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}
    Status waitFor(short events, bool forRead);
    Result<size_t> receive(char* data, size_t size);

    // Small reads (a packet's header, then its payload) are served from one
    // receive of up to this many bytes, so a packet costs one system call
    // rather than a wait and a receive for each part.
    static constexpr size_t kReadAheadBytes = 65536;

    int fd_ = -1;
    std::string peer_;
    WaitPolicy policy_;
    // Once the deadline has passed, the end of the grace for every later wait.
    std::optional<std::chrono::steady_clock::time_point> graceEnd_;
    // Bytes received but not yet read: [aheadStart_, aheadEnd_) of ahead_.
    std::unique_ptr<char[]> ahead_;
    size_t aheadStart_ = 0;
    size_t aheadEnd_ = 0;
};

}  // namespace dw::net
