// Reads of a TCP stream served from its read-ahead buffer: small reads split
// what one receive brought, large ones bypass the buffer, and nothing read
// ahead survives a shutdown.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "database/net/tcp_stream.h"

namespace dw::net {
namespace {

using namespace std::chrono_literals;

// A loopback listener that accepts one connection, writes `bytes` in one go
// and keeps the connection open until the test is done.
class OnePeer {
public:
    explicit OnePeer(std::string bytes) : bytes_(std::move(bytes)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            peer_ = ::accept(listener_, nullptr, nullptr);
            if (peer_ < 0) return;
            for (size_t done = 0; done < bytes_.size();) {
                ssize_t n = ::write(peer_, bytes_.data() + done, bytes_.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
        });
    }
    ~OnePeer() {
        thread_.join();
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    std::string bytes_;
    int listener_ = -1;
    int peer_ = -1;
    int port_ = 0;
    std::thread thread_;
};

std::string pattern(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

TEST(TcpReadAhead, SmallAndLargeReadsGetEveryByteInOrder) {
    // Header-sized and payload-sized pieces, one larger than the read-ahead
    // buffer and one that straddles the end of a receive.
    const std::vector<size_t> pieces = {8, 100, 8, 70000, 8, 65536, 3, 1};
    std::string sent;
    for (size_t i = 0; i < pieces.size(); ++i) sent += pattern(pieces[i], static_cast<char>('a' + i));
    OnePeer peer(sent);
    auto stream = TcpStream::connect("127.0.0.1", peer.port(), 2000ms, nullptr);
    ASSERT_TRUE(stream.ok());
    std::string received;
    for (size_t size : pieces) {
        std::string piece(size, '\0');
        ASSERT_TRUE((*stream)->readExact(piece.data(), size).ok());
        received += piece;
    }
    EXPECT_EQ(received, sent);
}

TEST(TcpReadAhead, BytesReadAheadAreServedThenDroppedByShutdown) {
    OnePeer peer(pattern(64, 'x'));
    auto stream = TcpStream::connect("127.0.0.1", peer.port(), 2000ms, nullptr);
    ASSERT_TRUE(stream.ok());
    char header[8];
    ASSERT_TRUE((*stream)->readExact(header, sizeof header).ok());
    // What came with the header is waiting: readable at once, and readSome
    // returns it without touching the socket.
    EXPECT_TRUE((*stream)->waitReadable().ok());
    char rest[64];
    auto some = (*stream)->readSome(rest, 4);
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(std::string(rest, *some), pattern(64, 'x').substr(8, *some));
    (*stream)->shutdown();
    EXPECT_FALSE((*stream)->readExact(rest, 1).ok());
    EXPECT_FALSE((*stream)->readSome(rest, 1).ok());
}

}  // namespace
}  // namespace dw::net
