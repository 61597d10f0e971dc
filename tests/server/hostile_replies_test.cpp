// Hostile replies (the fault "hostile"): the bytes of each kind where it
// strikes, and the end of the connection after them.
#include "tests/server/protocol_client.h"

#include "database/wire/connect_packet.h"

namespace dw::testserver {
namespace {

std::string scenarioWith(const std::string& hostile, const std::string& more = "") {
    return R"json({"users": [{"name": "scott", "password": "tiger"}],
      "statements": {"SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]]}},
      "faults": {"hostile": ")json" +
           hostile + "\"}" + more + "}";
}

uint32_t u32At(const std::string& bytes, size_t offset) {
    return uint32_t{u16At(bytes, offset)} << 16 | u16At(bytes, offset + 2);
}

TEST(HostileReplyTest, AcceptWithDataUnitsOutOfRange) {
    struct Case {
        const char* kind;
        uint16_t sdu, tdu;            // the 16-bit fields
        uint32_t largeSdu, largeTdu;  // version 315 on
    };
    const Case cases[] = {
        {"acceptSdu", 16, 0xFFFF, 16, wire::kMaxSdu},
        {"acceptTdu", 8192, 16, 8192, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto server = startScenario(scenarioWith(c.kind));
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        wire::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        ASSERT_EQ(accept.type, wire::PacketType::Accept);
        EXPECT_EQ(u16At(accept.payload, wire::kAcceptOffsetSdu - wire::kHeaderSize), c.sdu);
        EXPECT_EQ(u16At(accept.payload, wire::kAcceptOffsetTdu - wire::kHeaderSize), c.tdu);
        EXPECT_EQ(u32At(accept.payload, wire::kAcceptOffsetLargeSdu - wire::kHeaderSize), c.largeSdu);
        EXPECT_EQ(u32At(accept.payload, wire::kAcceptOffsetLargeTdu - wire::kHeaderSize), c.largeTdu);
        server->stop();
    }
}

// The reply to the spoiled negotiation message starts with message type
// 0xEE; the one before it is answered as usual. Then the connection ends.
TEST(HostileReplyTest, NegotiationReplyOfAnUnknownMessageType) {
    for (const char* kind : {"protocolReply", "dataTypesReply"}) {
        SCOPED_TRACE(kind);
        auto server = startScenario(scenarioWith(kind));
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        client.sendProtocolMessage();
        Result<std::string> protocol = client.reply();
        ASSERT_TRUE(protocol);
        const bool protocolSpoiled = std::string_view(kind) == "protocolReply";
        EXPECT_EQ(static_cast<uint8_t>((*protocol)[0]), protocolSpoiled ? 0xEE : wire::kMsgProtocol);
        if (!protocolSpoiled) {
            WriteBuffer types;
            types.writeU8(wire::kMsgDataTypes);
            types.writeU16LE(wire::kCharsetUtf8);
            types.writeU16LE(wire::kCharsetUtf8);
            types.writeU8(wire::kEncodingMultiByte | wire::kEncodingConvLength);
            std::string caps(wire::kCcapCount, '\0');
            caps[wire::kCcapFieldVersion] = static_cast<char>(kClientFieldVersion);
            caps[wire::kCcapUb2Dty] = 1;
            types.writeBytesWithLength(caps);
            types.writeBytesWithLength(std::string(wire::kRcapCount, '\0'));
            types.writeU16BE(0);
            client.send(types);
            Result<std::string> reply = client.reply();
            ASSERT_TRUE(reply);
            EXPECT_EQ(static_cast<uint8_t>((*reply)[0]), 0xEE);
        }
        EXPECT_FALSE(client.reply());
        server->stop();
    }
}

// At the execute of a query: the packet of each kind, then the end.
TEST(HostileReplyTest, PacketsAtTheExecute) {
    auto bytes = [](std::initializer_list<int> list) {
        std::string s;
        for (int b : list) s.push_back(static_cast<char>(b));
        return s;
    };
    struct Case {
        const char* kind;
        uint8_t packetType;
        std::string payload;  // after the header (data packets: after the data flags)
    };
    const Case cases[] = {
        {"markerType", 12, bytes({7, 0, 1})},
        {"controlLength", 14, bytes({8})},
        {"controlErrorLength", 14, bytes({0, 8, 0, 0, 0, 0, 0, 0, 0x31, 0x1D})},
        {"notificationLength", 14,
         bytes({0, 8, 0, 0, 0, 0, 0, 0, 0x31, 0x1D, 0, 0, 0x0F, 0xA0}) + "hello"},
        {"controlCommand", 14, bytes({0, 3}) + std::string(12, '\0')},
        {"packetType", 20, std::string(4, '\0')},
        {"piggybackKind", 6, bytes({wire::kMsgServerSidePiggyback, 0x7F}) + std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // As a statement's own fault; the server's own answers stay untouched.
        auto server = startScenario(R"json({"users": [{"name": "scott", "password": "tiger"}],
          "statements": {"SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]],
                                              "faults": {"hostile": ")json" +
                                    std::string(c.kind) + "\"}}}}");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        client.negotiate();
        uint32_t error = 0;
        client.login("scott", "tiger", error);
        ASSERT_EQ(error, 0u);
        client.execute("SELECT SYSTIMESTAMP FROM DUAL");
        Result<std::string> builtin = client.reply();
        ASSERT_TRUE(builtin);
        EXPECT_EQ(static_cast<uint8_t>((*builtin)[0]), wire::kMsgDescribeInfo);
        client.execute("SELECT N FROM T");
        Result<wire::Packet> packet = client.readPacket();
        ASSERT_TRUE(packet);
        EXPECT_EQ(static_cast<uint8_t>(packet->type), c.packetType);
        const std::string payload = c.packetType == 6 ? packet->payload.substr(wire::kDataFlagsSize) : packet->payload;
        EXPECT_EQ(payload, c.payload);
        EXPECT_FALSE(client.readPacket());
        server->stop();
    }
}

// A listener that negotiates network services spoils one part of its answer:
// the magic number, the supervisor's version sub-packet type (5 for a
// version), its status (0x1F: fine), the magic of its service array, the
// type of the array's elements, or the authentication service's status.
TEST(HostileReplyTest, NetworkServicesAnswers) {
    struct Case {
        const char* kind;
        uint32_t magic;
        uint16_t versionType;
        uint16_t status;
        uint32_t arrayMagic;
        uint16_t arrayType = 3;  // UB2
        uint16_t authStatus = 0xFBFF;  // the authentication service: not used
    };
    const Case cases[] = {
        {"none", 0xDEADBEEF, 5, 0x1F, 0xDEADBEEF},   {"servicesMagic", 0, 5, 0x1F, 0xDEADBEEF},
        {"servicesType", 0xDEADBEEF, 6, 0x1F, 0xDEADBEEF}, {"servicesStatus", 0xDEADBEEF, 5, 0, 0xDEADBEEF},
        {"servicesArray", 0xDEADBEEF, 5, 0x1F, 0},
        {"servicesArrayType", 0xDEADBEEF, 5, 0x1F, 0xDEADBEEF, 2},
        {"servicesAuthStatus", 0xDEADBEEF, 5, 0x1F, 0xDEADBEEF, 3, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string listener = R"json(, "listener": {"networkServices": {"authService": "tcps"}})json";
        const std::string users = R"json({"users": [{"name": "scott", "password": "tiger"}])json";
        auto server = startScenario(std::string_view(c.kind) == "none" ? users + listener + "}"
                                                                       : scenarioWith(c.kind, listener));
        ASSERT_TRUE(server);
        auto socket = std::make_unique<SocketStream>(connectTcp(server->port()));
        wire::ByteStream& stream = *socket;
        wire::ConnectPacket connect;
        connect.version = 319;
        connect.lowestVersion = 300;
        connect.sdu = 8192;
        connect.largeSdu = 8192;
        connect.naFlags0 = connect.naFlags1 = wire::kNaFlagWanted;
        connect.data = "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))";
        ASSERT_TRUE(stream.writeAll(wire::encodeConnectPacket(connect, 0)));
        Result<wire::Packet> accept = wire::readPacket(stream, false);
        ASSERT_TRUE(accept);
        ASSERT_EQ(accept->type, wire::PacketType::Accept);
        // An offer of no services: the magic, length, version, count 0, flags.
        std::string request = std::string("\xDE\xAD\xBE\xEF\x00\x0D\x00\x00\x00\x00\x00\x00\x00", 13);
        ASSERT_TRUE(stream.writeAll(wire::encodeDataPacket(request, true)));
        Result<wire::Packet> reply = wire::readPacket(stream, true);
        ASSERT_TRUE(reply);
        const std::string body = reply->payload.substr(wire::kDataFlagsSize);
        ASSERT_GT(body.size(), 79u);
        // Header (13 bytes), the supervisor's service header (8), then its
        // sub-packets: length and type, then the data.
        EXPECT_EQ(u32At(body, 0), c.magic);
        EXPECT_EQ(u16At(body, 13), 4);   // the supervisor
        EXPECT_EQ(u16At(body, 23), c.versionType);
        EXPECT_EQ(u16At(body, 31), 6);   // the status sub-packet
        EXPECT_EQ(u16At(body, 33), c.status);
        EXPECT_EQ(u16At(body, 37), 1);   // the raw sub-packet holding the array
        EXPECT_EQ(u32At(body, 39), c.arrayMagic);
        EXPECT_EQ(u16At(body, 43), c.arrayType);
        // The services the server runs: supervisor, authentication, encryption, integrity.
        EXPECT_EQ(body.substr(45, 12), std::string("\0\0\0\x04\0\x04\0\x01\0\x02\0\x03", 12));
        // The authentication service (1) next: its version, then its status.
        EXPECT_EQ(u16At(body, 57), 1);
        EXPECT_EQ(u16At(body, 75), 6);
        EXPECT_EQ(u16At(body, 77), c.authStatus);
        server->stop();
    }
}

TEST(HostileReplyTest, UnknownKindIsAScenarioError) {
    auto scenario = parseScenario(scenarioWith("sharkBite"));
    ASSERT_FALSE(scenario);
    EXPECT_NE(scenario.error().text.find("faults.hostile"), std::string::npos) << scenario.error().text;
}

}  // namespace
}  // namespace dw::testserver
