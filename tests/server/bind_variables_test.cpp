// Bind variables as the vendor drivers send them: the metadata in the execute
// call, the rows of values after it (long values last), temporary LOBs
// created and written before, and the server's echo of `SELECT :binds FROM
// DUAL`, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/types/column_description.h"
#include "database/wire/ttc_constants.h"
#include "test-server/bind_echo.h"
#include "test-server/bind_values.h"
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

constexpr uint8_t kUseIndicators = 0x01;
constexpr uint32_t kLobOpCreateTemp = 0x0110;
constexpr uint32_t kLobOpWrite = 0x0040;

struct Bind {
    uint8_t type;
    uint32_t maxSize;
    uint8_t charsetForm = 0;
    uint8_t flags = kUseIndicators;
    uint32_t maxElements = 0;
    uint64_t continuation = 0;
};

void writeBindMetadata(WriteBuffer& out, const Bind& b) {
    out.writeU8(b.type);
    out.writeU8(b.flags);
    out.writeU8(0);  // precision
    out.writeU8(0);  // scale
    out.writeUB4(b.maxSize);
    out.writeUB4(b.maxElements);
    out.writeUB8(b.continuation);
    out.writeUB4(0);  // OID
    out.writeUB2(0);  // version
    out.writeUB2(b.charsetForm ? wire::kCharsetUtf8 : 0);
    out.writeU8(b.charsetForm);
    out.writeUB4(0);  // LOB prefetch length
    out.writeUB4(0);  // column id
}

// An execute call as the thin drivers write it at field version 19.1: parse
// (with the SQL) when `cursorId` is 0, the bind metadata, then one row-data
// message for each of `rows` (already encoded values).
void executeWithBinds(MiniClient& client, const std::string& sql, const std::vector<Bind>& binds,
                      const std::vector<std::string>& rows, uint32_t cursorId = 0, bool query = true,
                      uint32_t extraOptions = 0, uint32_t dmlOptions = 0) {
    MiniClient::ExecuteCall call;
    if (cursorId == 0) call.sql = sql;
    call.options = wire::kExecExecute | wire::kExecNotPlsql | (binds.empty() ? 0 : wire::kExecBind) |
                   (query ? wire::kExecFetch : 0) | (cursorId == 0 ? wire::kExecParse : 0) | extraOptions;
    call.cursorId = cursorId;
    call.rowsToFetch = query ? 10 : 0;
    call.binds = static_cast<uint32_t>(binds.size());
    call.al8i4[0] = cursorId == 0 ? 1 : 0;
    call.al8i4[1] = query ? 0 : static_cast<uint32_t>(rows.size());
    call.al8i4[7] = query;
    call.al8i4[9] = dmlOptions;
    WriteBuffer out;
    client.writeExecute(out, call);
    for (const Bind& b : binds) writeBindMetadata(out, b);
    for (const std::string& row : rows) {
        out.writeU8(wire::kMsgRowData);
        out.writeBytes(row);
    }
    client.send(out);
}

// A re-execution of cursor `cursorId` with fetch, then the rows of values.
void reexecuteWithValues(MiniClient& client, uint32_t cursorId, const std::string& row) {
    WriteBuffer out;
    out.writeU8(wire::kMsgFunction);
    out.writeU8(wire::kFuncReexecuteAndFetch);
    out.writeU8(3);
    out.writeUB4(cursorId);
    out.writeUB4(10);
    out.writeUB4(wire::kExecExecute);
    out.writeUB4(0);
    out.writeU8(wire::kMsgRowData);
    out.writeBytes(row);
    client.send(out);
}

