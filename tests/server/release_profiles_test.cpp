// The release profiles: what each release answers in its accept packet,
// data-types reply and fast authentication.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

// The capabilities of the server's protocol message (after its type byte):
// the protocol version 6, the server's banner, its character set and no
// character set elements.
struct ProtocolCapabilities {
    std::optional<std::string> compile;
    std::optional<std::string> runtime;
};
ProtocolCapabilities readProtocolCapabilities(ReadBuffer& in) {
    EXPECT_EQ(in.readU8(), 6);
    in.readU8();
    while (in.readU8() != 0 && !in.failed()) {
    }
    EXPECT_EQ(in.readU16LE(), wire::kCharsetUtf8);
    in.readU8();
    EXPECT_EQ(in.readU16LE(), 0);
    in.skip(in.readU16BE());  // format descriptor
    ProtocolCapabilities caps;
    caps.compile = in.readBytesWithLength();
    caps.runtime = in.readBytesWithLength();
    return caps;
}

TEST(ReleaseProfileTest, EachReleaseAnswersWithItsAcceptPacket) {
    struct Case {
        const char* version;
        uint16_t tnsVersion;
        size_t acceptSize;      // whole packet, header included
        uint32_t flags2;        // 0 when the packet has none
        uint32_t verifierFlag;  // of a user with the default (12c) verifier
    };
    const Case cases[] = {
        {"11.2.0.4.0", 314, 32, 0, crypto::kVerifier11g2},
        {"12.1.0.2.0", 315, 41, 0, crypto::kVerifier12c},
        {"12.2.0.1.0", 316, 41, 0, crypto::kVerifier12c},
        {"19.3.0.0.0", 318, 45, 0, crypto::kVerifier12c},
        {"21.3.0.0.0", 318, 45, 0, crypto::kVerifier12c},
        // 23 and later also offer fast authentication.
        {"23.3.0.0.0", 319, 61, wire::kAcceptFlagFastAuth, crypto::kVerifier12c},
        {"23.4.0.24.5", 319, 61, wire::kAcceptFlagHasEndOfRequest | wire::kAcceptFlagFastAuth, crypto::kVerifier12c},
        {"23.26.0.0.0", 319, 61, wire::kAcceptFlagHasEndOfRequest | wire::kAcceptFlagFastAuth, crypto::kVerifier12c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto server = startScenario(std::string(R"({"database": {"version": ")") + c.version +
                                    R"("}, "users": [{"name": "scott", "password": "tiger"},
                                                     {"name": "old", "password": "Old11g", "verifier": "11g"}]})");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        wire::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        ASSERT_EQ(accept.type, wire::PacketType::Accept);
        EXPECT_EQ(u16At(accept.payload, 0), c.tnsVersion);
        EXPECT_EQ(accept.payload.size() + wire::kHeaderSize, c.acceptSize);
        EXPECT_EQ(u16At(accept.payload, wire::kAcceptOffsetDataOffset - wire::kHeaderSize), c.acceptSize);
        if (c.acceptSize >= 45) {
            uint32_t flags2 = uint32_t{u16At(accept.payload, 33)} << 16 | u16At(accept.payload, 35);
            EXPECT_EQ(flags2, c.flags2);
        }
        client.negotiate();
        uint32_t error = 0;
        auto challenge = client.login("scott", "tiger", error);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(challenge["AUTH_VFR_DATA"].second, c.verifierFlag);
        const bool release12c = c.tnsVersion >= wire::kTnsVersionMinLargeSdu;
        if (release12c) {
            // A 12c-era release combines the session keys the PBKDF2 way for
            // an 11g verifier too (the JDBC thin driver sends no password
            // without the CSK salt and SDER count).
            MiniClient old(server->port());
            old.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
            old.negotiate();
            auto oldChallenge = old.login("old", "Old11g", error);
            EXPECT_EQ(error, 0u);
            EXPECT_EQ(oldChallenge["AUTH_VFR_DATA"].second, crypto::kVerifier11g2);
            EXPECT_EQ(oldChallenge["AUTH_SESSKEY"].first.size(), 64u);
            EXPECT_EQ(oldChallenge["AUTH_PBKDF2_CSK_SALT"].first.size(), 64u);
            EXPECT_EQ(oldChallenge["AUTH_PBKDF2_SDER_COUNT"].first, "3");
        } else {
            // 11.2: the 48-byte key half with its MD5 combination, no PBKDF2 fields.
            EXPECT_EQ(challenge["AUTH_SESSKEY"].first.size(), 96u);
            EXPECT_EQ(challenge["AUTH_PBKDF2_CSK_SALT"].first, "");
            EXPECT_EQ(challenge["AUTH_PBKDF2_SDER_COUNT"].first, "");
        }
        server->stop();
    }
}

