// The listener room: its answers to connect packets, and its refusal of a
// client without native network services when the scenario requires encryption.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

TEST_F(ProtocolTest, ListenerAnswers) {
    struct Case {
        const char* descriptor;
        wire::PacketType type;
        std::string text;  // expected in the answer's data
    };
    std::string port = std::to_string(server_->port());
    const Case cases[] = {
        {"(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=nope)))", wire::PacketType::Refuse, "(ERR=12514)"},
        {"(DESCRIPTION=(CONNECT_DATA=(SID=nope)))", wire::PacketType::Refuse, "(ERR=12505)"},
        {"(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=MOVED)))", wire::PacketType::Redirect, "(ADDRESS=(PORT=" + port + "))"},
        {"(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=weird)))", static_cast<wire::PacketType>(9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        MiniClient client(server_->port());
        wire::Packet answer = client.connect(c.descriptor);
        EXPECT_EQ(answer.type, c.type);
        if (answer.type == wire::PacketType::Redirect) {
            // The redirect packet holds the length; address, NUL and connect
            // data follow in a data packet, as a listener sends them.
            EXPECT_EQ(answer.flags & wire::kPacketFlagRedirectData, wire::kPacketFlagRedirectData);
            ASSERT_EQ(answer.payload.size(), 2u);
            Result<wire::Packet> data = client.readPacket();
            ASSERT_TRUE(data) << data.error().text;
            EXPECT_EQ(data->type, wire::PacketType::Data);
            const std::string text = data->payload.substr(wire::kDataFlagsSize);
            EXPECT_EQ(text.size(), (uint8_t(answer.payload[0]) << 8) | uint8_t(answer.payload[1]));
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
            EXPECT_NE(text.find(std::string("\0", 1) + "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=MOVED)))"),
                      std::string::npos) << text;
            continue;
        }
        EXPECT_NE(answer.payload.find(c.text), std::string::npos) << answer.payload;
    }
}

TEST(ListenerFaultTest, EncryptionRequiredRefusesAClientWithoutNetworkServices) {
    auto server = startScenario(R"({"listener": {"encryption": "required"}})");
    ASSERT_TRUE(server);
    MiniClient client(server->port());
    wire::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    ASSERT_EQ(accept.type, wire::PacketType::Accept);
    EXPECT_EQ(static_cast<uint8_t>(accept.payload[wire::kAcceptOffsetFlags0 - wire::kHeaderSize]), 0x10);
    // Service negotiation: the answer's encryption service carries error 12660.
    WriteBuffer ano;
    ano.writeBytes(std::string("\xDE\xAD\xBE\xEF\0\x0D\0\0\0\0\0\0\0", 13));
    client.send(ano);
    Result<std::string> reply = client.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string("\xDE\xAD\xBE\xEF\0\x15\0\0\0\0\0\x01\0" "\0\x02\0\0\0\0\x31\x74", 21));
    server->stop();
}

}  // namespace
}  // namespace dw::testserver
