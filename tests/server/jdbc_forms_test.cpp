// The forms the JDBC thin driver reads, beside the thin drivers' ones. It
// sets no conversion-length flag, fetches LOB columns without defining them
// and, on its define call, names the rows to fetch in al8i4[1] only.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

constexpr const char* kJdbcFormScenario = R"({
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT V FROM WIDE": {"columns": [{"name": "V", "type": "VARCHAR2", "size": 1000}], "rows": [["${WIDE}"]]},
    "SELECT C FROM LOBS": {"columns": [{"name": "C", "type": "CLOB"}], "rows": [["abcd"]]},
    "SELECT N FROM PIGGY": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]],
                            "faults": {"serverPiggybacks": true}}
  }
})";

std::unique_ptr<MiniClient> loggedIn(TestServer& server, uint8_t encoding, bool ttc32k = false) {
    auto client = std::make_unique<MiniClient>(server.port());
    client->connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    client->negotiate(wire::kCharsetUtf8, encoding, ttc32k);
    uint32_t error = 0;
    client->login("scott", "tiger", error);
    EXPECT_EQ(error, 0u);
    return client;
}

TEST(JdbcFormTest, LongValuesGoInChunksWithTheLengthFormTheClientReads) {
    const std::string wide(300, 'w');
    std::string json = kJdbcFormScenario;
    json.replace(json.find("${WIDE}"), 7, wide);
    auto server = startScenario(json);
    ASSERT_TRUE(server);
    struct Case {
        uint8_t encoding;
        std::string value;  // the value's bytes on the wire
    };
    const Case cases[] = {
        // Thin drivers: UB4 chunk lengths (300 = 02 01 2C), then a UB4 zero.
        {wire::kEncodingMultiByte | wire::kEncodingConvLength, "\xFE\x02\x01\x2C" + wide + std::string(1, '\0')},
        // JDBC: one length byte per chunk of at most 252 bytes, then a zero byte.
        {wire::kEncodingMultiByte,
         "\xFE\xFC" + wide.substr(0, 252) + "\x30" + wide.substr(252) + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.encoding));
        auto client = loggedIn(*server, c.encoding);
        client->execute("SELECT V FROM WIDE");
        Result<std::string> payload = client->reply();
        ASSERT_TRUE(payload);
        EXPECT_NE(payload->find(static_cast<char>(wire::kMsgRowData) + c.value), std::string::npos);
    }
    server->stop();
}

TEST(JdbcFormTest, LobLengthAndChunkSizeOnlyForADefinedColumn) {
    auto server = startScenario(kJdbcFormScenario);
    ASSERT_TRUE(server);
    auto client = loggedIn(*server, wire::kEncodingMultiByte);
    // The first execute answers with the describe information only.
    client->execute("SELECT C FROM LOBS");
    ASSERT_TRUE(client->reply());
    const std::string row = std::string(1, static_cast<char>(wire::kMsgRowData));
    // A fetch without defines (the JDBC driver): the locator follows its size.
    WriteBuffer fetch;
    fetch.writeU8(wire::kMsgFunction);
    fetch.writeU8(wire::kFuncFetch);
    fetch.writeU8(3);
    fetch.writeUB4(1);
    fetch.writeUB4(10);
    client->send(fetch);
    Result<std::string> bare = client->reply();
    ASSERT_TRUE(bare);
    EXPECT_NE(bare->find(row + "\x01\x28\x28"), std::string::npos);
    // Defined with LOB prefetch, rows named in al8i4[1] only: length 4 and
    // the chunk size come first.
    client->execute("", wire::kExecDefine | wire::kExecFetch | wire::kExecNotPlsql, 1, {},
                    {{static_cast<uint8_t>(oracle_type::kClob), wire::kLobPrefetchFlag}}, true);
    Result<std::string> prefetched = client->reply();
    ASSERT_TRUE(prefetched);
    EXPECT_NE(prefetched->find(row + "\x01\x28\x01\x04\x02\x1F\xC4\x28"), std::string::npos);
    // Defined without the flag (the JDBC driver when the query holds a
    // VECTOR): length and chunk size, no character set (0), then the
    // locator in a block of 42 bytes led by its length 00 28.
    auto plain = loggedIn(*server, wire::kEncodingMultiByte);
    plain->execute("SELECT C FROM LOBS");
    ASSERT_TRUE(plain->reply());
    plain->execute("", wire::kExecDefine | wire::kExecFetch | wire::kExecNotPlsql, 1, {},
                   {{static_cast<uint8_t>(oracle_type::kClob), 0}}, true);
    Result<std::string> defined = plain->reply();
    ASSERT_TRUE(defined);
    size_t at = defined->find(row + std::string("\x01\x28\x01\x04\x02\x1F\xC4\x00\x2A\x00\x28", 12));
    ASSERT_NE(at, std::string::npos);
    Result<std::string> read = readLob(*plain, defined->substr(at + 12, 40), 100);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->substr(0, 6), std::string(1, static_cast<char>(wire::kMsgLobData)) + "\x04" "abcd");
    server->stop();
}

