/*
 * Opens TCP or local sockets and moves bytes over them under three limits: a connect timeout, a
 * timeout for each wait, and the query deadline with its grace period. Waiting for a connected
 * socket happens in waitFor(), which sleeps in short slices and rechecks the limits between them.
 * Reads take bytes from a read-ahead buffer first and turn to the socket when it is empty. The
 * buffer offsets and the end of the grace period are kept in the object, so they carry over from
 * one call to the next.
 */
#include "database/net/tcp_stream.h"

#include "database/net/name_lookup.h"

#include "common/platform/files.h"
#include "common/platform/sockets.h"
#include "database/errors/error_texts.h"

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

std::string systemReason(int err) { return platform::errorText(err); }

std::string addressText(const sockaddr* addr) {
    char host[INET6_ADDRSTRLEN] = {0};
    int port = 0;
    if (addr->sa_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(addr);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    // A family other than AF_INET is read as IPv6, so only these two may be passed in. The
    // brackets keep the port apart from the address, as in [::1]:1521.
    auto in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// Time left before the earlier of `limitEnd` (when set) and the deadline.
Millis timeLeft(std::optional<SteadyClock::time_point> limitEnd, const QueryDeadline* deadline) {
    auto now = SteadyClock::now();
    // With neither limit set this stays at the maximum, and the caller's poll slice alone bounds
    // the wait.
    Millis left = Millis::max();
    if (limitEnd) left = std::chrono::duration_cast<Millis>(*limitEnd - now);
    if (deadline) {
        left = std::min(left, std::chrono::duration_cast<Millis>(deadline->remaining()));
    }
    // A limit already past gives 0, never a negative time, so callers can test for 0. The cast
    // drops fractions, so less than a millisecond counts as 0 too.
    return std::max(left, Millis{0});
}

}  // namespace

Result<std::unique_ptr<TcpStream>> TcpStream::connectLocal(const std::string& path,
                                                           const QueryDeadline* deadline) {
    if (deadline && deadline->passed()) return Error::timeout("dial unix " + path + ": i/o timeout");
    int error = 0;
    int fd = platform::connectLocalSocket(path, error);
    if (fd < 0 && error == ENAMETOOLONG) {
        return Error::generic("dial unix " + path + ": path too long");
    }
    if (fd < 0) return Error::generic("dial unix " + path + ": connect: " + systemReason(error));
    return std::unique_ptr<TcpStream>(new TcpStream(fd, path));
}

Result<std::unique_ptr<TcpStream>> TcpStream::connect(const std::string& hostText, int port,
                                                      Millis connectTimeout,
                                                      const QueryDeadline* deadline) {
    // An IPv6 address may come in brackets.
    std::string host = hostText;
    // The lookup needs the bare address, while messages get the brackets back: "[::1]" is looked
    // up as "::1" and shown as "[::1]:1521".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string target = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                         std::to_string(port);
    // The name lookup counts against the connect timeout and the deadline too.
    std::optional<SteadyClock::time_point> limitEnd;
    // One end time covers the lookup and all addresses together: with 10 seconds allowed and 4
    // spent on the lookup, 6 remain for the connects. A timeout of zero or less sets no limit.
    if (connectTimeout.count() > 0) limitEnd = SteadyClock::now() + connectTimeout;
    Result<AddrInfoList> resolved = lookupHost(host, std::to_string(port), limitEnd, deadline);
    if (!resolved) return resolved.takeError();

    int rc = 0;
    // Reported as it stands if the lookup gives no addresses; otherwise each failed address
    // overwrites it and the last failure is the one returned.
    std::string lastError = "dial tcp " + target + ": no address";
    for (addrinfo* ai = resolved.value().get(); ai; ai = ai->ai_next) {
        std::string peer = addressText(ai->ai_addr);
        if (deadline && deadline->passed()) {
            return Error::timeout("dial tcp " + peer + ": i/o timeout");
        }
        int fd = platform::openStreamSocket(ai->ai_family, ai->ai_protocol);
        if (fd < 0) {
            lastError = "dial tcp " + peer + ": socket: " + systemReason(platform::lastSocketError());
            continue;
        }
        rc = platform::startConnect(fd, ai->ai_addr, ai->ai_addrlen);
        // EINPROGRESS is the normal start of a non-blocking connect. Other errors rule out this
        // address alone, and the next one is tried.
        if (rc != 0 && rc != EINPROGRESS) {
            lastError = "dial tcp " + peer + ": connect: " + systemReason(rc);
            platform::closeSocket(fd);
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
            int n = platform::waitSocket(fd, platform::kSocketWritable,
                                         static_cast<int>(std::min(left, kPollSlice).count()));
            if (n <= 0) continue;
            // Writable means the attempt has ended, not that it succeeded; the socket's pending
            // error tells which.
            int soError = platform::pendingSocketError(fd);
            if (soError != 0) {
                lastError = "dial tcp " + peer + ": connect: " + systemReason(soError);
                break;
            }
            connected = true;
        }
        if (!connected) {
            platform::closeSocket(fd);
            // The limits are shared by all addresses, so once they run out there is no time left
            // to try another.
            if (timedOut) return Error::timeout("dial tcp " + peer + ": i/o timeout");
            continue;
        }
        platform::setNoDelay(fd);
        // A link that goes silent ends the connection in about two minutes
        // instead of holding the run until the query deadline.
        platform::setKeepAlive(fd);
        // From here on the stream owns the descriptor and closes it; the failure paths above had
        // to close it themselves.
        return std::unique_ptr<TcpStream>(new TcpStream(fd, peer));
    }
    // No connection was made, so there is no session to lose or to retry.
    return Error::generic(lastError);
}

TcpStream::~TcpStream() { shutdown(); }

void TcpStream::shutdown() {
    if (fd_ >= 0) {
        platform::closeSocket(fd_);
        // Makes a second call harmless, the destructor's included, and lets waitFor() report a
        // closed connection.
        fd_ = -1;
    }
    // Buffered bytes are dropped as well, or reads would go on delivering data after the close.
    aheadStart_ = aheadEnd_ = 0;
}

Status TcpStream::waitFor(short events, bool forRead) {
    if (fd_ < 0) return Error::broken("connection closed");
    std::optional<SteadyClock::time_point> ioEnd;
    // Starts afresh with each call, so it limits a single wait for the peer, not a whole message.
    if (policy_.ioTimeout.count() > 0) ioEnd = SteadyClock::now() + policy_.ioTimeout;
    // A reference to the member: once the grace period has begun, later waits share the same end
    // instead of getting a new one.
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
                // The hook is taken out before it runs, so it runs once. It may use this stream
                // itself: the grace period is already set, so a nested wait does not come back
                // into this branch.
                auto hook = std::move(policy_.onDeadline);
                policy_.onDeadline = nullptr;
                hook();
                // The hook may have shut the stream down, and polling would then use a descriptor
                // of -1.
                if (fd_ < 0) return Error::broken("connection closed");
            }
            continue;
        }
        Millis slice = kPollSlice;
        if (ioEnd) slice = std::min(slice, std::chrono::duration_cast<Millis>(*ioEnd - now));
        if (graceEnd) slice = std::min(slice, std::chrono::duration_cast<Millis>(*graceEnd - now));
        // Less than a millisecond left is cut to 0, which would poll without sleeping and spin
        // until the limit. For a limit 350 ms away the slices are 200 and then 150.
        slice = std::max(slice, Millis{1});
        int n = platform::waitSocket(fd_, events, static_cast<int>(slice.count()));
        if (n < 0) {
            int error = platform::lastSocketError();
            if (error == EINTR) continue;
            return Error::broken("poll: " + systemReason(error));
        }
        if (n > 0) return {};
    }
}

