// The network session's handshake and packet handling against scripted
// listener answers, including short, old and unknown ones.
#include <gtest/gtest.h>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/wire/tns_constants.h"

namespace dw::net {
namespace {


// Runs a NetSession against a MemoryStream that already holds the listener's packets, so no socket
// is involved. The helpers build accept bodies byte by byte, wire::encodePacket puts the header on
// them, and the stream hands them to the session as input while keeping what the session writes.
// The handshake tests check the kind of answer, the negotiated settings and the bytes sent; the
// data tests skip the handshake and call receive or send on a fresh session. Because the stream is
// moved into the session, a test that needs the written bytes keeps a raw pointer, valid only
// while that session lives.
std::string u16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
// The high half goes first, so 16384 becomes 00 00 40 00.
std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)) + u16(static_cast<uint16_t>(v)); }

// An accept packet body (after the 8-byte header) of a given version.
std::string acceptBody(uint16_t version, uint32_t sdu, uint32_t flags2) {
    // Fields are appended in wire order without padding, so each offset is the sum of the sizes
    // before it. The body comes to 37 bytes, and adding or resizing a field shifts those after it.
    std::string body;
    body += u16(version);     // version
    body += u16(0x0001);      // service options
    body += u16(8192);        // SDU (16 bits)
    body += u16(65535);       // TDU (16 bits)
    body += u16(1);           // value of one
    body += u16(0);           // connect data length
    body += u16(0);           // connect data offset
    // The two flag bytes land at body offsets 14 and 15 (seven 16-bit fields come first). The
    // network services test overwrites them by these indexes.
    body += '\0';             // flags 0
    body += '\x08';           // flags 1: no NA services
    body += std::string(8, '\0');  // timeout, tick, reconnect address
    body += u32(sdu);         // SDU (32 bits)
    body += u32(65535);       // TDU (32 bits)
    body += '\0';             // compression
    body += u32(flags2);      // flags 2
    return body;
}

// Holds a copy of the written bytes, since the stream they came from is destroyed with the session
// when handshake() returns.
struct Outcome {
    Result<ConnectAnswer> answer;
    std::string written;
};

// Plays all of serverBytes to one handshake. The bytes are queued up front, so an answer in
// several packets, such as a resend followed by an accept, is one concatenated string.
Outcome handshake(const std::string& serverBytes, std::string_view connectData = "(DESCRIPTION=)") {
    auto stream = std::make_unique<MemoryStream>();
    MemoryStream* raw = stream.get();
    raw->input = serverBytes;
    NetSession session(std::move(stream));
    Result<ConnectAnswer> answer = session.handshake(connectData, false);
    // The return value is built before the local session is destroyed, so raw still points to a
    // live stream here.
    return {std::move(answer), raw->written};
}

