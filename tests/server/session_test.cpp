// The session room: query replies (query identifier, region-form zones,
// XMLType), dropped query calls, and what real servers do that the drivers
// can tell (the fidelity cases).
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

TEST_F(ProtocolTest, QueryReplyCarriesQueryIdAndRegionZone) {
    auto client = loggedIn();
    client->execute("SELECT TS FROM ZONES");
    Result<std::string> payload = client->reply();
    ASSERT_TRUE(payload);
    ReadBuffer in(*payload);
    std::optional<std::string> value;
    uint64_t queryId = 0;
    uint32_t endError = 1;
    while (!in.failed() && !in.atPacketEnd()) {
        uint8_t type = in.readU8();
        if (type == wire::kMsgDescribeInfo) {
            in.readU8();
            in.readUB4();
            ASSERT_EQ(in.readUB4(), 1u);  // one column
            in.readU8();
            EXPECT_EQ(in.readU8(), oracle_type::kTimestampTz);
            in.readU8();
            in.readU8();
            in.readU8();
            for (int i = 0; i < 2; ++i) in.readUB4();
            in.readUB8();
            in.readUB4();
            in.readUB2();
            in.readUB2();
            in.readU8();
            in.readUB4();
            in.readUB4();  // oaccolid
            in.readU8();
            in.readU8();
            EXPECT_EQ(in.readStringWithUB4Length(), "TS");
            in.readUB4();
            in.readUB4();
            in.readUB2();
            in.readUB4();
            for (int i = 0; i < 6; ++i) in.readUB4();
        } else if (type == wire::kMsgRowHeader) {
            in.readU8();
            in.readUB2();
            in.readUB4();
            in.readUB4();
            in.readUB2();
            in.readUB4();
            in.readUB4();
        } else if (type == wire::kMsgRowData) {
            value = in.readBytesWithLength();
        } else if (type == wire::kMsgParameter) {
            uint16_t count = in.readUB2();
            std::vector<uint32_t> al8o4;
            for (uint16_t i = 0; i < count; ++i) al8o4.push_back(in.readUB4());
            ASSERT_GE(al8o4.size(), 10u);
            queryId = (uint64_t{al8o4[9]} << 32) | al8o4[8];
            in.readUB2();
            in.readUB2();
            in.readUB2();
        } else if (type == wire::kMsgError) {
            endError = MiniClient::readError(in).first;
        } else {
            FAIL() << "unexpected message " << int(type);
        }
    }
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(endError, 1403u);  // all rows sent
    EXPECT_EQ(queryId, 4294967298u);
    // 05:07:09 UTC; region 353 = (0x85 & 0x7F) << 6 | 0x84 >> 2.
    const char expected[] = {120, 124, 3, 15, 6, 8, 10, 0, 0, 0, 0, '\x85', '\x84'};
    EXPECT_EQ(value, std::string(expected, sizeof expected));
}

TEST_F(ProtocolTest, XmlTypeIsAnObjectHoldingTheText) {
    auto client = loggedIn();
    client->execute("SELECT X FROM XML");
    Result<std::string> payload = client->reply();
    ASSERT_TRUE(payload);
    // Described as SYS.XMLTYPE (type names with their UB4 and byte lengths).
    EXPECT_NE(payload->find(std::string("\x01\x03\x03SYS\x01\x07\x07XMLTYPE", 16)), std::string::npos);
    // Row data: no type id, object id or snapshot, version 0, image of 16 bytes,
    // top-level flag, then the image: 8.1 image without prefix, version 1, long
    // length 16, a skipped byte, XML flags 4 (text), the text.
    const char row[] = "\x07\x00\x00\x00\x00\x01\x10\x01\x01"
                       "\x10\x84\x01\xFE\x00\x00\x00\x10\x00\x00\x00\x00\x04<a/>";
    EXPECT_NE(payload->find(std::string(row, sizeof row - 1)), std::string::npos);
}

TEST_F(ProtocolTest, FirstConnectionsLoseTheirQueryCall) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        auto client = loggedIn();
        client->execute("SELECT N FROM FLAKY");
        Result<std::string> payload = client->reply();
        EXPECT_EQ(payload.ok(), attempt == 3);
    }
}

