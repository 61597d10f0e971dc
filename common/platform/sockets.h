// Socket calls: BSD sockets on POSIX, Winsock on Windows. Descriptors are ints
// on both (a Winsock SOCKET value fits), errors are POSIX error numbers.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <string>

namespace dw::platform {

// Readiness to wait for.
inline constexpr short kSocketReadable = POLLIN;
inline constexpr short kSocketWritable = POLLOUT;

// A non-blocking TCP socket not inherited by child processes, or -1.
int openStreamSocket(int family, int protocol);
// A connected non-blocking socket on the local (Unix-domain) socket `path`,
// or -1 with the error in `error`.
int connectLocalSocket(const std::string& path, int& error);
// Starts a connect: 0 when connected, else the error; EINPROGRESS while it runs.
int startConnect(int fd, const sockaddr* address, size_t length);
// The outcome of a finished connect (0 when connected).
int pendingSocketError(int fd);
void setNoDelay(int fd);

// How a connection whose peer has gone silent is found dead: keepalive probes
// after this much idle time, then at this interval, given up after this many
// unanswered probes; data sent and not acknowledged for kDeadLinkSeconds fails
// the connection as well. A live server's kernel answers the probes, so a
// query that keeps the link idle for hours is not cut.
inline constexpr int kKeepAliveIdleSeconds = 60;
inline constexpr int kKeepAliveIntervalSeconds = 10;
inline constexpr int kKeepAliveProbes = 6;
inline constexpr int kDeadLinkSeconds =
    kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes;
// Turns the above on for a TCP socket (best effort: an option the system does
// not have is left at its default). A read then fails with ETIMEDOUT.
void setKeepAlive(int fd);
void closeSocket(int fd);
// Waits up to `milliseconds` for `events`: >0 ready, 0 timeout, -1 error (the
// error is lastSocketError()).
int waitSocket(int fd, short events, int milliseconds);
// recv/send without signals: the count, or -1 with lastSocketError().
long receiveSome(int fd, char* data, size_t size);
long sendSome(int fd, const char* data, size_t size);
// The text of a getaddrinfo failure, as the GNU C library words it.
std::string lookupErrorText(int code);
// The POSIX error number of the last failed socket call.
int lastSocketError();
bool isRetryable(int error);  // EINTR, EAGAIN, EWOULDBLOCK
// A write to a socket whose peer has gone fails with an error instead of
// ending the process (SIGPIPE on POSIX; Windows has no such signal).
void ignoreBrokenPipes();

}  // namespace dw::platform