TEST(NetSessionHandshake, ListenerAnswers) {
    {
        SCOPED_TRACE("accept with large SDU and end-of-request support");
        // Built by hand rather than through handshake(), because the settings checked below are
        // read from the session after the answer.
        auto stream = std::make_unique<MemoryStream>();
        stream->input = wire::encodePacket(wire::PacketType::Accept, acceptBody(319, 16384, wire::kAcceptFlagHasEndOfRequest), false);
        NetSession session(std::move(stream));
        auto answer = session.handshake("(DESCRIPTION=)", false);
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->kind, ConnectAnswer::Kind::Accepted);
        // The value must come from the 32-bit field: acceptBody puts 8192 in the 16-bit one
        // whatever sdu is, so reading the wrong field would give 8192 here.
        EXPECT_EQ(session.sdu(), 16384u);
        EXPECT_TRUE(session.largeSdu());
        EXPECT_TRUE(session.supportsEndOfRequest());
    }
    {
        SCOPED_TRACE("refusal with its text");
        std::string text = "(DESCRIPTION=(ERR=12514))";
        // The explicit length 2 keeps the NUL byte, which would otherwise end the literal. The
        // text's own length follows in 16 bits, here 25, and then the text.
        auto o = handshake(wire::encodePacket(wire::PacketType::Refuse, std::string("\x01\x00", 2) + u16(static_cast<uint16_t>(text.size())) + text, false));
        ASSERT_TRUE(o.answer);
        EXPECT_EQ(o.answer->kind, ConnectAnswer::Kind::Refused);
        EXPECT_EQ(o.answer->refuseText, text);
    }
    {
        SCOPED_TRACE("redirect with new connect data after a NUL");
        // One length covers both parts and the NUL between them: 26 + 1 + 17 = 44 bytes. The
        // session has to split at the NUL, giving the address before it and the connect data after
        // it.
        std::string data = std::string("(ADDRESS=(HOST=h)(PORT=1))") + '\0' + "(DESCRIPTION=(X))";
        auto o = handshake(wire::encodePacket(wire::PacketType::Redirect, u16(static_cast<uint16_t>(data.size())) + data, false,
                                        wire::kPacketFlagRedirectData));
        ASSERT_TRUE(o.answer);
        EXPECT_EQ(o.answer->kind, ConnectAnswer::Kind::Redirected);
        EXPECT_EQ(o.answer->redirectAddress, "(ADDRESS=(HOST=h)(PORT=1))");
        EXPECT_EQ(o.answer->redirectConnectData, "(DESCRIPTION=(X))");
    }
    {
        SCOPED_TRACE("neither accept, redirect nor refusal: the connection decides what follows");
        auto o = handshake(wire::encodePacket(wire::PacketType::Data, std::string(4, '\0'), false));
        // An unexpected packet type is still a successful result, with kind Other; it is not
        // reported as an error.
        ASSERT_TRUE(o.answer) << o.answer.error().text;
        EXPECT_EQ(o.answer->kind, ConnectAnswer::Kind::Other);
    }
    {
        SCOPED_TRACE("network services: asked for, and on unless the accept says none or disabled");
        struct Flags {
            char flags0, flags1;
            bool on;
        };
        // Each row changes one thing: both bytes clear leaves the services on, while 0x08 in flags
        // 1 or 0x04 in flags 0 is enough alone to turn them off.
        for (Flags f : {Flags{0, 0, true}, Flags{0, 0x08, false}, Flags{0x04, 0, false}}) {
            std::string body = acceptBody(319, 8192, 0);
            body[14] = f.flags0;
            body[15] = f.flags1;
            auto stream = std::make_unique<MemoryStream>();
            MemoryStream* raw = stream.get();
            stream->input = wire::encodePacket(wire::PacketType::Accept, body, false);
            NetSession session(std::move(stream));
            // Must come before the handshake, as the wish is sent in the flag bytes of the connect
            // packet, which are checked below.
            session.setWantNetworkServices(true);
            ASSERT_TRUE(session.handshake("(DESCRIPTION=)", false));
            EXPECT_EQ(session.networkServicesOn(), f.on);
            EXPECT_EQ(raw->written[wire::kConnectOffsetFlags0], '\x01');  // wanted
            EXPECT_EQ(raw->written[wire::kConnectOffsetFlags1], '\x01');
        }
        // Not asked for: never on, whatever the accept says.
        std::string body = acceptBody(319, 8192, 0);
        // Clears the 0x08 that acceptBody sets. Otherwise the accept itself would keep the
        // services off, and the check would not show that leaving out setWantNetworkServices does.
        body[15] = 0;
        auto stream = std::make_unique<MemoryStream>();
        stream->input = wire::encodePacket(wire::PacketType::Accept, body, false);
        NetSession session(std::move(stream));
        ASSERT_TRUE(session.handshake("(DESCRIPTION=)", false));
        EXPECT_FALSE(session.networkServicesOn());
    }
    {
        SCOPED_TRACE("resend: the connect packet goes out again");
        // The session reads the empty resend packet, writes its connect packet a second time and
        // only then reads the accept that ends the handshake.
        auto o = handshake(wire::encodePacket(wire::PacketType::Resend, "", false) +
                           wire::encodePacket(wire::PacketType::Accept, acceptBody(315, 8192, 0), false));
        ASSERT_TRUE(o.answer);
        std::string connect = encodeConnectPacket("(DESCRIPTION=)", 8192, 0);
        // Comparing the whole output shows that both packets are identical and that nothing else
        // was written.
        EXPECT_EQ(o.written, connect + connect);
    }
}

