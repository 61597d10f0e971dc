// Network compression: a database with it switched on agrees to it in the
// accept packet when the client asks in its connect packet, then sends data
// packets above the threshold compressed (the first a zlib stream, later ones
// raw deflate that inflates on its own) and reads the client's compressed
// packets; a client that did not ask gets no compressed packet at all.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

// Ten rows of about 3000 bytes: replies over several packets.
std::string scenario(bool compression) {
    return std::string(R"({"database": {"networkCompression": )") + (compression ? "true" : "false") +
           R"(}, "users": [{"name": "scott", "password": "tiger"}],
      "listener": {"services": {"svc": "accept"}},
      "statements": {"SELECT T FROM WIDE": {"columns": [{"name": "T", "type": "VARCHAR2", "size": 4000}],
        "generate": {"count": 10, "columns": [{"kind": "text", "prefix": ")" +
           std::string(3000, 'w') + R"("}]}}}})";
}

constexpr uint16_t kAsksForZlib = 0x8800;  // on, zlib first: as the Node.js driver asks
constexpr size_t kAcceptCompressionOffset = 40 - wire::kHeaderSize;

struct Exchange {
    uint8_t acceptCompression = 0;
    std::string reply;          // the query's reply, all its packets' data
    int compressedPackets = 0;  // over the whole connection
};

// Connects (asking for `connectField`), logs in, runs the wide query
// (sending it compressed with `compressSends`) and reads its reply.
Exchange run(uint16_t port, uint16_t connectField, bool compressSends = false) {
    Exchange e;
    MiniClient client(port);
    client.setConnectCompression(connectField);
    wire::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    EXPECT_EQ(accept.type, wire::PacketType::Accept);
    if (accept.payload.size() > kAcceptCompressionOffset) {
        e.acceptCompression = static_cast<uint8_t>(accept.payload[kAcceptCompressionOffset]);
    }
    client.negotiate();
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    EXPECT_EQ(error, 0u);
    // A close-cursors piggyback naming 400 cursors (none open) takes the
    // request past the threshold.
    client.setCompressSends(compressSends);
    WriteBuffer close;
    close.writeU8(wire::kMsgPiggyback);
    close.writeU8(wire::kFuncCloseCursors);
    close.writeU8(3);
    close.writeU8(1);
    close.writeUB4(400);
    for (uint32_t i = 0; i < 400; ++i) close.writeUB4(1000 + i);
    client.execute("SELECT T FROM WIDE", wire::kExecParse | wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql,
                   0, close.data());
    while (client.replyWithin(500)) {
        Result<std::string> part = client.reply();
        EXPECT_TRUE(part) << part.error().text;
        if (!part) break;
        e.reply += *part;
    }
    e.compressedPackets = client.compressedReplies();
    return e;
}

TEST(NetworkCompression, AgreedForAClientThatAsksAndOnlyThen) {
    std::unique_ptr<TestServer> plain = startScenario(scenario(false));
    std::unique_ptr<TestServer> compressing = startScenario(scenario(true));
    ASSERT_TRUE(plain && compressing);
    const Exchange reference = run(plain->port(), kAsksForZlib);
    EXPECT_EQ(reference.acceptCompression, 0);  // switched off: the request is declined
    EXPECT_EQ(reference.compressedPackets, 0);
    ASSERT_GT(reference.reply.size(), 30000u);
    EXPECT_NE(reference.reply.find(std::string(3000, 'w') + "10"), std::string::npos);

    // The client that asked: the accept says zlib, the reply's packets come
    // compressed and hold the same bytes; the client's compressed request is read.
    for (bool compressSends : {false, true}) {
        SCOPED_TRACE(compressSends);
        const Exchange asked = run(compressing->port(), kAsksForZlib, compressSends);
        EXPECT_EQ(asked.acceptCompression, 0x88);
        EXPECT_GE(asked.compressedPackets, 4);
        EXPECT_EQ(asked.reply, reference.reply);
    }

    // Clients that did not ask, or asked for other schemes only (LZO, GZIP):
    // nothing compressed.
    for (uint16_t field : {uint16_t{0}, uint16_t{0x8400}, uint16_t{0x8C00}, uint16_t{0x0800}}) {
        SCOPED_TRACE(field);
        const Exchange declined = run(compressing->port(), field);
        EXPECT_EQ(declined.acceptCompression, 0);
        EXPECT_EQ(declined.compressedPackets, 0);
        EXPECT_EQ(declined.reply, reference.reply);
    }
}

// Compressed data that does not inflate ends the connection, and the server
// goes on serving others.
TEST(NetworkCompression, MalformedCompressedDataEndsTheConnectionOnly) {
    std::unique_ptr<TestServer> server = startScenario(scenario(true));
    ASSERT_TRUE(server);
    {
        MiniClient client(server->port());
        client.setConnectCompression(kAsksForZlib);
        client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        ASSERT_NO_FATAL_FAILURE(client.sendRawData(std::string(2000, '\x5A'), wire::kDataFlagsCompressed));
        EXPECT_FALSE(client.reply());
    }
    EXPECT_EQ(run(server->port(), kAsksForZlib).acceptCompression, 0x88);
}

}  // namespace
}  // namespace dw::testserver
