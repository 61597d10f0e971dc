/*
 * Gives Winsock the behaviour the POSIX build has. Descriptors are cast back to SOCKET for each
 * call, and Winsock error codes pass through errnoOfWindowsError, so callers compare the same
 * errno names on both systems. A connection is started by startConnect, awaited with waitSocket
 * and judged by pendingSocketError. The static object below brackets all of this by starting and
 * ending Winsock.
 */
#include "common/platform/sockets.h"

#include <cerrno>

#include <mstcpip.h>

#include "common/platform/wide_text_windows.h"

namespace dw::platform {

namespace {

// Winsock is started once, before main, for every socket and name lookup.
struct WinsockStart {
    // The order of static initialization across source files is not fixed, so another file's
    // static initializer must not count on Winsock being started.
    WinsockStart() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockStart() { WSACleanup(); }
} winsockStart;

}  // namespace

int openStreamSocket(int family, int protocol) {
    SOCKET s = WSASocketW(family, SOCK_STREAM, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return -1;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    return static_cast<int>(s);
}

int connectLocalSocket(const std::string&, int& error) {
    // The path is not looked at: every call fails as an unsupported address family.
    error = EAFNOSUPPORT;
    return -1;
}

int startConnect(int fd, const sockaddr* address, size_t length) {
    if (::connect(static_cast<SOCKET>(fd), address, static_cast<int>(length)) == 0) return 0;
    const int error = lastSocketError();
    // A non-blocking connect under way reports "would block" on Winsock.
    return error == EWOULDBLOCK ? EINPROGRESS : error;
}

int pendingSocketError(int fd) {
    int soError = 0;
    int len = sizeof soError;
    getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError),
               &len);
    // Zero is kept apart because errnoOfWindowsError turns codes it does not list, zero included,
    // into EIO, and a successful connect would look failed.
    return soError == 0 ? 0 : errnoOfWindowsError(static_cast<unsigned long>(soError));
}

void setNoDelay(int fd) {
    BOOL one = TRUE;
    setsockopt(static_cast<SOCKET>(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one),
               sizeof one);
}

void setKeepAlive(int fd) {
    const SOCKET s = static_cast<SOCKET>(fd);
    // Idle time and interval in milliseconds; Windows sends ten probes unless
    // TCP_KEEPCNT (Windows 10 1703 and later) says otherwise.
    tcp_keepalive values{1, kKeepAliveIdleSeconds * 1000u, kKeepAliveIntervalSeconds * 1000u};
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
#ifdef TCP_KEEPCNT
    DWORD probes = kKeepAliveProbes;
    setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<char*>(&probes), sizeof probes);
#endif
#ifdef TCP_MAXRT
    // Retransmission of unacknowledged data gives up after this many seconds.
    DWORD maxRetransmission = kDeadLinkSeconds;
    // This option takes seconds, so the 120 of kDeadLinkSeconds is passed unscaled.
    setsockopt(s, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<char*>(&maxRetransmission),
               sizeof maxRetransmission);
#endif
}

void closeSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }

int waitSocket(int fd, short events, int milliseconds) {
    // select, not WSAPoll: WSAPoll of older Windows 10 releases never reports a
    // refused connect. A failed connect shows in the exception set.
    const SOCKET s = static_cast<SOCKET>(fd);
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (events & kSocketReadable) FD_SET(s, &readable);
    if (events & kSocketWritable) FD_SET(s, &writable);
    // Watched whatever events asks for, so a wait for writability alone also ends when the connect
    // fails.
    FD_SET(s, &failed);
    // 2500 milliseconds become 2 seconds and 500000 microseconds. A negative value passes a null
    // limit below and waits without end, as poll does.
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // Winsock ignores the first argument. The result adds up the three sets, so one socket that is
    // both readable and writable gives 2; callers may rely only on its being above 0.
    const int n = select(0, &readable, &writable, &failed, milliseconds < 0 ? nullptr : &limit);
    return n == SOCKET_ERROR ? -1 : n;
}

long receiveSome(int fd, char* data, size_t size) {
    // Winsock takes the length as an int, so a larger request is cut to 0x40000000 bytes. A count
    // below size is therefore normal, and 0 means the peer closed its side.
    const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
    const int n = ::recv(static_cast<SOCKET>(fd), data, chunk, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long sendSome(int fd, const char* data, size_t size) {
    // Capped as in receiveSome; the caller has to send what remains beyond the returned count.
    const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
    const int n = ::send(static_cast<SOCKET>(fd), data, chunk, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

std::string lookupErrorText(int code) {
    switch (code) {
        case EAI_NONAME: return "Name or service not known";
        case EAI_AGAIN: return "Temporary failure in name resolution";
        case EAI_FAIL: return "Non-recoverable failure in name resolution";
        case EAI_MEMORY: return "Memory allocation failure";
        case EAI_FAMILY: return "ai_family not supported";
        case EAI_SERVICE: return "Servname not supported for ai_socktype";
        // Other codes get the system's own wording, converted to UTF-8.
        default: return narrow(gai_strerrorW(code));
    }
}

// Winsock keeps the last error per thread, so this must be asked on the thread whose call failed,
// before its next socket call.
int lastSocketError() { return errnoOfWindowsError(static_cast<unsigned long>(WSAGetLastError())); }

bool isRetryable(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

void ignoreBrokenPipes() {}

}  // namespace dw::platform