// A LOB call of `operation` on `locator` as the thin drivers write it; the
// create call names the type (destination offset) and the character set
// form (source offset), a write carries `data`.
void lobCall(MiniClient& client, uint32_t operation, const std::string& locator, uint64_t sourceOffset,
             uint64_t destinationOffset, const std::string& data = {}) {
    WriteBuffer out;
    out.writeU8(wire::kMsgFunction);
    out.writeU8(wire::kFuncLobOp);
    out.writeU8(4);
    out.writeU8(1);
    out.writeUB4(static_cast<uint32_t>(locator.size()));
    out.writeU8(0);
    out.writeUB4(operation == kLobOpCreateTemp ? 10 : 0);  // duration: session
    out.writeUB4(0);
    out.writeUB4(0);
    out.writeU8(operation == kLobOpCreateTemp ? 1 : 0);    // pointer (character set)
    out.writeU8(0);
    out.writeU8(operation == kLobOpCreateTemp ? 1 : 0);    // pointer (null LOB)
    out.writeUB4(operation);
    out.writeU8(0);
    out.writeU8(0);
    out.writeUB8(sourceOffset);
    out.writeUB8(destinationOffset);
    out.writeU8(0);  // no amount
    for (int k = 0; k < 3; ++k) out.writeU16BE(0);
    out.writeBytes(locator);
    if (operation == kLobOpCreateTemp) out.writeUB4(wire::kCharsetUtf8);
    if (operation == kLobOpWrite) {
        out.writeU8(wire::kMsgLobData);
        out.writeBytesWithLength(data);
    }
    client.send(out);
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// ---------------------------------------------------------------------------
// Reading rows of values

TEST(BindValues, ReadsEachFormAndPutsLongValuesLast) {
    // VARCHAR, a long VARCHAR (its value comes last), NUMBER, a null BOOLEAN
    // (escape form), a CLOB locator, a JSON value (locator, then the image)
    // and a PL/SQL-style array of two numbers.
    std::vector<BindMetadata> binds(7);
    binds[0] = {oracle_type::kVarchar, kUseIndicators, 10, 0, 0, wire::kCharsetUtf8, 1};
    binds[1] = {oracle_type::kVarchar, kUseIndicators, 40000, 0, 0, wire::kCharsetUtf8, 1};
    binds[2] = {oracle_type::kNumber, kUseIndicators, 22, 0, 0, 0, 0};
    binds[3] = {oracle_type::kBoolean, kUseIndicators, 4, 0, 0, 0, 0};
    binds[4] = {oracle_type::kClob, kUseIndicators, 4000, 0, wire::kLobPrefetchFlag, wire::kCharsetUtf8, 1};
    binds[5] = {oracle_type::kJson, kUseIndicators, 32000, 0, wire::kLobPrefetchFlag, 0, 0};
    binds[6] = {oracle_type::kNumber, kUseIndicators | kBindFlagArray, 22, 5, 0, 0, 0};
    const std::string longText(40000, 'x');
    const std::string locator(40, '\x11');
    WriteBuffer row;
    row.writeBytesWithLength("abc");
    row.writeBytesWithLength(bytes({0xC1, 0x2B}));
    row.writeBytes(bytes({0xFD, 0x01}));
    row.writeUB4(40);
    row.writeBytesWithLength(locator);
    row.writeUB4(40);
    row.writeBytesWithLength(std::string(40, '\x22'));
    row.writeBytesWithLength("oson");
    row.writeUB4(2);
    row.writeBytesWithLength(bytes({0xC1, 0x02}));
    row.writeU8(0);
    row.writeBytesWithLength(longText);
    ReadBuffer in(row.data());
    BindLayout layout;
    Result<std::vector<BindValue>> values = readBindRow(in, binds, layout);
    ASSERT_TRUE(values) << values.error().text;
    EXPECT_TRUE(in.atPacketEnd());
    EXPECT_EQ((*values)[0].bytes, "abc");
    EXPECT_EQ((*values)[1].bytes, longText);
    EXPECT_EQ((*values)[2].bytes, bytes({0xC1, 0x2B}));
    EXPECT_TRUE((*values)[3].null);
    EXPECT_EQ((*values)[4].bytes, locator);
    EXPECT_EQ((*values)[5].bytes, "oson");
    ASSERT_EQ((*values)[6].elements.size(), 2u);
    EXPECT_EQ((*values)[6].elements[0].bytes, bytes({0xC1, 0x02}));
    EXPECT_TRUE((*values)[6].elements[1].null);

    // In PL/SQL the long value keeps its place: the same bytes misread.
    layout.plsql = true;
    ReadBuffer again(row.data());
    Result<std::vector<BindValue>> misread = readBindRow(again, binds, layout);
    EXPECT_TRUE(!misread || (*misread)[1].bytes != longText);
}

TEST(BindValues, WhatIsLongDependsOnTheDatabase) {
    const BindMetadata text{oracle_type::kVarchar, kUseIndicators, 9000, 0, 0, wire::kCharsetUtf8, 1};
    const BindMetadata raw{oracle_type::kRaw, kUseIndicators, 9000, 0, 0, 0, 0};
    auto layout = [](uint32_t maxStringSize, int charset) {
        return BindLayout{.maxStringSize = maxStringSize, .databaseCharset = static_cast<uint16_t>(charset)};
    };
    // AL32UTF8 takes up to 4 bytes a character: 9000 characters may not fit 32767 bytes.
    EXPECT_TRUE(isLongBind(text, layout(32767, kCharsetIdAl32Utf8)));
    EXPECT_FALSE(isLongBind(raw, layout(32767, kCharsetIdAl32Utf8)));
    EXPECT_FALSE(isLongBind(text, layout(32767, 31)));  // WE8ISO8859P1: a byte a character
    EXPECT_TRUE(isLongBind(raw, layout(4000, kCharsetIdAl32Utf8)));
}

TEST(BindValues, MalformedRowsFail) {
    struct Case {
        const char* what;
        BindMetadata bind;
        std::string row;
    };
    const Case cases[] = {
        {"a type no driver binds", {0x99, kUseIndicators, 10, 0, 0, 0, 0}, bytes({0x01, 0x41})},
        {"an array longer than declared", {oracle_type::kNumber, kUseIndicators | kBindFlagArray, 22, 2, 0, 0, 0},
         bytes({0x01, 0x03, 0x00, 0x00, 0x00})},
        {"a value cut short", {oracle_type::kVarchar, kUseIndicators, 10, 0, 0, 0, 1}, bytes({0x05, 0x41})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadBuffer in(c.row);
        Result<std::vector<BindValue>> values = readBindRow(in, {c.bind}, BindLayout{});
        EXPECT_FALSE(values);
    }
}

TEST(BindEcho, RecognisesSelectListsOfBindsOnly) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(bindEchoColumns("SELECT :1, :2 FROM DUAL"), (Names{":1", ":2"}));
    EXPECT_EQ(bindEchoColumns("  select :name,:\"Quoted x\"  from dual "), (Names{":NAME", ":Quoted x"}));
    for (const char* other : {"SELECT :1 FROM EMP", "SELECT 1, :2 FROM DUAL", "SELECT : FROM DUAL",
                              "SELECT :1 FROM DUAL WHERE 1 = 1", "SELECT :1 :2 FROM DUAL", "SELECTED :1 FROM DUAL"}) {
        EXPECT_FALSE(bindEchoColumns(other)) << other;
    }
}

// ---------------------------------------------------------------------------
// The session

TEST_F(ProtocolTest, EchoesBoundValuesAndReexecutesWithNewOnes) {
    auto client = loggedIn();
    const std::vector<Bind> binds = {
        {oracle_type::kVarchar, 24, 1}, {oracle_type::kNumber, 22}, {oracle_type::kRaw, 10}};
    WriteBuffer row;
    row.writeBytesWithLength("héllo");
    row.writeBytesWithLength(bytes({0xC1, 0x2B}));  // 42
    row.writeU8(0);                                // null
    executeWithBinds(*client, "SELECT :1, :txt, :3 FROM DUAL", binds, {row.data()});
    Result<std::string> first = client->reply();
    ASSERT_TRUE(first);
    // Described as the binds were bound, named after their placeholders.
    EXPECT_NE(first->find("\x01\x02\x02:1"), std::string::npos);
    EXPECT_NE(first->find("\x01\x04\x04:TXT"), std::string::npos);
    EXPECT_NE(first->find(bytes({0x07, 0x06}) + "héllo" + bytes({0x02, 0xC1, 0x2B, 0x00})), std::string::npos);

    WriteBuffer next;
    next.writeU8(0);
    next.writeBytesWithLength(bytes({0x3E, 0x64, 0x66}));  // -1
    next.writeBytesWithLength(bytes({0xCA, 0xFE}));
    reexecuteWithValues(*client, 1, next.data());
    Result<std::string> second = client->reply();
    ASSERT_TRUE(second);
    EXPECT_NE(second->find(bytes({0x07, 0x00, 0x03, 0x3E, 0x64, 0x66, 0x02, 0xCA, 0xFE})), std::string::npos);
    EXPECT_EQ(second->find(":TXT"), std::string::npos);  // no describe on a re-execution
}

TEST_F(ProtocolTest, EchoesALongValueSentAfterTheOthers) {
    auto client = loggedIn();
    const std::string longText(40000, 'x');
    WriteBuffer row;
    row.writeBytesWithLength(bytes({0xC1, 0x2B}));
    row.writeBytesWithLength(longText);
    executeWithBinds(*client, "SELECT :1, :2 FROM DUAL",
                     {{oracle_type::kVarchar, 40000, 1}, {oracle_type::kNumber, 22}},
                     {row.data()});
    std::string all;  // the reply spans several packets
    while (all.find("ORA-01403") == std::string::npos) {
        Result<std::string> part = client->reply();
        ASSERT_TRUE(part);
        all += *part;
    }
    const std::string* reply = &all;
    // A LONG column: the value in chunks, its indicator and return code, then the number.
    EXPECT_EQ(std::count(reply->begin(), reply->end(), 'x'), 40000);
    EXPECT_NE(reply->find(bytes({'x', 0x00, 0x00, 0x00, 0x02, 0xC1, 0x2B})), std::string::npos);
}

TEST_F(ProtocolTest, MalformedBindSectionsGetAnErrorAndTheSessionGoesOn) {
    auto client = loggedIn();
    // A type no driver binds, then binds without a row of values.
    executeWithBinds(*client, "SELECT :1 FROM DUAL", {{0x99, 10}}, {bytes({0x01, 0x41})});
    Result<std::string> unknown = client->reply();
    ASSERT_TRUE(unknown);
    EXPECT_NE(unknown->find("ORA-03146"), std::string::npos);
    executeWithBinds(*client, "SELECT :1 FROM DUAL", {{oracle_type::kNumber, 22}}, {});
    Result<std::string> unbound = client->reply();
    ASSERT_TRUE(unbound);
    EXPECT_NE(unbound->find("ORA-01008: not all variables bound"), std::string::npos);
    executeWithBinds(*client, "SELECT :1 FROM DUAL", {}, {});
    Result<std::string> noBinds = client->reply();
    ASSERT_TRUE(noBinds);
    EXPECT_NE(noBinds->find("ORA-01008: not all variables bound"), std::string::npos);
    // The session still answers.
    executeWithBinds(*client, "SELECT :1 FROM DUAL", {{oracle_type::kNumber, 22}}, {bytes({0x02, 0xC1, 0x2B})});
    Result<std::string> fine = client->reply();
    ASSERT_TRUE(fine);
    EXPECT_NE(fine->find(bytes({0x07, 0x02, 0xC1, 0x2B})), std::string::npos);
}

TEST_F(ProtocolTest, ScenarioStatementsTakeBinds) {
    auto client = loggedIn();
    WriteBuffer row;
    row.writeBytesWithLength("x");
    executeWithBinds(*client, "SELECT TS FROM ZONES", {{oracle_type::kVarchar, 4, 1}}, {row.data()});
    Result<std::string> reply = client->reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->find("ORA-01008"), std::string::npos);
    EXPECT_NE(reply->find("\x01\x02\x02TS"), std::string::npos);
}

