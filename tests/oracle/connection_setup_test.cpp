// Connection set-up against the test server and a port that is no Oracle
// listener: authentication service names, the network services negotiation,
// the connect descriptor at login, unknown listener answers, redirects without
// an address, and peers that close before any answer.
#include <gtest/gtest.h>

#include <chrono>

#include "common/console.h"
#include "common/text_format.h"
#include "database/errors/error_texts.h"
#include "database/oracle/oracle_connection.h"
#include "database/oracle/oracle_driver.h"
#include "test-server/scenario.h"
#include "test-server/test_server.h"
#include "tests/support/in_process_server.h"
#include "tests/support/closing_listener.h"
#include "tests/support/connection_setup_scenario.h"

namespace dw {
namespace {

// Where the driver writes what the server tells the user.
CapturedConsole queryNotes;

using namespace std::chrono_literals;

using testing::settingsFor;
using testing::startServer;

TEST(ConnectionSetup, NetworkServicesOfferAndTheServersChoice) {
    auto server = startServer(e2e::kConnectionSetupScenario);
    QueryDeadline deadline(30s);
    {
        SCOPED_TRACE("Kerberos offered and chosen: no authenticator");
        ConnectionSettings s = settingsFor({server->port()});
        s.authServices = {"KERBEROS5"};
        auto c = OracleConnection::open(s, deadline);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().text, db_texts::kNoKerberos);
    }
    {
        SCOPED_TRACE("TCPS offered, the server uses none: the password login goes on");
        ConnectionSettings s = settingsFor({server->port()});
        s.authServices = {"TCPS"};
        auto c = OracleConnection::open(s, deadline);
        EXPECT_TRUE(c) << c.error().text;
    }
    {
        SCOPED_TRACE("an unknown name fails before any negotiation");
        ConnectionSettings s = settingsFor({server->port()});
        s.authServices = {"KERBEROS5", "BOGUS"};
        auto c = OracleConnection::open(s, deadline);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().text, db_texts::kUnsupportedAuthService);
    }
}

TEST(ConnectionSetup, LoginReportsTheConnectDescriptorSent) {
    auto server = startServer(e2e::kConnectionSetupScenario);
    QueryDeadline deadline(30s);
    // The server refuses a login whose descriptor differs from what its listener got.
    EXPECT_TRUE(OracleConnection::open(settingsFor({server->port()}), deadline));
    ConnectionSettings given = settingsFor({server->port()});
    given.connectDescriptor = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                              std::to_string(server->port()) + "))(CONNECT_DATA=(SERVICE_NAME=orcl)))";
    EXPECT_TRUE(OracleConnection::open(given, deadline));
    // Longer than one length-prefixed chunk.
    ConnectionSettings longCid = settingsFor({server->port()});
    longCid.clientIdentification = "(CID=(PROGRAM=" + std::string(400, 'p') + ")(HOST=h)(USER=u))";
    EXPECT_TRUE(OracleConnection::open(longCid, deadline));
    // After a redirect: the connect data sent to the new address.
    EXPECT_TRUE(OracleConnection::open(settingsFor({server->port()}, "moved"), deadline));
}

TEST(ConnectionSetup, ValueThatWouldChangeTheDescriptorFailsBeforeDialling) {
    e2e::ClosingListener closing;
    ASSERT_GT(closing.port(), 0);
    ConnectionSettings s = settingsFor({closing.port()}, "orcl)(SERVER=x");
    QueryDeadline deadline(30s);
    auto c = OracleConnection::open(s, deadline);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind, ErrorKind::ConnectionString);
    EXPECT_EQ(c.error().text, formatText(db_texts::kDescriptorSyntaxInValue, "service name", "orcl)(SERVER=x"));
    EXPECT_EQ(closing.accepted(), 0);
}

