// Requests longer than one packet: a client splits a request (a long SQL
// text, many piggybacked calls) over as many data packets of its session
// data unit as it takes, cutting fields anywhere, and the server reads the
// request as if it had come in one.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

// A query whose text is about 100 KB long: a select list of long aliases.
std::string longSql() {
    std::string sql = "SELECT N";
    for (int i = 0; sql.size() < 100000; ++i) sql += ", N AS A" + std::to_string(i) + std::string(60, 'X');
    return sql + " FROM T";
}

std::string scenarioWith(const std::string& sql) {
    return R"({"users": [{"name": "scott", "password": "tiger"}],
      "listener": {"services": {"svc": "accept"}},
      "statements": {")" + sql + R"(": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["7"], ["8"]]}}})";
}

// A close-cursors piggyback naming `count` cursors (none of them open).
std::string closeManyCursors(uint32_t count) {
    WriteBuffer out;
    out.writeU8(wire::kMsgPiggyback);
    out.writeU8(wire::kFuncCloseCursors);
    out.writeU8(3);
    out.writeU8(1);  // pointer
    out.writeUB4(count);
    for (uint32_t i = 0; i < count; ++i) out.writeUB4(100000 + i);
    return out.data();
}

TEST(RequestPackets, RequestSplitOverPacketsIsReadAsOne) {
    const std::string sql = longSql();
    std::unique_ptr<TestServer> server = startScenario(scenarioWith(sql));
    ASSERT_TRUE(server);
    // The reply to the whole request in one packet is the reference.
    auto replyTo = [&](size_t unit, const std::string& prefix) {
        MiniClient client(server->port());
        EXPECT_EQ(client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, wire::PacketType::Accept);
        client.negotiate();
        uint32_t error = 0;
        client.login("scott", "tiger", error);
        EXPECT_EQ(error, 0u);
        client.setSendUnit(unit);
        client.execute(sql, wire::kExecParse | wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql, 0, prefix);
        Result<std::string> reply = client.reply();
        EXPECT_TRUE(reply) << "unit " << unit;
        return reply ? *reply : std::string();
    };
    const std::string reference = replyTo(0, {});
    ASSERT_EQ(reference[0], static_cast<char>(wire::kMsgDescribeInfo));
    EXPECT_NE(reference.find("\x02\xC1\x09", 0, 3), std::string::npos);  // the second row: 8
    const std::string piggybacks = closeManyCursors(5000);
    // Units of a common size and of odd ones, which cut the chunk lengths of
    // the SQL text and the cursor numbers of the piggyback in two.
    for (size_t unit : {size_t{8192}, size_t{2001}, size_t{255}}) {
        EXPECT_EQ(replyTo(unit, {}), reference) << "unit " << unit;
        EXPECT_EQ(replyTo(unit, piggybacks), reference) << "unit " << unit << " with piggybacks";
    }
}

}  // namespace
}  // namespace dw::testserver