// The version 314 (11.2) accept: 16-bit SDU, no large SDU, compression or
// flags 2, and 2-byte packet lengths after it.
std::string acceptBody314(uint16_t sdu, uint8_t naFlags0, uint8_t naFlags1) {
    // Stops after 24 bytes, where acceptBody goes on with the 32-bit sizes. A session that looked
    // for those fields at this version would run past the end of the body.
    std::string body;
    body += u16(314);
    body += u16(0x0001);
    body += u16(sdu);
    body += u16(65535);
    body += u16(0x0100);
    body += u16(0);
    body += u16(32);
    body += static_cast<char>(naFlags0);
    body += static_cast<char>(naFlags1);
    body += std::string(8, '\0');
    return body;
}

TEST(NetSessionHandshake, Version314AcceptAndNativeServicesRequired) {
    {
        SCOPED_TRACE("11.2 accept");
        auto stream = std::make_unique<MemoryStream>();
        // Both packets are queued at once, so the handshake must consume exactly the accept and
        // leave the data packet for receive(). That packet is encoded with short lengths, and
        // reading it with large ones would misjudge its size.
        stream->input = wire::encodePacket(wire::PacketType::Accept, acceptBody314(2048, wire::kNaFlagDisabled, wire::kNaFlagNoServices), false) +
                        wire::encodeDataPacket("after", false);
        NetSession session(std::move(stream));
        auto answer = session.handshake("(DESCRIPTION=)", false);
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->kind, ConnectAnswer::Kind::Accepted);
        EXPECT_FALSE(answer->nativeServicesRequired);
        EXPECT_EQ(session.version(), 314);
        EXPECT_EQ(session.sdu(), 2048u);
        EXPECT_FALSE(session.largeSdu());
        EXPECT_FALSE(session.supportsEndOfRequest());
        auto data = session.receive();  // read with 2-byte lengths
        ASSERT_TRUE(data) << data.error().text;
        EXPECT_EQ(*data, "after");
    }
    struct Case {
        const char* name;
        std::string accept;
        bool negotiates;  // the services negotiation follows, though the client did not ask for it
    };
    // None of these sessions asks for network services. The required flag is honoured in either
    // flag byte and turns the negotiation on by itself, unless the no-services flag is set too:
    // the 319 row has both, so the requirement is reported but nothing is negotiated.
    const Case required[] = {
        {"314, flags 1", acceptBody314(8192, 0, wire::kNaFlagRequired), true},
        {"314, flags 0", acceptBody314(8192, wire::kNaFlagRequired, 0), true},
        {"319", [] {
             std::string b = acceptBody(319, 8192, 0);
             // The wire offset counts from the start of the packet, while b begins after the
             // header, hence the subtraction. The assignment replaces the whole byte, so the
             // no-services flag has to be given again.
             b[wire::kAcceptOffsetFlags1 - wire::kHeaderSize] = static_cast<char>(wire::kNaFlagRequired | wire::kNaFlagNoServices);
             return b;
         }(), false},
    };
    for (const Case& c : required) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<MemoryStream>();
        stream->input = wire::encodePacket(wire::PacketType::Accept, c.accept, false);
        NetSession session(std::move(stream));
        auto answer = session.handshake("(DESCRIPTION=)", false);
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_TRUE(answer->nativeServicesRequired);
        EXPECT_EQ(session.networkServicesOn(), c.negotiates);
    }
}