TEST(ConnectionSetup, ListenerAnswersThatEndTheConnection) {
    auto server = startServer(e2e::kConnectionSetupScenario);
    auto other = startServer(R"({"users": [{"name": "scott", "password": "tiger"}]})");  // accepts all
    QueryDeadline deadline(30s);
    {
        SCOPED_TRACE("neither accept, redirect nor refusal: no moving on to the next server");
        auto c = OracleConnection::open(settingsFor({server->port(), other->port()}, "odd"), deadline);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().text, "connection refused by the server due to unknown reason");
    }
    {
        SCOPED_TRACE("redirect without a recognised address");
        auto c = OracleConnection::open(settingsFor({server->port(), other->port()}, "nowhere"), deadline);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().text, "no address passed in connection string");
    }
}

// Services hop0 to hop8 each send the client on to the next one on the same
// listener, hop8 to orcl; `first` of the redirect list is tried before it.
std::string redirectChain(const std::string& first) {
    const std::string address =
        "(ADDRESS_LIST=" + first + "(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=${PORT})))";
    std::string services = R"("orcl": "accept")";
    for (int i = 0; i <= 8; ++i) {
        std::string next = i == 8 ? "orcl" : "hop" + std::to_string(i + 1);
        services += ", \"hop" + std::to_string(i) + "\": {\"action\": \"redirect\", \"address\": \"" + address +
                    "\", \"service\": \"" + next + "\"}";
    }
    return R"({"users": [{"name": "scott", "password": "tiger"}], "listener": {"services": {)" + services + "}}}";
}

TEST(ConnectionSetup, RedirectsAreFollowedEightTimesThroughEachAddressList) {
    e2e::ClosingListener closing;
    ASSERT_GT(closing.port(), 0);
    QueryDeadline deadline(30s);
    for (const std::string& first :
         {std::string(), "(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=" + std::to_string(closing.port()) + "))"}) {
        SCOPED_TRACE(first.empty() ? "one address" : "the first address of each list closes at once");
        auto server = startServer(redirectChain(first));
        EXPECT_TRUE(OracleConnection::open(settingsFor({server->port()}, "hop1"), deadline));  // eight redirects
        auto c = OracleConnection::open(settingsFor({server->port()}, "hop0"), deadline);     // nine
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().text, "too many redirects");
    }
}

TEST(ConnectionSetup, PeerClosingBeforeAnyAnswerIsReportedWithItsAddress) {
    e2e::ClosingListener closing;
    ASSERT_GT(closing.port(), 0);
    const std::string address = "127.0.0.1:" + std::to_string(closing.port());
    QueryDeadline deadline(30s);
    {
        SCOPED_TRACE("plain TCP");
        auto c = OracleConnection::open(settingsFor({closing.port()}), deadline);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().kind, ErrorKind::Generic);
        EXPECT_EQ(c.error().text, "connect to " + address +
                                      ": the server closed the connection before any Oracle answer: is it an "
                                      "Oracle listener? A TLS port needs SSL=true or the tcps protocol");
    }
    {
        SCOPED_TRACE("TLS");
        ConnectionSettings s = settingsFor({closing.port()});
        s.tls = true;
        auto c = OracleConnection::open(s, deadline);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().kind, ErrorKind::Generic);
        EXPECT_EQ(c.error().text.rfind("tls handshake with " + address + ": ", 0), 0u) << c.error().text;
    }
    {
        SCOPED_TRACE("the next server is still tried");
        auto server = startServer(e2e::kConnectionSetupScenario);
        EXPECT_TRUE(OracleConnection::open(settingsFor({closing.port(), server->port()}), deadline));
    }
}

TEST(ConnectionSetup, QueryIsNotRetriedWhenNoSessionWasEverMade) {
    e2e::ClosingListener closing;
    ASSERT_GT(closing.port(), 0);
    auto handle = oracleDriver().open(
        "oracle", "oracle://scott:tiger@127.0.0.1:" + std::to_string(closing.port()) + "/orcl");
    ASSERT_TRUE(handle);
    QueryDeadline deadline(30s);
    auto cursor = handle.value()->query("SELECT 1 FROM DUAL", deadline, queryNotes);
    ASSERT_FALSE(cursor);
    EXPECT_NE(cursor.error().text, db_texts::kBadConnection);
    EXPECT_NE(cursor.error().text.find("127.0.0.1:" + std::to_string(closing.port())), std::string::npos)
        << cursor.error().text;
    EXPECT_EQ(closing.accepted(), 1);
}

}  // namespace
}  // namespace dw