TEST_F(ProtocolTest, TemporaryLobsAreCreatedWrittenBoundAndFreed) {
    auto client = loggedIn();
    lobCall(*client, kLobOpCreateTemp, std::string(kLocatorSize, '\0'), kCharsetFormDatabase, oracle_type::kClob);
    Result<std::string> created = client->reply();
    ASSERT_TRUE(created);
    ASSERT_GT(created->size(), 1 + kLocatorSize + 3);
    ASSERT_EQ(static_cast<uint8_t>((*created)[0]), wire::kMsgParameter);
    const std::string temp = created->substr(1, kLocatorSize);
    EXPECT_EQ(created->substr(1 + kLocatorSize, 4), bytes({0x02, 0x03, 0x69, 0x00}));  // AL32UTF8, flags
    const std::string text = std::string(300, 'a') + "✓";
    lobCall(*client, kLobOpWrite, temp, 1, 0, text);
    ASSERT_TRUE(client->reply());

    // Bound to the echo: the reply's LOB (after the define call) holds the content.
    WriteBuffer row;
    row.writeUB4(kLocatorSize);
    row.writeBytesWithLength(temp);
    executeWithBinds(*client, "SELECT :1 FROM DUAL",
                     {{oracle_type::kClob, 4000, 1, kUseIndicators, 0, wire::kLobPrefetchFlag}}, {row.data()});
    ASSERT_TRUE(client->reply());  // described; the rows wait for the define
    client->execute("", wire::kExecDefine | wire::kExecFetch, 1, {}, {{oracle_type::kClob, wire::kLobPrefetchFlag}});
    Result<std::string> rows = client->reply();
    ASSERT_TRUE(rows);
    // Locator size 40, 301 characters, the chunk size, then the locator.
    const std::string head = bytes({0x01, 0x28, 0x02, 0x01, 0x2D, 0x02, 0x1F, 0xC4, 0x28});
    size_t at = rows->find(head);
    ASSERT_NE(at, std::string::npos);
    const std::string echoed = rows->substr(at + head.size(), kLocatorSize);
    EXPECT_NE(echoed, temp);
    Result<std::string> content = readLob(*client, echoed, 400);
    ASSERT_TRUE(content);
    EXPECT_NE(content->find(text), std::string::npos);

    // Freed in a piggyback before the next call: the temporary is gone, the echo's copy stays.
    WriteBuffer free;
    free.writeU8(wire::kMsgPiggyback);
    free.writeU8(wire::kFuncLobOp);
    free.writeU8(6);
    free.writeU8(1);
    free.writeUB4(kLocatorSize);
    free.writeU8(0);
    for (int i = 0; i < 3; ++i) free.writeUB4(0);
    free.writeU8(0);
    free.writeU8(0);
    free.writeU8(0);
    free.writeUB4(wire::kLobOpFreeTemp | wire::kLobOpArray);
    free.writeU8(0);
    free.writeUB4(0);
    free.writeUB8(0);
    free.writeUB8(0);
    free.writeU8(0);
    for (int i = 0; i < 3; ++i) {
        free.writeU8(0);
        free.writeUB4(0);
    }
    free.writeBytes(temp);
    client->send(free);
    Result<std::string> gone = readLob(*client, temp, 10);
    ASSERT_TRUE(gone);
    EXPECT_NE(gone->find("ORA-22275"), std::string::npos);
    Result<std::string> kept = readLob(*client, echoed, 10);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->find("ORA-22275"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Replies to binds beyond rows

constexpr const char* kBindsScenario = R"json({
  "users": [{"name": "scott", "password": "tiger"}],
  "listener": {"services": {"svc": "accept"}},
  "statements": {
    "BEGIN P(:a, :b, :c); END;": {"binds": ["in", {"out": "42"}, {"inout": null}]},
    "UPDATE T SET N = :n": {
      "rowCounts": [1, 0, 2],
      "batchErrors": [{"row": 1, "code": 1, "message": "ORA-00001: unique constraint (S.PK) violated"}]
    },
    "BEGIN R; END;": {"implicitResults": ["SELECT N FROM NUMS"]},
    "BEGIN OPEN :rc FOR SELECT N FROM NUMS; END;": {"binds": [{"out": "SELECT N FROM NUMS"}]},
    "BEGIN F(:a, :b); END;": {"binds": ["in", {"out": "7"}], "flushOutBinds": true},
    "DELETE FROM T WHERE N > :n RETURNING N INTO :r": {"rowCount": 2, "binds": ["in", {"returning": ["8", null]}]},
    "SELECT N FROM NUMS": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["7"]]}
  }
})json";