Status TcpStream::waitReadable() {
    // Buffered bytes count as readable; polling the socket could wait for data the stream already
    // holds.
    if (aheadStart_ < aheadEnd_) return {};
    return waitFor(platform::kSocketReadable, true);
}

Status TcpStream::waitWritable() { return waitFor(platform::kSocketWritable, false); }

Result<size_t> TcpStream::readSome(char* data, size_t size) {
    if (aheadStart_ < aheadEnd_) {
        // May return fewer bytes than asked for, even if the socket has more; readExact() loops
        // for the rest.
        const size_t n = std::min(size, aheadEnd_ - aheadStart_);
        std::memcpy(data, ahead_.get() + aheadStart_, n);
        aheadStart_ += n;
        return n;
    }
    return receive(data, size);
}

Result<size_t> TcpStream::receive(char* data, size_t size) {
    // Bytes already there are taken without a wait. Once the deadline has
    // passed every read goes through the wait, which handles it.
    if (fd_ >= 0 && !graceEnd_ && !(policy_.deadline && policy_.deadline->passedCheaply())) {
        long n = platform::receiveSome(fd_, data, size);
        if (n > 0) return static_cast<size_t>(n);
        // Zero bytes means that the peer closed, so `size` must be above zero or an open
        // connection would look ended.
        if (n == 0) return Error::broken(db_texts::kEndOfFile);
        int error = platform::lastSocketError();
        if (!platform::isRetryable(error)) return Error::broken("read tcp " + peer_ + ": " + systemReason(error));
    }
    for (;;) {
        if (Status s = waitFor(platform::kSocketReadable, true); !s) return s.takeError();
        long n = platform::receiveSome(fd_, data, size);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0) return Error::broken(db_texts::kEndOfFile);
        int error = platform::lastSocketError();
        // A socket reported as readable may still have nothing to give; then the wait starts over.
        if (platform::isRetryable(error)) continue;
        return Error::broken("read tcp " + peer_ + ": " + systemReason(error));
    }
}

Status TcpStream::readExact(char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // Refilled only when empty, since a refill overwrites the buffer from its start. If 500
        // bytes are waiting and fit, a request for 8 takes them all in one call and leaves 492 for
        // the next reads.
        if (aheadStart_ == aheadEnd_ && size - done < kReadAheadBytes) {
            // Receive what is there into the read-ahead buffer; a large rest
            // goes straight to the caller instead.
            if (!ahead_) ahead_ = std::make_unique<char[]>(kReadAheadBytes);
            Result<size_t> n = receive(ahead_.get(), kReadAheadBytes);
            if (!n) return n.takeError();
            // The offsets move only after a successful receive, so a failed one leaves the buffer
            // empty.
            aheadStart_ = 0;
            aheadEnd_ = n.value();
        }
        Result<size_t> n = readSome(data + done, size - done);
        if (!n) return n.takeError();
        done += n.value();
    }
    return {};
}

Status TcpStream::writeAll(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        if (Status s = waitFor(platform::kSocketWritable, false); !s) return s;
        // The socket may take only part: if 4096 of 10000 bytes go, the next round waits again and
        // sends the remaining 5904 from offset 4096.
        long n = platform::sendSome(fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A send that returns 0 sets no error code, so EIO stands in and the loop ends instead of
        // retrying.
        int error = n < 0 ? platform::lastSocketError() : EIO;
        if (n < 0 && platform::isRetryable(error)) continue;
        return Error::broken("write tcp " + peer_ + ": " + systemReason(error));
    }
    return {};
}

}  // namespace dw::net
