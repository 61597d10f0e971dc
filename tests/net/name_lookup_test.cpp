// Host name lookup bounded by the connect timeout and the query deadline: a
// resolver that hangs costs no more than the limit, and its thread still ends
// and frees what it found.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "database/net/name_lookup.h"
#include "database/net/tcp_stream.h"

namespace dw::net {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A lookup that answers 127.0.0.1 after `delay`.
BlockingLookup slowLookup(std::chrono::milliseconds delay, std::atomic<int>* calls = nullptr) {
    return [delay, calls](const char*, const char* port, const addrinfo* hints, addrinfo** out) {
        if (calls) ++*calls;
        std::this_thread::sleep_for(delay);
        return ::getaddrinfo("127.0.0.1", port, hints, out);
    };
}

void waitForLookupThreads() {
    auto end = SteadyClock::now() + 10s;
    while (lookupsInFlight() > 0 && SteadyClock::now() < end) std::this_thread::sleep_for(10ms);
}

struct ResetLookup {
    ~ResetLookup() {
        waitForLookupThreads();
        setBlockingLookupForTesting({});
    }
};

TEST(NameLookup, ResolvesWithinTheLimit) {
    ResetLookup reset;
    setBlockingLookupForTesting(slowLookup(20ms));
    auto found = lookupHost("db.example", "1521", SteadyClock::now() + 5s, nullptr);
    ASSERT_TRUE(found) << found.error().text;
    ASSERT_NE(found.value(), nullptr);
    ASSERT_EQ(found.value()->ai_family, AF_INET);
    auto* in = reinterpret_cast<const sockaddr_in*>(found.value()->ai_addr);
    EXPECT_EQ(ntohs(in->sin_port), 1521);
}

TEST(NameLookup, SlowResolverIsBoundedByTheConnectTimeoutAndTheDeadline) {
    ResetLookup reset;
    setBlockingLookupForTesting(slowLookup(1500ms));
    {
        SCOPED_TRACE("connect timeout");
        auto started = SteadyClock::now();
        auto found = lookupHost("slow.example", "1521", SteadyClock::now() + 200ms, nullptr);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().kind, ErrorKind::Timeout);
        EXPECT_EQ(found.error().text, "dial tcp: lookup slow.example: i/o timeout");
        EXPECT_LT(SteadyClock::now() - started, 1000ms);
    }
    {
        SCOPED_TRACE("query deadline, through the TCP connect without a timeout of its own");
        QueryDeadline deadline(200ms);
        auto started = SteadyClock::now();
        auto stream = TcpStream::connect("slow.example", 1521, 0ms, &deadline);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().kind, ErrorKind::Timeout);
        EXPECT_LT(SteadyClock::now() - started, 1000ms);
    }
    // The abandoned lookups end on their own.
    waitForLookupThreads();
    EXPECT_EQ(lookupsInFlight(), 0);
}

TEST(NameLookup, FailureNamesTheHost) {
    ResetLookup reset;
    setBlockingLookupForTesting([](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
    auto found = lookupHost("nowhere.example", "1521", std::nullopt, nullptr);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text, std::string("dial tcp: lookup nowhere.example: ") + gai_strerror(EAI_NONAME));
    // No connection was made: nothing was lost that a retry could bring back.
    EXPECT_EQ(found.error().kind, ErrorKind::Generic);
}

TEST(TcpDial, RefusedDialIsNoLostConnection) {
    // A port that was just free: nothing listens there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    auto dialed = TcpStream::connect("127.0.0.1", ntohs(address.sin_port), 2000ms, nullptr);
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().kind, ErrorKind::Generic) << dialed.error().text;
    EXPECT_NE(dialed.error().text.find("dial tcp 127.0.0.1:"), std::string::npos) << dialed.error().text;
}

}  // namespace
}  // namespace dw::net