TEST(BindReplies, ScenarioMistakesAreNamed) {
    for (const char* statement : {R"({"binds": ["sideways"]})", R"({"binds": {"out": 1}})", R"({"rowCounts": []})",
                                  R"({"rowCounts": [-1]})", R"({"batchErrors": [{"row": 1}]})",
                                  R"({"implicitResults": [7]})"}) {
        std::string json =
            std::string(R"({"users": [{"name": "u", "password": "p"}], "statements": {"BEGIN X; END;": )") + statement +
            "}}";
        Result<std::shared_ptr<const Scenario>> scenario = parseScenario(json);
        ASSERT_FALSE(scenario) << statement;
        EXPECT_NE(scenario.error().text.find("BEGIN X; END;"), std::string::npos) << scenario.error().text;
    }
}

class BindRepliesTest : public ProtocolTest {
protected:
    void SetUp() override {
        server_ = startScenario(kBindsScenario);
        ASSERT_TRUE(server_);
    }
};

TEST_F(BindRepliesTest, OutBindsComeInAnIoVectorAndARowOfValues) {
    auto client = loggedIn();
    WriteBuffer row;
    row.writeBytesWithLength(bytes({0xC1, 0x02}));
    row.writeU8(0);
    row.writeBytesWithLength("in");
    executeWithBinds(*client, "BEGIN P(:a, :b, :c); END;",
                     {{oracle_type::kNumber, 22}, {oracle_type::kNumber, 22}, {oracle_type::kVarchar, 20, 1}},
                     {row.data()},
                     0, false);
    Result<std::string> reply = client->reply();
    ASSERT_TRUE(reply);
    // Flags, 3 binds, iteration 0, 1 iteration, no buffer, bit vector or
    // rowid; the directions in, out, in/out; then 42 and a null, each with
    // its actual-length field.
    const std::string expected = bytes({wire::kMsgIoVector, 0x00, 0x01, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
                                        0x20, 0x10, 0x30, wire::kMsgRowData, 0x02, 0xC1, 0x2B, 0x00, 0x00, 0x00,
                                        wire::kMsgError});
    EXPECT_EQ(reply->substr(0, expected.size()), expected);
    // Bound otherwise than the scenario's three: the block fails, the session goes on.
    executeWithBinds(*client, "BEGIN P(:a, :b, :c); END;", {{oracle_type::kNumber, 22}}, {bytes({0x00})}, 0, false);
    Result<std::string> mismatch = client->reply();
    ASSERT_TRUE(mismatch);
    EXPECT_NE(mismatch->find("ORA-01006"), std::string::npos);
}

