// Faults: hostile bytes, the scenario's faults of each phase, delays and stalls.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

// Drives a live server through raw client connections and checks what the client sees after bad
// input or a configured fault: a reply, an error or the end of the connection. The fixture tests
// use the shared server_, while the others parse a scenario and start a TestServer of their own. A
// client connects, negotiates, logs in and executes in that order, and a scenario fault strikes at
// one of these phases, so a test has to get through the earlier ones first.
TEST_F(ProtocolTest, HostileBytesEndOnlyThatConnection) {
    const std::string garbage[] = {
        std::string("\x03\x5e\x01", 3),                       // a call before the login
        std::string("\x03\x76\x01\x01\x84\xff\xff\xff\xff", 9),  // login with a 4 GB user name
        std::string("\xEE\x01\x02", 3),                        // no such message type
        std::string("\x11\xff\x01", 3),                        // unknown piggyback
    };
    for (const std::string& bytes : garbage) {
        MiniClient client(server_->port());
        ASSERT_EQ(client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, wire::PacketType::Accept);
        // Only the login message (03 76) is preceded by negotiation; the other three go out
        // straight after the accept.
        if (bytes[0] == '\x03' && bytes[1] == '\x76') client.negotiate();
        WriteBuffer out;
        out.writeBytes(bytes);
        client.send(out);
        Result<std::string> reply = client.reply();
        // Either an error reply or a closed connection, never a hang.
        if (reply) {
            EXPECT_EQ(static_cast<uint8_t>((*reply)[0]), wire::kMsgError);
        }
    }
    // The server still serves.
    auto client = loggedIn();
    // A new connection has to log in and get an answer, which shows that none of the four before
    // it took the server down.
    client->execute("SELECT TS FROM ZONES");
    EXPECT_TRUE(client->reply());
}

TEST(ProtocolFaultTest, ScenarioFaultsSpareTheServersOwnAnswers) {
    auto scenario = parseScenario(R"json({
      "users": [{"name": "scott", "password": "tiger"}],
      "statements": {"SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]]}},
      "faults": {"dropAt": "execute"}
    })json");
    ASSERT_TRUE(scenario);
    auto server = TestServer::start(scenario.value(), ServerOptions{});
    ASSERT_TRUE(server);
    MiniClient client(server.value()->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=any)))");
    client.negotiate();
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    ASSERT_EQ(error, 0u);
    // The scenario does not list this query, so the server answers it itself and dropAt leaves it
    // alone. The next query is the scenario's own, and there the connection drops.
    client.execute("SELECT SYSTIMESTAMP FROM DUAL");
    EXPECT_TRUE(client.reply());
    client.execute("SELECT N FROM T");
    EXPECT_FALSE(client.reply());
    server.value()->stop();
}

TEST(ProtocolFaultTest, ConnectionFaultsOfEachPhase) {
    const char* users = R"json("users": [{"name": "scott", "password": "tiger"}])json";
    const char* descriptor = "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=any)))";
    struct Case {
        const char* faults;
        ErrorKind connectError;  // Generic = the connection is accepted
        bool loginAnswered;
    };
    // A drop at connect leaves nothing to read, hence BrokenConnection, while malformed bytes
    // arrive but do not parse, hence Protocol. The auth faults let the connect through.
    const Case cases[] = {
        {R"json({"dropAt": "connect"})json", ErrorKind::BrokenConnection, false},
        {R"json({"malformedAt": "connect"})json", ErrorKind::Protocol, false},
        {R"json({"dropAt": "auth"})json", ErrorKind::Generic, false},
        {R"json({"malformedAt": "auth"})json", ErrorKind::Generic, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        auto scenario = parseScenario(std::string("{") + users + R"json(, "faults": )json" + c.faults + "}");
        ASSERT_TRUE(scenario) << scenario.error().text;
        auto server = TestServer::start(scenario.value(), ServerOptions{});
        ASSERT_TRUE(server);
        MiniClient client(server.value()->port());
        // The Result is kept because two of the cases expect the connect itself to fail.
        Result<wire::Packet> answer = client.connectRaw(descriptor);
        if (c.connectError != ErrorKind::Generic) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind, c.connectError);
            continue;
        }
        ASSERT_TRUE(answer);
        client.negotiate();
        WriteBuffer phaseOne;
        phaseOne.writeU8(wire::kMsgFunction);
        phaseOne.writeU8(wire::kFuncAuthPhaseOne);
        phaseOne.writeU8(1);
        // The length 15 is spelled out because the bytes contain a zero, which would end a plain C
        // string after six bytes.
        phaseOne.writeBytes(std::string("\x01\x01\x05\x01\x01\x01\x00\x01\x01\x05scott", 15));
        client.send(phaseOne);
        Result<std::string> reply = client.reply();
        EXPECT_EQ(reply.ok(), c.loginAnswered);
        if (reply) {
            EXPECT_EQ(static_cast<uint8_t>((*reply)[0]), 0xEE);  // no such message type
        }
        EXPECT_FALSE(client.reply());  // and then the connection ends
    }
}

TEST(ProtocolFaultTest, DelayHoldsBackEachReply) {
    auto scenario = parseScenario(R"json({"users": [], "faults": {"delayMs": 400}})json");
    ASSERT_TRUE(scenario);
    auto server = TestServer::start(scenario.value(), ServerOptions{});
    ASSERT_TRUE(server);
    MiniClient client(server.value()->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=any)))");
    client.sendProtocolMessage();
    // The wait of 100 ms ends well before the 400 ms delay. The reply() after it must still find
    // the answer, so the delay postpones a reply and does not lose it.
    EXPECT_FALSE(client.replyWithin(100));
    EXPECT_TRUE(client.reply());
}

TEST_F(ProtocolTest, StalledCallGetsNoAnswerUntilTheServerStops) {
    auto client = loggedIn();
    client->execute("SELECT N FROM STALL");
    EXPECT_FALSE(client->replyWithin(300));
    // A timed wait can only show that no answer has come yet; stopping the server ends the
    // session, so the last reply() returns with a failure instead of waiting on.
    server_->stop();  // ends the stalled session too
    EXPECT_FALSE(client->reply());
}

}  // namespace
}  // namespace dw::testserver
