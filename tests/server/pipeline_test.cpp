// Pipelined calls: a client of a server that offers "end of request" (23.4
// on) sends several calls before reading any reply; each reply starts with
// the call's token and ends the response, in the order of the calls.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

constexpr uint32_t kQueryOptions = wire::kExecParse | wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql;

constexpr const char* kPipelineScenario = R"json({
  "database": {"version": "VERSION"},
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"], ["2"]]},
    "SELECT N FROM MISSING": {"error": {"code": 942, "message": "table or view does not exist"}},
    "SELECT N FROM SKEWED": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["3"]],
                             "faults": {"hostile": "pipelineToken"}}
  }
})json";

std::unique_ptr<TestServer> serverOf(const std::string& version) {
    std::string json = kPipelineScenario;
    json.replace(json.find("VERSION"), 7, version);
    return startScenario(json);
}

// The begin piggyback: header, error set id and mode, then the pipeline's mode.
std::string beginPiggyback(uint8_t mode) {
    WriteBuffer out;
    out.writeU8(wire::kMsgPiggyback);
    out.writeU8(wire::kFuncPipelineBegin);
    out.writeU8(1);
    out.writeUB8(0);  // token number
    out.writeUB2(0);
    out.writeU8(0);
    out.writeU8(mode);
    return out.data();
}

// A client logged in as scott at the 23.4 field version (which writes tokens).
void logIn(MiniClient& client) {
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    client.negotiate(wire::kCharsetUtf8, wire::kEncodingMultiByte | wire::kEncodingConvLength, false,
                     wire::kFieldVersion23_4);
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    ASSERT_EQ(error, 0u);
}

// The end-pipeline call.
void endPipeline(MiniClient& client) {
    WriteBuffer end;
    end.writeU8(wire::kMsgFunction);
    end.writeU8(wire::kFuncPipelineEnd);
    end.writeU8(5);
    end.writeUB8(0);
    end.writeUB4(0);
    client.send(end);
}

TEST(PipelineTest, RepliesInOrderWithTokensAndAbortModeSkipsTheRest) {
    struct Case {
        const char* name;
        uint8_t mode;
        bool thirdRuns;  // the query after the failing call
    };
    const Case cases[] = {
        {"continue on error", kPipelineContinueOnError, true},
        {"abort on error", kPipelineAbortOnError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serverOf("23.26.0.0.0");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        logIn(client);
        if (HasFatalFailure()) return;

        // Four calls written before any reply is read.
        client.token = 1;
        client.execute("SELECT N FROM T", kQueryOptions, 0, beginPiggyback(c.mode));
        client.token = 2;
        client.execute("SELECT N FROM MISSING");
        client.token = 3;
        client.execute("SELECT N FROM T");
        endPipeline(client);

        struct Expected {
            uint64_t token;
            bool rows;
            uint32_t error;  // of a reply without rows; 0: none
        };
        const Expected expected[] = {
            {1, true, 0},
            {2, false, 942},
            {3, c.thirdRuns, 0},
            {0, false, 0},
        };
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.token);
            Result<wire::Packet> packet = client.readPacket();
            ASSERT_TRUE(packet);
            Result<wire::DataPacket> data = wire::readDataPacket(*packet);
            ASSERT_TRUE(data);
            const std::string& body = data->data;
            ASSERT_GE(body.size(), 4u);
            EXPECT_TRUE(data->flags & wire::kDataFlagsEndOfRequest);
            EXPECT_EQ(static_cast<uint8_t>(body.back()), wire::kMsgEndOfRequest);
            ReadBuffer in(body);
            EXPECT_EQ(in.readU8(), wire::kMsgToken);
            EXPECT_EQ(in.readUB8(), e.token);
            const uint8_t next = in.readU8();
            if (e.rows) {
                EXPECT_EQ(next, wire::kMsgDescribeInfo);
                EXPECT_NE(body.find(static_cast<char>(wire::kMsgRowData)), std::string::npos);
                EXPECT_NE(body.find("ORA-01403"), std::string::npos);
            } else if (e.error != 0) {
                EXPECT_EQ(next, wire::kMsgError);
                EXPECT_EQ(MiniClient::readError(in).first, e.error);
            } else {
                // Skipped or the pipeline's end: the call status alone.
                EXPECT_EQ(next, wire::kMsgStatus);
                in.readUB4();  // call status
                in.readUB2();  // end-to-end sequence number
                EXPECT_EQ(in.readU8(), wire::kMsgEndOfRequest);
                EXPECT_EQ(in.remainingInPacket(), 0u);
            }
        }

        // After the pipeline the replies carry no token again.
        client.token = 0;
        client.execute("SELECT N FROM T");
        Result<std::string> after = client.reply();
        ASSERT_TRUE(after);
        EXPECT_EQ(static_cast<uint8_t>((*after)[0]), wire::kMsgDescribeInfo);
        server->stop();
    }
}

// The hostile reply "pipelineToken" names the next call's token; outside a
// pipeline the same statement is answered as usual.
TEST(PipelineTest, SkewedTokenNamesTheNextCall) {
    auto server = serverOf("23.26.0.0.0");
    ASSERT_TRUE(server);
    MiniClient client(server->port());
    logIn(client);
    if (HasFatalFailure()) return;
    client.token = 7;
    client.execute("SELECT N FROM SKEWED", kQueryOptions, 0, beginPiggyback(kPipelineContinueOnError));
    Result<std::string> reply = client.reply();
    ASSERT_TRUE(reply);
    ReadBuffer in(*reply);
    EXPECT_EQ(in.readU8(), wire::kMsgToken);
    EXPECT_EQ(in.readUB8(), 8u);
    EXPECT_EQ(in.readU8(), wire::kMsgDescribeInfo);

    endPipeline(client);
    ASSERT_TRUE(client.reply());
    client.token = 0;
    client.execute("SELECT N FROM SKEWED");
    Result<std::string> plain = client.reply();
    ASSERT_TRUE(plain);
    EXPECT_EQ(static_cast<uint8_t>((*plain)[0]), wire::kMsgDescribeInfo);
    server->stop();
}

// 23.1 to 23.3 offer no "end of request" (the drivers take it up from the
// 23.4 field version on) and so take no pipeline: the begin piggyback ends
// the connection, as any unknown piggyback does.
TEST(PipelineTest, ReleasesWithoutEndOfRequestTakeNoPipeline) {
    auto old = serverOf("23.1.0.0.0");
    ASSERT_TRUE(old);
    MiniClient client(old->port());
    logIn(client);
    if (HasFatalFailure()) return;
    client.execute("SELECT N FROM T", kQueryOptions, 0, beginPiggyback(kPipelineContinueOnError));
    EXPECT_FALSE(client.reply());
    old->stop();
}

}  // namespace
}  // namespace dw::testserver