TEST_F(BindRepliesTest, AnOutRefCursorDescribesItsQueryAndNamesItsCursor) {
    auto client = loggedIn();
    // A cursor not yet opened: a count of 0.
    executeWithBinds(*client, "BEGIN OPEN :rc FOR SELECT N FROM NUMS; END;", {{oracle_type::kCursor, 1}},
                     {bytes({0x01, 0x00})}, 0, false);
    Result<std::string> reply = client->reply();
    ASSERT_TRUE(reply);
    const std::string head = bytes({wire::kMsgIoVector, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10,
                                    wire::kMsgRowData, 0x01});
    EXPECT_EQ(reply->substr(0, head.size()), head);
    // The describe body of SELECT N FROM NUMS, then cursor 2 and the actual-length field.
    const size_t name = reply->find("\x01\x01\x01N");
    ASSERT_NE(name, std::string::npos);
    EXPECT_NE(reply->find(bytes({0x01, 0x02, 0x00, wire::kMsgError}), name), std::string::npos);
}

TEST_F(BindRepliesTest, FlushedOutValuesFollowTheClientsFlushAndReexecutionsSkipOutOnlyBinds) {
    auto client = loggedIn();
    const std::vector<Bind> binds = {{oracle_type::kNumber, 22}, {oracle_type::kNumber, 22}};
    executeWithBinds(*client, "BEGIN F(:a, :b); END;", binds, {bytes({0x02, 0xC1, 0x02, 0x00})}, 0, false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "execute" : "re-execute");
        Result<std::string> first = client->reply();
        ASSERT_TRUE(first);
        // The IO vector (in, out), then the flush message ends the response.
        EXPECT_EQ(*first, bytes({wire::kMsgIoVector, 0x00, 0x01, 0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x20, 0x10,
                                 wire::kMsgFlushOutBinds}));
        WriteBuffer flush;
        flush.writeU8(wire::kMsgFlushOutBinds);
        client->send(flush);
        Result<std::string> values = client->reply();
        ASSERT_TRUE(values);
        EXPECT_EQ(values->substr(0, 6), bytes({wire::kMsgRowData, 0x02, 0xC1, 0x08, 0x00, wire::kMsgError}));
        // The re-execution sends the in value alone.
        if (round == 0) reexecuteWithValues(*client, 1, bytes({0x02, 0xC1, 0x03}));
    }
}

