// Connecting, redirects and connecting again: a listener on the loopback
// address answers each connection with the next piece of the input (the
// listener's answer and whatever follows on that connection), and the client
// opens a connection through its whole loop: servers in order, accept,
// refuse, redirect to a new address list and connect data, the login after.
// "PORT=00000" in a piece becomes the listener's own port (same length, so
// packet lengths stay right), so redirects can lead back to it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/connstr/connection_settings.h"
#include "database/oracle/oracle_connection.h"
#include "database/query_deadline.h"

namespace {

class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        char text[8];
        std::snprintf(text, sizeof text, "%05d", port_);
        portText_ = text;
        std::thread([this] { serve(); }).detach();  // lives as long as the process
    }
    int port() const { return port_; }
    void setPieces(std::vector<std::string> pieces) {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_ = std::move(pieces);
        next_ = 0;
    }

private:
    void serve() {
        for (;;) {
            int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string piece;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (next_ < pieces_.size()) piece = pieces_[next_++];
            }
            for (size_t at = piece.find("PORT=00000"); at != std::string::npos;
                 at = piece.find("PORT=00000", at + 1)) {
                piece.replace(at + 5, 5, portText_);
            }
            drain(fd, 20);  // the connect packet
            (void)::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            drain(fd, 200);  // until the client is done with it
            ::close(fd);
        }
    }
    // Reads what arrives until the peer closes or nothing came for `ms`.
    static void drain(int fd, int ms) {
        char buffer[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return;
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::string portText_;
    std::mutex mutex_;
    std::vector<std::string> pieces_;
    size_t next_ = 0;
};

// Pieces: each a 2-byte big-endian length and that many bytes (cut short by the end).
std::vector<std::string> piecesOf(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at + 2 <= size && pieces.size() < 10) {
        size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;  // as in the program
    (void)ready;
    static Listener listener;
    listener.setPieces(piecesOf(data, size));

    dw::ConnectionSettings settings;
    settings.userName = "scott";
    settings.password = "tiger";
    settings.serviceName = "orcl";
    settings.servers = {{"tcp", "127.0.0.1", listener.port()}, {"tcp", "127.0.0.1", listener.port()}};
    settings.connectTimeout = std::chrono::milliseconds(100);
    settings.readWriteTimeout = std::chrono::milliseconds(100);
    settings.programName = "dumpwell";
    settings.programPath = "/usr/bin/dumpwell";
    settings.computerName = "host";
    settings.osUser = "user";
    settings.processId = 1;
    dw::QueryDeadline deadline(std::chrono::seconds(3));
    (void)dw::OracleConnection::open(settings, deadline);
    return 0;
}