TEST(JdbcFormTest, LobPiecesInOneByteChunksForAClientOfOneByteTypeCodes) {
    // The JDBC driver's classic login (1-byte type codes) reads one-byte chunk
    // lengths in LOB pieces, though it offers 32K chunks as this client does.
    const std::string wide(300, 'w');
    std::string json = kJdbcFormScenario;
    json.replace(json.find("abcd"), 4, wide);
    auto server = startScenario(json);
    ASSERT_TRUE(server);
    auto client = loggedIn(*server, wire::kEncodingMultiByte, true);
    client->execute("SELECT C FROM LOBS");
    ASSERT_TRUE(client->reply());
    client->execute("", wire::kExecDefine | wire::kExecFetch | wire::kExecNotPlsql, 1, {},
                    {{static_cast<uint8_t>(oracle_type::kClob), wire::kLobPrefetchFlag}}, true);
    Result<std::string> rows = client->reply();
    ASSERT_TRUE(rows);
    const std::string head = std::string(1, static_cast<char>(wire::kMsgRowData)) + "\x01\x28\x02\x01\x2C\x02\x1F\xC4\x28";
    size_t at = rows->find(head);
    ASSERT_NE(at, std::string::npos);
    Result<std::string> read = readLob(*client, rows->substr(at + head.size(), 40), 1000);
    ASSERT_TRUE(read);
    const std::string piece = std::string(1, static_cast<char>(wire::kMsgLobData)) + "\xFE\xFC" + wide.substr(0, 252) +
                              "\x30" + wide.substr(252) + std::string(1, '\0');
    EXPECT_EQ(read->substr(0, piece.size()), piece);
    server->stop();
}

TEST(JdbcFormTest, ServerPiggybacksLeaveOutTheKindsWithoutContentsForTheJdbcDriver) {
    auto server = startScenario(kJdbcFormScenario);
    ASSERT_TRUE(server);
    const std::string piggyback(1, static_cast<char>(wire::kMsgServerSidePiggyback));
    for (bool jdbc : {false, true}) {
        SCOPED_TRACE(jdbc);
        auto client = loggedIn(*server, jdbc ? wire::kEncodingMultiByte
                                             : wire::kEncodingMultiByte | wire::kEncodingConvLength);
        client->execute("SELECT N FROM PIGGY");
        Result<std::string> payload = client->reply();
        ASSERT_TRUE(payload);
        // Query cache invalidation (1) first for the thin drivers, the OS
        // process id (2) first for JDBC; the trace event (3) likewise.
        EXPECT_EQ(payload->substr(0, 2), piggyback + (jdbc ? '\x02' : '\x01'));
        EXPECT_EQ(payload->find(piggyback + '\x03') != std::string::npos, !jdbc);
        // The thin drivers' form carries contents: the session state sync's
        // first entry (the current schema: key length, the key with its
        // length byte, no value, keyword 168), the session state returned
        // with its entry and the "session changed" flag, a replay context.
        const std::string schemaEntry("\x01\x05\x05SCOTT\x00\x01\xA8", 10);
        const std::string stateEntry = std::string("\x01\x0D\x0DSESSION_STATE\x01\x06\x06STABLE\x00\x01\x04", 28);
        const std::string replay("\x01\x0E\x0Ereplay-context", 17);
        for (const std::string& part : {schemaEntry, stateEntry, replay}) {
            EXPECT_EQ(payload->find(part) != std::string::npos, !jdbc) << ::testing::PrintToString(part);
        }
    }
    server->stop();
}