TEST_F(BindRepliesTest, DmlReturningSendsEachRowsValue) {
    auto client = loggedIn();
    // The RETURNING bind has metadata but no value in the row.
    executeWithBinds(*client, "DELETE FROM T WHERE N > :n RETURNING N INTO :r",
                     {{oracle_type::kNumber, 22}, {oracle_type::kNumber, 22}}, {bytes({0x02, 0xC1, 0x02})}, 0, false);
    Result<std::string> reply = client->reply();
    ASSERT_TRUE(reply);
    // No IO vector: 2 values (8 and a null), each with its actual-length field, then 2 rows affected.
    EXPECT_EQ(reply->substr(0, 10), bytes({wire::kMsgRowData, 0x01, 0x02, 0x02, 0xC1, 0x09, 0x00, 0x00, 0x00,
                                           wire::kMsgError}));
}

TEST_F(BindRepliesTest, ArrayDmlRowCountsAndBatchErrors) {
    auto client = loggedIn();
    const std::vector<std::string> rows = {
        bytes({0x02, 0xC1, 0x02}), bytes({0x02, 0xC1, 0x03}), bytes({0x02, 0xC1, 0x04})};
    // Without batch errors the call ends at the failing execution, the one before counted.
    executeWithBinds(*client, "UPDATE T SET N = :n", {{oracle_type::kNumber, 22}}, rows, 0, false);
    Result<std::string> stopped = client->reply();
    ASSERT_TRUE(stopped);
    EXPECT_NE(stopped->find("ORA-00001: unique constraint (S.PK) violated"), std::string::npos);

    // With them (and the row counts asked for in al8i4[9]) every execution
    // runs: the counts 1, 0 (failed), 2 after the al8o4 array, the error
    // arrays in the end-of-call message, 3 rows in all.
    executeWithBinds(*client, "UPDATE T SET N = :n", {{oracle_type::kNumber, 22}}, rows, 0, false,
                     wire::kExecBatchErrors, wire::kExecDmlRowcounts);
    Result<std::string> batch = client->reply();
    ASSERT_TRUE(batch);
    std::string al8o4 = bytes({wire::kMsgParameter, 0x01, 0x0D, 0x01, 0x02});  // 13 entries, cursor 2
    al8o4 += std::string(12, '\0');
    al8o4 += bytes({0x00, 0x00, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00, 0x01, 0x02, wire::kMsgError});
    EXPECT_EQ(batch->substr(0, al8o4.size()), al8o4);
    // One code (1) and one offset (row 1), each in a chunk, then the message.
    const std::string arrays = bytes({0x01, 0x01, 0xFE, 0x01, 0x02, 0x01, 0x01, 0x00,    // codes
                                      0x01, 0x01, 0xFE, 0x01, 0x04, 0x01, 0x01, 0x00,    // offsets
                                      0x01, 0x01, 0xFE});                                // messages
    EXPECT_NE(batch->find(arrays), std::string::npos);
    EXPECT_NE(batch->find("ORA-00001: unique constraint (S.PK) violated"), std::string::npos);
}

TEST_F(BindRepliesTest, ImplicitResultsOpenCursorsTheClientFetches) {
    auto client = loggedIn();
    executeWithBinds(*client, "BEGIN R; END;", {}, {}, 0, false);
    Result<std::string> reply = client->reply();
    ASSERT_TRUE(reply);
    ASSERT_EQ(static_cast<uint8_t>((*reply)[0]), wire::kMsgImplicitResultset);
    EXPECT_EQ(reply->substr(1, 3), bytes({0x01, 0x01, 0x00}));  // one result, no bytes before its describe
    EXPECT_NE(reply->find("\x01\x01\x01N"), std::string::npos);
    // Its cursor (2, after the block's) gives the rows.
    WriteBuffer fetch;
    fetch.writeU8(wire::kMsgFunction);
    fetch.writeU8(wire::kFuncFetch);
    fetch.writeU8(3);
    fetch.writeUB4(2);
    fetch.writeUB4(10);
    client->send(fetch);
    Result<std::string> rows = client->reply();
    ASSERT_TRUE(rows);
    EXPECT_NE(rows->find(bytes({wire::kMsgRowData, 0x02, 0xC1, 0x08})), std::string::npos);
}

}  // namespace
}  // namespace dw::testserver
