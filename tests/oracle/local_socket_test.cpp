// Connections through a local (Unix domain) socket, and the network texts of
// unreachable servers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "database/wire/packet.h"
#include "database/net/tcp_stream.h"
#include "database/oracle/oracle_connection.h"

namespace dw {
namespace {

using namespace std::chrono_literals;

TEST(LocalSocket, ConnectsThroughThePathWithAnIpcDescriptor) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("dw-local-" + std::to_string(::getpid()) + ".sock")).string();
    ::unlink(path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    // A listener that refuses every connection after reading the connect packet.
    std::string received;
    std::thread peer([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) received.assign(buf, static_cast<size_t>(n));
        std::string refusal = std::string("\x01\x00\x00\x00", 4);
        std::string packet = wire::encodePacket(wire::PacketType::Refuse, refusal, false);
        (void)!::write(fd, packet.data(), packet.size());
        ::close(fd);
    });

    ConnectionSettings s;
    s.userName = "scott";
    s.password = "tiger";
    s.serviceName = "orcl";
    s.servers.push_back({"", "ignored-host", 1521});
    s.unixSocketPath = path;
    QueryDeadline deadline(30s);
    auto connection = OracleConnection::open(s, deadline);
    peer.join();
    ::close(listener);
    ::unlink(path.c_str());
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().text, "ORA-12564: TNS connection refused");
    EXPECT_NE(received.find("(ADDRESS=(PROTOCOL=IPC)(KEY=EXTPROC1))"), std::string::npos) << received;
}

TEST(NetworkTexts, UnreachableServersNameOperationAddressAndReason) {
    QueryDeadline deadline(30s);
    auto refused = net::TcpStream::connect("127.0.0.1", 1, 2000ms, &deadline);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "dial tcp 127.0.0.1:1: connect: Connection refused");
    auto bracketed = net::TcpStream::connect("[::1]", 1, 2000ms, &deadline);
    ASSERT_FALSE(bracketed);
    EXPECT_EQ(bracketed.error().text.rfind("dial tcp [::1]:1: connect: ", 0), 0u) << bracketed.error().text;
}

}  // namespace
}  // namespace dw