TEST(NetSessionHandshake, FaultyAnswers) {
    struct Case {
        const char* name;
        std::string bytes;
        ErrorKind kind;
        std::string text;  // empty: any
    };
    // The rows fail at different depths: a 6-byte body that ends inside the fixed fields, a
    // complete accept with version 299, a header whose length field says 4 although the header
    // alone takes 8 bytes, and no bytes at all. Only the last is a broken connection; the others
    // are protocol errors.
    const Case cases[] = {
        {"accept too short", wire::encodePacket(wire::PacketType::Accept, std::string(6, '\0'), false), ErrorKind::Protocol, ""},
        {"server version too old", wire::encodePacket(wire::PacketType::Accept, acceptBody(299, 8192, 0), false),
         ErrorKind::Protocol, ""},
        {"packet length below the header size", std::string("\x00\x04\x00\x00\x02\x00\x00\x00", 8),
         ErrorKind::Protocol, ""},
        {"connection closed before any answer", "", ErrorKind::BrokenConnection, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = handshake(c.bytes);
        // Leaves the test at once if the handshake succeeded, so error() below is called only on a
        // failed result.
        ASSERT_FALSE(o.answer);
        EXPECT_EQ(o.answer.error().kind, c.kind) << o.answer.error().text;
        if (!c.text.empty()) {
            EXPECT_EQ(o.answer.error().text, c.text);
        }
    }
}

TEST(NetSessionHandshake, LongConnectDataFollowsInADataPacket) {
    std::string descriptor(300, 'x');
    // At 300 bytes the descriptor no longer travels inside the connect packet. The returned string
    // is then two packets back to back: the connect header alone, and a data packet with its own
    // header, data flags and the descriptor.
    std::string packet = encodeConnectPacket(descriptor, 8192, 0);
    ASSERT_EQ(packet.size(), wire::kConnectHeaderSize + wire::kHeaderSize + wire::kDataFlagsSize + descriptor.size());
    // The connect header still announces the full length, 01 2C for 300, even though the text
    // comes in the next packet.
    EXPECT_EQ(packet.substr(wire::kConnectOffsetDataLength, 2), u16(300));
    EXPECT_EQ(static_cast<uint8_t>(packet[wire::kConnectHeaderSize + wire::kOffsetType]),
              static_cast<uint8_t>(wire::PacketType::Data));
    EXPECT_EQ(packet.substr(packet.size() - descriptor.size()), descriptor);
    // Short connect data sits directly behind the connect header, without a second packet header
    // or data flags.
    std::string shortPacket = encodeConnectPacket("(D)", 8192, 0);
    EXPECT_EQ(shortPacket.size(), wire::kConnectHeaderSize + 3);
    EXPECT_EQ(shortPacket.substr(wire::kConnectHeaderSize), "(D)");
}

TEST(NetSessionData, EndOfFileAndInbandErrorsBreakTheConnection) {
    struct Case {
        const char* name;
        std::string bytes;
        int oraCode;
    };
    // The layout is the control type, a 32-bit value, the error number and the length of the text
    // that follows, here zero. The error number 3113 must come back as oraCode.
    std::string control = u16(wire::kControlTypeInbandNotification) + u32(22) + u32(3113) + u32(0);
    const Case cases[] = {
        {"end-of-file data flag", wire::encodeDataPacket("", false, wire::kDataFlagsEof), 0},
        {"in-band error notification", wire::encodePacket(wire::PacketType::Control, control, false), 3113},
        {"stream ends", "", 0},
    };
    // No handshake is run: a new session can receive straight away and expects 2-byte packet
    // lengths.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<MemoryStream>();
        stream->input = c.bytes;
        NetSession session(std::move(stream));
        auto data = session.receive();
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().kind, ErrorKind::BrokenConnection);
        EXPECT_EQ(data.error().oraCode, c.oraCode);
    }
}

