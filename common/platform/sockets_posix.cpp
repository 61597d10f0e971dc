/*
 * Wraps the BSD socket calls thinly and leaves failures in errno, where lastSocketError reads
 * them, so it must be asked before another call overwrites the value. A TCP connection goes
 * through openStreamSocket, startConnect, waitSocket for writability and then pendingSocketError.
 * A local socket needs none of these steps, since connectLocalSocket returns it already connected.
 */
#include "common/platform/sockets.h"

#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace dw::platform {

namespace {

void setNonBlocking(int fd) {
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

int openStreamSocket(int family, int protocol) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0) setNonBlocking(fd);
    return fd;
}

int connectLocalSocket(const std::string& path, int& error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The last byte of sun_path, zeroed with the rest of addr, must stay free as the terminator:
    // with 108 bytes, as on Linux, 107 is the longest path.
    if (path.size() >= sizeof addr.sun_path) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::copy(path.begin(), path.end(), addr.sun_path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // The socket is still blocking here, so the outcome is final and there is no EINPROGRESS to
    // handle.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved before close, which may change errno.
        error = errno;
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

int startConnect(int fd, const sockaddr* address, size_t length) {
    if (::connect(fd, address, static_cast<socklen_t>(length)) == 0) return 0;
    return errno;
}

int pendingSocketError(int fd) {
    int soError = 0;
    socklen_t len = sizeof soError;
    // Reading SO_ERROR also clears it, so a second call would report 0 for the same failure.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    return soError;
}

void setNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void setKeepAlive(int fd) {
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
#ifdef TCP_KEEPIDLE
    int idle = kKeepAliveIdleSeconds;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
#elif defined(TCP_KEEPALIVE)
    int idle = kKeepAliveIdleSeconds;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPALIVE, &idle, sizeof idle);
#endif
#ifdef TCP_KEEPINTVL
    int interval = kKeepAliveIntervalSeconds;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
#endif
#ifdef TCP_KEEPCNT
    int probes = kKeepAliveProbes;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
#ifdef TCP_USER_TIMEOUT
    // The option takes milliseconds: 60 + 10 * 6 = 120 seconds becomes 120000.
    unsigned int userTimeout = kDeadLinkSeconds * 1000u;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
}

void closeSocket(int fd) { ::close(fd); }

int waitSocket(int fd, short events, int milliseconds) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, milliseconds);
}

long receiveSome(int fd, char* data, size_t size) { return ::recv(fd, data, size, 0); }

long sendSome(int fd, const char* data, size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL);
}

std::string lookupErrorText(int code) { return gai_strerror(code); }

int lastSocketError() { return errno; }

bool isRetryable(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

void ignoreBrokenPipes() {
    static std::once_flag once;
    // The signal disposition belongs to the whole process, so it is set once and a later call does
    // not undo a handler installed since.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace dw::platform