const char* kFidelityScenario = R"json({
  "database": {"version": "19.3.0.0.0", "dbTimeZone": "+05:00", "ncharset": "UTF8", "checkDataTypes": true},
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT N FROM MANY": {"columns": [{"name": "N", "type": "NUMBER"}],
                           "generate": {"count": 30, "columns": [{"kind": "sequence"}]}},
    "SELECT D FROM DATES": {"columns": [{"name": "D", "type": "DATE"}], "rows": [["2024-03-15"]]},
    "SELECT NC FROM NCLOBS": {"columns": [{"name": "NC", "type": "NCLOB"}], "rows": [["x"], ["abc"], ["ü中"]]}
  }
})json";

class FidelityTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = startScenario(kFidelityScenario);
        ASSERT_TRUE(server_);
        client_ = std::make_unique<MiniClient>(server_->port());
        client_->connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        // The client lists NUMBER, VARCHAR2 and the LOB types, not DATE.
        std::string caps(wire::kCcapCount, '\0');
        caps[wire::kCcapFieldVersion] = static_cast<char>(kClientFieldVersion);
        caps[wire::kCcapUb2Dty] = 1;
        WriteBuffer list;
        for (uint16_t type : {oracle_type::kNumber, oracle_type::kVarchar, oracle_type::kClob}) {
            list.writeU16BE(type);
            list.writeU16BE(type);
            list.writeU16BE(1);
            list.writeU16BE(0);
        }
        list.writeU16BE(0);
        dataTypesReply(*client_, caps, std::string(wire::kRcapCount, '\0'), "", list.data());
        uint32_t error = 0;
        client_->login("scott", "tiger", error);
        ASSERT_EQ(error, 0u);
    }
    void TearDown() override {
        client_.reset();
        if (server_) server_->stop();
    }

    // The messages of the next reply: type bytes in order, and the error number at its end.
    std::pair<std::string, uint32_t> replyShape() {
        Result<std::string> payload = client_->reply();
        EXPECT_TRUE(payload);
        if (!payload) return {};
        std::string types;
        types.push_back((*payload)[0]);
        // An error alone starts the reply; after rows it is the last message
        // (the search from the end can stop in its trailing fields otherwise).
        size_t errorAt = (*payload)[0] == static_cast<char>(wire::kMsgError)
                             ? 0
                             : payload->rfind(static_cast<char>(wire::kMsgError));
        uint32_t error = 0;
        if (errorAt != std::string::npos) {
            ReadBuffer in(payload->substr(errorAt + 1));
            error = MiniClient::readError(in).first;
        }
        return {types, error};
    }

    std::unique_ptr<TestServer> server_;
    std::unique_ptr<MiniClient> client_;
};

TEST_F(FidelityTest, ServerAnswersTheDatabaseZoneQuery) {
    client_->execute("SELECT DBTIMEZONE FROM DUAL");
    Result<std::string> payload = client_->reply();
    ASSERT_TRUE(payload);
    EXPECT_NE(payload->find("\x01\x0A\x0A" "DBTIMEZONE"), std::string::npos);
    EXPECT_NE(payload->find("\x07\x06+05:00"), std::string::npos);
}

TEST_F(FidelityTest, ColumnTypeTheClientDidNotListFailsTheQuery) {
    client_->execute("SELECT D FROM DATES");
    auto [types, error] = replyShape();
    EXPECT_EQ(types[0], static_cast<char>(wire::kMsgError));
    EXPECT_EQ(error, 3115u);
    client_->execute("SELECT N FROM MANY");
    EXPECT_EQ(replyShape().first[0], static_cast<char>(wire::kMsgDescribeInfo));
}

TEST_F(FidelityTest, DefineCallGetsRowsWithoutDescribeInformation) {
    client_->execute("SELECT N FROM MANY");
    EXPECT_EQ(replyShape().first[0], static_cast<char>(wire::kMsgDescribeInfo));
    client_->execute("", wire::kExecDefine | wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql, 1);
    EXPECT_EQ(replyShape().first[0], static_cast<char>(wire::kMsgRowHeader));
}