// receive() handles a control packet by itself and goes on to the next packet, so the caller sees
// only the reply. What the control packet said stays on the session, to be asked for afterwards.
TEST(NetSessionData, ControlPacketsThatLetTheCallGoOn) {
    std::string message = "maintenance at 22:00";
    struct Case {
        const char* name;
        std::string control;
    };
    // The number after the 22 decides the effect: 12573 stores the text that follows, 20 bytes
    // here, and 12572 marks the shutdown as announced. The out-of-band reset has no further fields
    // and changes neither.
    const Case cases[] = {
        {"send message",
         u16(wire::kControlTypeInbandNotification) + u32(22) + u32(12573) +
             u32(static_cast<uint32_t>(message.size())) + message},
        {"session shutdown", u16(wire::kControlTypeInbandNotification) + u32(22) + u32(12572) + u32(0)},
        {"reset out-of-band", u16(wire::kControlTypeResetOob)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<MemoryStream>();
        stream->input = wire::encodePacket(wire::PacketType::Control, c.control, false) +
                        wire::encodeDataPacket("reply", false);
        NetSession session(std::move(stream));
        auto data = session.receive();
        ASSERT_TRUE(data) << data.error().text;
        EXPECT_EQ(*data, "reply");
        // The name is turned into a std::string because comparing two char pointers would compare
        // addresses. The other two rows must leave the message empty.
        EXPECT_EQ(session.inbandMessage(), std::string(c.name) == "send message" ? message : "");
        EXPECT_EQ(session.shutdownAnnounced(), std::string(c.name) == "session shutdown");
    }
}

TEST(NetSessionData, UnknownControlAndCompressedDataAreProtocolErrors) {
    struct Case {
        const char* name;
        std::string bytes;
        ErrorKind kind;
        const char* text;
    };
    // The length checks are tried from both sides: one message claims 500 bytes but has 3, and one
    // notification ends before its error number. The network error row is well formed and differs
    // from the in-band ones by carrying 1 instead of 22, which makes it a broken connection.
    const Case cases[] = {
        {"unknown control command", wire::encodePacket(wire::PacketType::Control, u16(3) + u32(0), false),
         ErrorKind::Protocol, "unknown control packet command 3"},
        {"message longer than the packet",
         wire::encodePacket(wire::PacketType::Control,
                      u16(wire::kControlTypeInbandNotification) + u32(22) + u32(12573) + u32(500) + "abc", false),
         ErrorKind::Protocol, "control packet message longer than the packet"},
        {"notification cut short", wire::encodePacket(wire::PacketType::Control, u16(wire::kControlTypeInbandNotification) + u32(22), false),
         ErrorKind::Protocol, "control packet too short"},
        {"network error notification",
         wire::encodePacket(wire::PacketType::Control, u16(wire::kControlTypeInbandNotification) + u32(1) + u32(12537) + u32(0), false),
         ErrorKind::BrokenConnection, "TNS-12537"},
        {"compressed data", wire::encodeDataPacket("x\x9c", false, 0x0400), ErrorKind::Protocol,
         "compressed data packet without agreed compression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<MemoryStream>();
        // The valid packet behind the bad one catches a session that skips what it cannot handle:
        // receive() would then return this text and the test would fail.
        stream->input = c.bytes + wire::encodeDataPacket("never read", false);
        NetSession session(std::move(stream));
        auto data = session.receive();
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().kind, c.kind);
        // Only a part of the text is compared, so wording around it may change without breaking
        // the test.
        EXPECT_NE(data.error().text.find(c.text), std::string::npos) << data.error().text;
    }
}

TEST(NetSessionData, LargeRequestsAreSplitBySdu) {
    auto stream = std::make_unique<MemoryStream>();
    MemoryStream* raw = stream.get();
    NetSession session(std::move(stream));  // default SDU 8192, 2-byte lengths
    std::string payload(20000, 'p');
    ASSERT_TRUE(session.send(payload));
    // The SDU limits the whole packet, so header and data flags come off the payload. With 8 and 2
    // bytes for them a chunk is 8182 bytes, and 20000 splits into 8182, 8182 and 3636.
    size_t chunk = 8192 - wire::kHeaderSize - wire::kDataFlagsSize;
    std::string expected = wire::encodeDataPacket(payload.substr(0, chunk), false) +
                           wire::encodeDataPacket(payload.substr(chunk, chunk), false) +
                           wire::encodeDataPacket(payload.substr(2 * chunk), false);
    // Exact equality also rules out padding of the last chunk and an empty packet after it.
    EXPECT_EQ(raw->written, expected);
}

}  // namespace
}  // namespace dw::net
