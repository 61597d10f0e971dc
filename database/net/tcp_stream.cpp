#include "database/net/tcp_stream.h"

#include "database/net/name_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace dw::net {
namespace {

using Millis = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Longest single poll, so the deadline is looked at regularly.
constexpr Millis kPollSlice{200};

std::string systemReason(int err) { return std::strerror(err); }

std::string addressText(const sockaddr* addr) {
    char host[INET6_ADDRSTRLEN] = {0};
    int port = 0;
    if (addr->sa_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(addr);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    auto in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// Time left before the earlier of `limitEnd` (when set) and the deadline.
Millis timeLeft(std::optional<SteadyClock::time_point> limitEnd, const QueryDeadline* deadline) {
    auto now = SteadyClock::now();
    Millis left = Millis::max();
    if (limitEnd) left = std::chrono::duration_cast<Millis>(*limitEnd - now);
    if (deadline) {
        left = std::min(left, std::chrono::duration_cast<Millis>(deadline->remaining()));
    }
    return std::max(left, Millis{0});
}

}  // namespace

Result<std::unique_ptr<TcpStream>> TcpStream::connectLocal(const std::string& path,
                                                           const QueryDeadline* deadline) {
    if (deadline && deadline->passed()) return Error::timeout("dial unix " + path + ": i/o timeout");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return Error::generic("dial unix " + path + ": path too long");
    }
    std::copy(path.begin(), path.end(), addr.sun_path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error::generic("dial unix " + path + ": socket: " + systemReason(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string reason = systemReason(errno);
        ::close(fd);
        return Error::generic("dial unix " + path + ": connect: " + reason);
    }
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return std::unique_ptr<TcpStream>(new TcpStream(fd, path));
}

Result<std::unique_ptr<TcpStream>> TcpStream::connect(const std::string& hostText, int port,
                                                      Millis connectTimeout,
                                                      const QueryDeadline* deadline) {
    // An IPv6 address may come in brackets.
    std::string host = hostText;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string target = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                         std::to_string(port);
    // The name lookup counts against the connect timeout and the deadline too.
    std::optional<SteadyClock::time_point> limitEnd;
    if (connectTimeout.count() > 0) limitEnd = SteadyClock::now() + connectTimeout;
    Result<AddrInfoList> resolved = lookupHost(host, std::to_string(port), limitEnd, deadline);
    if (!resolved) return resolved.takeError();

    int rc = 0;
    std::string lastError = "dial tcp " + target + ": no address";
    for (addrinfo* ai = resolved.value().get(); ai; ai = ai->ai_next) {
        std::string peer = addressText(ai->ai_addr);
        if (deadline && deadline->passed()) {
            return Error::timeout("dial tcp " + peer + ": i/o timeout");
        }
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastError = "dial tcp " + peer + ": socket: " + systemReason(errno);
            continue;
        }
        int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno != EINPROGRESS) {
            lastError = "dial tcp " + peer + ": connect: " + systemReason(errno);
            ::close(fd);
            continue;
        }
        bool connected = rc == 0;
        bool timedOut = false;
        while (!connected) {
            Millis left = timeLeft(limitEnd, deadline);
            if (left.count() == 0) {
                timedOut = true;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            int n = ::poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) continue;
            int soError = 0;
            socklen_t len = sizeof soError;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0) {
                lastError = "dial tcp " + peer + ": connect: " + systemReason(soError);
                break;
            }
            connected = true;
        }
        if (!connected) {
            ::close(fd);
            if (timedOut) return Error::timeout("dial tcp " + peer + ": i/o timeout");
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return std::unique_ptr<TcpStream>(new TcpStream(fd, peer));
    }
    return Error::broken(lastError);
}

TcpStream::~TcpStream() { shutdown(); }

void TcpStream::shutdown() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Status TcpStream::waitFor(short events, bool forRead) {
    if (fd_ < 0) return Error::broken("connection closed");
    std::optional<SteadyClock::time_point> ioEnd;
    if (policy_.ioTimeout.count() > 0) ioEnd = SteadyClock::now() + policy_.ioTimeout;
    std::optional<SteadyClock::time_point>& graceEnd = graceEnd_;
    for (;;) {
        auto now = SteadyClock::now();
        if (ioEnd && now >= *ioEnd) {
            return Error::timeout("read tcp " + peer_ + ": i/o timeout");
        }
        if (graceEnd && now >= *graceEnd) {
            return Error::timeout("read tcp " + peer_ + ": i/o timeout");
        }
        if (!graceEnd && policy_.deadline && policy_.deadline->passed()) {
            // The deadline passed while we wait: give the peer a short grace
            // to answer (after a break, when the caller asked for one).
            graceEnd = now + policy_.deadlineGrace;
            if (forRead && policy_.onDeadline) {
                auto hook = std::move(policy_.onDeadline);
                policy_.onDeadline = nullptr;
                hook();
                if (fd_ < 0) return Error::broken("connection closed");
            }
            continue;
        }
        Millis slice = kPollSlice;
        if (ioEnd) slice = std::min(slice, std::chrono::duration_cast<Millis>(*ioEnd - now));
        if (graceEnd) slice = std::min(slice, std::chrono::duration_cast<Millis>(*graceEnd - now));
        slice = std::max(slice, Millis{1});
        pollfd p{fd_, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(slice.count()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::broken("poll: " + systemReason(errno));
        }
        if (n > 0) return {};
    }
}

Status TcpStream::waitReadable() { return waitFor(POLLIN, true); }

Status TcpStream::waitWritable() { return waitFor(POLLOUT, false); }

Result<size_t> TcpStream::readSome(char* data, size_t size) {
    for (;;) {
        if (Status s = waitFor(POLLIN, true); !s) return s.takeError();
        ssize_t n = ::recv(fd_, data, size, 0);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0) return Error::broken("EOF");
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return Error::broken("read tcp " + peer_ + ": " + systemReason(errno));
    }
}

Status TcpStream::readExact(char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        Result<size_t> n = readSome(data + done, size - done);
        if (!n) return n.takeError();
        done += n.value();
    }
    return {};
}

Status TcpStream::writeAll(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        if (Status s = waitFor(POLLOUT, false); !s) return s;
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return Error::broken("write tcp " + peer_ + ": " + systemReason(errno));
    }
    return {};
}

}  // namespace dw::net