TEST_F(FidelityTest, CancelledCursorStaysOpenWithoutRowsAndClosedCursorIsGone) {
    auto piggyback = [](uint8_t function) {
        WriteBuffer out;
        out.writeU8(wire::kMsgPiggyback);
        out.writeU8(function);
        out.writeU8(3);
        out.writeU8(1);   // pointer
        out.writeUB4(1);  // one cursor
        out.writeUB4(1);  // cursor 1
        return out.data();
    };
    client_->execute("SELECT N FROM MANY");  // cursor 1, rows 1 to 10 sent
    EXPECT_EQ(replyShape().second, 0u);
    // Re-execute without parse after the cancel: the rows start again.
    client_->execute("", wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql, 1, piggyback(120));
    EXPECT_EQ(replyShape().second, 0u);
    // A fetch after a cancel finds no rows left.
    WriteBuffer fetch;
    fetch.writeBytes(piggyback(120));
    fetch.writeU8(wire::kMsgFunction);
    fetch.writeU8(wire::kFuncFetch);
    fetch.writeU8(4);
    fetch.writeUB4(1);
    fetch.writeUB4(10);
    client_->send(fetch);
    auto [types, error] = replyShape();
    EXPECT_EQ(types[0], static_cast<char>(wire::kMsgError));
    EXPECT_EQ(error, 1403u);
    // After a close the cursor is unknown.
    client_->execute("", wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql, 1, piggyback(105));
    EXPECT_EQ(replyShape().second, 1001u);
}

// The vendor's newer drivers send an end user's security context as a
// piggyback in front of the next call; the server takes it and answers the call.
TEST_F(FidelityTest, EndUserSecurityContextPiggybackGoesBeforeTheCall) {
    WriteBuffer context;
    context.writeU8(wire::kMsgPiggyback);
    context.writeU8(wire::kFuncEndUserSecurityContext);
    context.writeU8(3);
    context.writeUB4(1);  // attach
    context.writeU8(1);   // pointer
    context.writeUB4(1);  // one pair
    context.writeUB4(0);  // its flags
    const std::string key = "ORCL_XS_AUTHZ_CONTEXT", value = "opaque context bytes";
    context.writeUB4(static_cast<uint32_t>(key.size()));
    context.writeBytesWithLength(key);
    context.writeUB4(0);  // no text value
    context.writeUB4(static_cast<uint32_t>(value.size()));
    context.writeBytesWithLength(value);
    client_->execute("SELECT N FROM MANY", wire::kExecParse | wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql,
                     0, context.data());
    auto [types, error] = replyShape();
    EXPECT_EQ(types[0], static_cast<char>(wire::kMsgDescribeInfo));
    EXPECT_EQ(error, 0u);
}

TEST_F(FidelityTest, NclobCountsAndReadsUtf16UnitsWithAUtf8NationalCharacterSet) {
    client_->execute("SELECT NC FROM NCLOBS");
    ASSERT_TRUE(client_->reply());  // describe information: LOB rows follow the next call
    client_->execute("", wire::kExecDefine | wire::kExecFetch | wire::kExecNotPlsql, 1, {},
                     {{static_cast<uint8_t>(oracle_type::kClob), wire::kLobPrefetchFlag}});
    Result<std::string> payload = client_->reply();
    ASSERT_TRUE(payload);
    // Each value: locator length 40, the length in UTF-16 units, the chunk
    // size, then the locator, flagged as holding UTF-16.
    std::vector<std::string> locators;
    const std::pair<uint8_t, std::string> values[] = {{1, "x"}, {3, "abc"}, {2, "ü中"}};
    size_t from = 0;
    for (const auto& [units, text] : values) {
        SCOPED_TRACE(text);
        std::string head = std::string("\x01\x28\x01", 3) + static_cast<char>(units) + "\x02\x1F\xC4\x28";
        size_t at = payload->find(head, from);
        ASSERT_NE(at, std::string::npos);
        std::string locator = payload->substr(at + head.size(), 40);
        EXPECT_EQ(static_cast<uint8_t>(locator[wire::kLobLocOffsetFlag3]) & wire::kLobLocFlagsVarLengthCharset,
                  wire::kLobLocFlagsVarLengthCharset);
        locators.push_back(locator);
        from = at + head.size();
    }
    // Reading the whole of each gives all its UTF-16 code units.
    const std::string expected[] = {std::string("\0x", 2), std::string("\0a\0b\0c", 6),
                                    std::string("\0\xFC\x4E\x2D", 4)};
    for (size_t i = 0; i < locators.size(); ++i) {
        Result<std::string> read = readLob(*client_, locators[i], 100);
        ASSERT_TRUE(read);
        ReadBuffer in(*read);
        ASSERT_EQ(in.readU8(), wire::kMsgLobData);
        EXPECT_EQ(in.readBytesWithLength(), expected[i]);
    }
}

}  // namespace
}  // namespace dw::testserver