TEST(JdbcFormTest, ABreakIsAnsweredWithABreakThenResetAfterTheClientsReset) {
    auto server = startScenario(kJdbcFormScenario);
    ASSERT_TRUE(server);
    for (uint8_t value : {wire::kMarkerBreak, wire::kMarkerInterrupt}) {
        SCOPED_TRACE(static_cast<int>(value));
        auto client = loggedIn(*server, wire::kEncodingMultiByte);
        // A break that crosses a finished call: the server breaks in turn
        // and waits for the client's reset, dropping a request sent before it.
        client->sendMarker(value);
        Result<wire::Packet> answer = client->readPacket();
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->type, wire::PacketType::Marker);
        EXPECT_EQ(wire::readMarker(*answer)->value, wire::kMarkerBreak);
        client->execute("SELECT C FROM LOBS");
        EXPECT_FALSE(client->replyWithin(200));
        client->sendMarker(wire::kMarkerReset);
        Result<wire::Packet> reset = client->readPacket();
        ASSERT_TRUE(reset);
        ASSERT_EQ(reset->type, wire::PacketType::Marker);
        EXPECT_EQ(wire::readMarker(*reset)->value, wire::kMarkerReset);
        Result<std::string> error = client->reply();
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("ORA-01013"), std::string::npos);
        // The session goes on.
        client->execute("SELECT C FROM LOBS");
        Result<std::string> next = client->reply();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->find("ORA-01013"), std::string::npos);
    }
    server->stop();
}

TEST(JdbcFormTest, ARefusalCarriesTheListenersErrorStack) {
    auto server = startScenario(R"({"listener": {"services": {"svc": "accept"}}})");
    ASSERT_TRUE(server);
    MiniClient client(server->port());
    wire::Packet refused = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=gone)))");
    ASSERT_EQ(refused.type, wire::PacketType::Refuse);
    EXPECT_NE(refused.payload.find("(ERR=12514)(ERROR_STACK=(ERROR=(CODE=12514)(EMFI=4))))"), std::string::npos);
    server->stop();
}

// Rows that repeat columns of the row before, as a real server sends them: a
// bit vector message (21: number of columns sent, then one bit a column, set
// for those sent) before a row that leaves columns out; across fetch calls
// the row before is the last one of the batch before. And a logical UROWID
// (an index-organized table's row): type byte 2, then the Base64-decoded bytes.
TEST(RowFormTest, RepeatedColumnsGoAsABitVectorAndLogicalUrowIdsKeepTheirBytes) {
    auto server = startScenario(R"({
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT A, B FROM REPEATS": {"columns": [{"name": "A", "type": "VARCHAR2"}, {"name": "B", "type": "NUMBER"}],
                                 "rows": [["x", "1"], ["x", "2"], ["x", "2"], ["y", "2"], ["y", "2"]],
                                 "bitVector": true},
    "SELECT R FROM IOT": {"columns": [{"name": "R", "type": "UROWID"}], "rows": [["*AgECAw"], ["*AQIDBAU"]]}
  }
})");
    ASSERT_TRUE(server);
    auto client = loggedIn(*server, wire::kEncodingMultiByte | wire::kEncodingConvLength);
    const std::string row(1, static_cast<char>(wire::kMsgRowData));
    const std::string bits(1, static_cast<char>(wire::kMsgBitVector));
    client->execute("SELECT A, B FROM REPEATS");
    Result<std::string> first = client->reply();
    ASSERT_TRUE(first);
    const std::string rows = row + "\x01x\x02\xC1\x02" +               // both columns
                             bits + "\x01\x01\x02" + row + "\x02\xC1\x03" +  // B only
                             bits + std::string("\x00\x00", 2) + row +     // nothing
                             bits + "\x01\x01\x01" + row + "\x01y";          // A only
    EXPECT_NE(first->find(rows), std::string::npos);
    // A new execution starts over: its first row goes whole again.
    client->execute("", wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql, 1);
    Result<std::string> again = client->reply();
    ASSERT_TRUE(again);
    EXPECT_NE(again->find(rows), std::string::npos);

    client->execute("SELECT R FROM IOT");
    Result<std::string> iot = client->reply();
    ASSERT_TRUE(iot);
    EXPECT_NE(iot->find(row + std::string("\x01\x05\x05\x02\x02\x01\x02\x03", 8)), std::string::npos);
    EXPECT_NE(iot->find(row + std::string("\x01\x06\x06\x02\x01\x02\x03\x04\x05", 9)), std::string::npos);
    server->stop();
}

}  // namespace
}  // namespace dw::testserver