TEST(ReleaseProfileTest, DataTypesReplyConfirmsTheListAndCarriesTheDatabaseZone) {
    struct Case {
        const char* name;
        const char* database;   // scenario "database" members
        bool ub2Types;          // the client's compile capability 27
        bool tzEx;              // the client offers TZ_EX
        std::string list;       // as sent
        std::string expected;   // the reply after its type byte
    };
    const std::string zoneMinus0330 = std::string("\x80\0\0\0\x39\x1E\x80\0\0\0\0", 11);
    const std::string wideList = std::string("\0\x02\0\x02\0\x0A\0\0" "\0\x0C\0\0" "\0\0", 14);
    const Case cases[] = {
        // 2-byte codes; an entry without a converted type has no more fields.
        {"wide, TZ_EX offset", R"("dbTimeZone": "-03:30")", true, true, wideList,
         zoneMinus0330 + std::string("\0\x02\0\x02\0\x0A\0\0" "\0\x0C\0\0" "\0\0", 14)},
        // 1-byte codes, as the JDBC driver sends them.
        {"narrow, no TZ_EX", R"("dbTimeZone": "-03:30")", false, false,
         std::string("\x02\x02\x0A\0" "\x0C\0" "\0", 7), std::string("\x02\x02\x0A\0" "\x0C\0" "\0", 7)},
        // A region: marked in the hour byte, its id (383) in bytes 2 and 3.
        {"region", R"("dbTimeZone": "Europe/Berlin")", true, true, std::string("\0\0", 2),
         std::string("\x80\0\x01\x7F\xB5\0\x80\0\0\0\0" "\0\0", 13)},
        // A name the region table does not hold: the marker alone.
        {"region without id", R"("dbTimeZone": "Mars/Olympus_Mons")", true, true, std::string("\0\0", 2),
         std::string("\x80\0\0\0\xB5\0\x80\0\0\0\0" "\0\0", 13)},
        // No zone in the scenario: the default of a database, +00:00.
        {"default zone", R"("version": "19.3.0.0.0")", true, true, std::string("\0\0", 2),
         std::string("\x80\0\0\0\x3C\x3C\x80\0\0\0\0" "\0\0", 13)},
        // A server without TZ_EX reads no zone even when the client offers it.
        {"server without TZ_EX", R"("dbTimeZone": "-03:30", "tzEx": false)", true, false, wideList,
         std::string("\0\x02\0\x02\0\x0A\0\0" "\0\x0C\0\0" "\0\0", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = startScenario(std::string(R"({"database": {)") + c.database + "}}");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        std::string caps(wire::kCcapCount, '\0');
        caps[wire::kCcapFieldVersion] = static_cast<char>(kClientFieldVersion);
        caps[wire::kCcapUb2Dty] = c.ub2Types ? 1 : 0;
        std::string runtime(wire::kRcapCount, '\0');
        runtime[1] = c.tzEx || std::string(c.name) == "server without TZ_EX" ? 1 : 0;
        std::string clientZone = c.tzEx ? std::string("\x80\0\0\0\x3C\x3C\x80\0\0\0\0", 11) : std::string();
        std::string reply = dataTypesReply(client, caps, runtime, clientZone, c.list);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(static_cast<uint8_t>(reply[0]), wire::kMsgDataTypes);
        EXPECT_EQ(reply.substr(1), c.expected);
        server->stop();
    }
}

// Fast authentication: the protocol message, the data types and login phase
// one in one message, answered by one response; then phase two as usual.
// The thin drivers send the protocol message without older versions and
// the login call at field version 19.1 ext 1; the JDBC driver lists versions
// 5 to 1 and writes the call at its own field version, with a token number.
// A client offering TZ_EX writes its zone before it knows the server's
// capabilities, so a server without TZ_EX must still skip it.
TEST(ReleaseProfileTest, FastAuthenticationAnswersAllThreeInOneResponse) {
    struct Case {
        const char* name;
        std::string protocolMessage;  // after its type byte
        uint8_t callFieldVersion;
        bool endOfRequest;            // the client takes up "end of request" mode
        bool clientTzEx;              // the client offers TZ_EX (and writes its zone)
        bool serverTzEx;
    };
    const Case cases[] = {
        {"thin drivers", std::string("\x06\x00" "mini\0", 7), wire::kFieldVersion19_1Ext1, false, false, true},
        {"thin drivers with TZ_EX", std::string("\x06\x00" "mini\0", 7), wire::kFieldVersion19_1Ext1, false, true, true},
        {"TZ_EX to a server without it", std::string("\x06\x00" "mini\0", 7), wire::kFieldVersion19_1Ext1, false, true,
         false},
        {"JDBC driver", std::string("\x06\x05\x04\x03\x02\x01\x00" "Java_TTC\0", 16), wire::kFieldVersion23_4, true,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = startScenario(std::string(R"({"database": {"version": "23.26.0.0.0", "dbTimeZone": "-03:30", "tzEx": )") +
                                    (c.serverTzEx ? "true" : "false") +
                                    R"(}, "users": [{"name": "scott", "password": "tiger"}]})");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        wire::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        const uint32_t flags2 = uint32_t{u16At(accept.payload, 33)} << 16 | u16At(accept.payload, 35);
        EXPECT_EQ(flags2, wire::kAcceptFlagFastAuth | wire::kAcceptFlagHasEndOfRequest);

        WriteBuffer out;
        out.writeU8(wire::kMsgFastAuth);
        out.writeBytes(std::string("\x01\x01\x00", 3));  // version, flags 1 and 2
        out.writeU8(wire::kMsgProtocol);
        out.writeBytes(c.protocolMessage);
        out.writeBytes(std::string("\x00\x00\x00\x00\x00", 5));  // server character sets (unused)
        out.writeU8(c.callFieldVersion);
        out.writeU8(wire::kMsgDataTypes);
        out.writeU16LE(wire::kCharsetUtf8);
        out.writeU16LE(wire::kCharsetUtf8);
        out.writeU8(wire::kEncodingConvLength);
        std::string caps(wire::kCcapCount, '\0');
        caps[wire::kCcapFieldVersion] = static_cast<char>(c.endOfRequest ? wire::kFieldVersion23_4 : kClientFieldVersion);
        caps[wire::kCcapUb2Dty] = 1;
        if (c.endOfRequest) caps[wire::kCcapTtc4] = static_cast<char>(wire::kCcapEndOfRequest);
        out.writeBytesWithLength(caps);
        std::string runtime(wire::kRcapCount, '\0');
        runtime[wire::kRcapTz] = c.clientTzEx ? wire::kRcapTzEx : 0;
        out.writeBytesWithLength(runtime);
        if (c.clientTzEx) out.writeBytes(std::string("\x80\0\0\0\x3C\x3C\x80\0\0\0\0", 11));  // the client's zone
        out.writeBytes(std::string("\0\x02\0\x02\0\x0A\0\0" "\0\0", 10));  // VARCHAR2, then the end
        out.writeU8(wire::kMsgFunction);
        out.writeU8(wire::kFuncAuthPhaseOne);
        out.writeU8(1);
        if (c.callFieldVersion >= wire::kFieldVersion23_1Ext1) out.writeUB8(0);  // token number
        out.writeU8(1);
        out.writeUB4(5);
        out.writeUB4(wire::kAuthModeLogon);
        out.writeU8(1);
        out.writeUB4(0);
        out.writeU8(1);
        out.writeU8(1);
        out.writeBytesWithLength("scott");
        client.send(out);

        ASSERT_TRUE(client.replyWithin(5000)) << "the server waits for more of the message";
        Result<std::string> response = client.reply();  // one packet: well below the SDU
        ASSERT_TRUE(response);
        ReadBuffer in(*response);
        EXPECT_EQ(in.readU8(), wire::kMsgProtocol);
        const std::optional<std::string> serverCaps = readProtocolCapabilities(in).compile;
        ASSERT_TRUE(serverCaps && serverCaps->size() > wire::kCcapFieldVersion);
        EXPECT_EQ(static_cast<uint8_t>((*serverCaps)[wire::kCcapFieldVersion]), wire::kFieldVersion23_4);
        EXPECT_EQ(in.readU8(), wire::kMsgDataTypes);
        if (c.clientTzEx && c.serverTzEx) {
            EXPECT_EQ(in.readBytes(11), std::string("\x80\0\0\0\x39\x1E\x80\0\0\0\0", 11));  // -03:30
        }
        EXPECT_EQ(in.readBytes(10), std::string("\0\x02\0\x02\0\x0A\0\0" "\0\0", 10));
        EXPECT_EQ(in.readU8(), wire::kMsgParameter);
        const uint16_t count = in.readUB2();
        std::map<std::string, std::pair<std::string, uint32_t>> challenge;
        for (uint16_t i = 0; i < count && !in.failed(); ++i) {
            std::string key = in.readStringWithUB4Length();
            std::string value = in.readStringWithUB4Length();
            challenge[key] = {value, in.readUB4()};
        }
        EXPECT_EQ(challenge["AUTH_VFR_DATA"].second, crypto::kVerifier12c);
        EXPECT_EQ(in.readU8(), wire::kMsgStatus);
        in.readUB4();
        in.readUB2();
        if (c.endOfRequest) {
            EXPECT_EQ(in.readU8(), wire::kMsgEndOfRequest);
        }
        EXPECT_FALSE(in.failed());
        EXPECT_EQ(in.remainingInPacket(), 0u);
        if (c.endOfRequest) {
            server->stop();
            continue;  // MiniClient writes its calls below the token number's field version
        }

        // Phase two as after the usual negotiation.
        Result<ttc::ClientAnswer> answer = ttc::answerChallenge(challengeOf(challenge), "tiger");
        ASSERT_TRUE(answer);
        uint32_t error = 0;
        auto session = client.auth(wire::kFuncAuthPhaseTwo, "scott",
                                   {{"AUTH_SESSKEY", answer->sessionKeyHex},
                                    {"AUTH_PBKDF2_SPEEDY_KEY", answer->speedyKeyHex},
                                    {"AUTH_PASSWORD", answer->passwordHex}},
                                   error);
        EXPECT_EQ(error, 0u);
        std::optional<std::string> proof = crypto::fromHex(session["AUTH_SVR_RESPONSE"].first);
        EXPECT_TRUE(proof && crypto::checkServerResponse(answer->comboKey, *proof));
        server->stop();
    }
}

// The 32K strings runtime capability: announced by 12.1 and later releases
// unless the scenario's database has MAX_STRING_SIZE=STANDARD; never by 11.2,
// whose strings stop at 4000 bytes.
TEST(ReleaseProfileTest, ExtendedStringsInTheRuntimeCapabilities) {
    struct Case {
        const char* version;
        const char* maxStringSize;  // null: as the release does
        bool announced;
    };
    const Case cases[] = {
        {"11.2.0.4.0", nullptr, false},    {"11.2.0.4.0", "EXTENDED", false}, {"12.1.0.2.0", nullptr, true},
        {"19.3.0.0.0", "STANDARD", false}, {"19.3.0.0.0", "EXTENDED", true},  {"23.26.0.0.0", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + (c.maxStringSize ? c.maxStringSize : "by release"));
        std::string database = std::string(R"("version": ")") + c.version + "\"";
        if (c.maxStringSize) database += std::string(R"(, "maxStringSize": ")") + c.maxStringSize + "\"";
        auto server = startScenario("{\"database\": {" + database + "}}");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        client.sendProtocolMessage();
        Result<std::string> response = client.reply();
        ASSERT_TRUE(response);
        ReadBuffer in(*response);
        EXPECT_EQ(in.readU8(), wire::kMsgProtocol);
        const std::optional<std::string> runtime = readProtocolCapabilities(in).runtime;
        ASSERT_TRUE(runtime && runtime->size() > wire::kRcapTtc);
        EXPECT_EQ((static_cast<uint8_t>((*runtime)[wire::kRcapTtc]) & wire::kRcapTtc32k) != 0, c.announced);
        server->stop();
    }
}

// The scenario switch turns the offer off; a client that sends the combined
// message anyway is disconnected, as nothing was offered.
TEST(ReleaseProfileTest, FastAuthenticationSwitchedOff) {
    auto server = startScenario(R"({"database": {"version": "23.26.0.0.0", "fastAuth": false}})");
    ASSERT_TRUE(server);
    MiniClient client(server->port());
    wire::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    const uint32_t flags2 = uint32_t{u16At(accept.payload, 33)} << 16 | u16At(accept.payload, 35);
    EXPECT_EQ(flags2, wire::kAcceptFlagHasEndOfRequest);
    WriteBuffer out;
    out.writeU8(wire::kMsgFastAuth);
    out.writeBytes(std::string("\x01\x01\x00\x01\x06\x00" "mini\0", 11));
    client.send(out);
    EXPECT_FALSE(client.reply());
    server->stop();
}

}  // namespace
}  // namespace dw::testserver
