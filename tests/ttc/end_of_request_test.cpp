// "End of request" reply mode: a server of the 23.4 field version or later
// that the accept offered it ends every reply after the protocol and data
// types replies with an end-of-request message; older servers never send one,
// whatever the accept said.
#include <gtest/gtest.h>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/protocol_message.h"
#include "database/ttc/messages/statement_reply.h"
#include "test-server/negotiation.h"
#include "test-server/reply_writer.h"
#include "tests/ttc/client_over_memory.h"

namespace dw::ttc {
namespace {

// The accept offered the mode; the field version is the negotiation's.
struct Harness : ClientOverMemory {
    Harness() : ClientOverMemory(true, std::nullopt) {}
};

// The test server's answer to a protocol message, as a release of `fieldVersion`.
void protocolReply(wire::WriteBuffer& w, uint8_t fieldVersion) {
    testserver::DatabaseInfo db;
    testserver::ReleaseProfile profile;
    profile.fieldVersion = fieldVersion;
    testserver::ReplyFormat format;
    testserver::Negotiation negotiation(db, profile, format);
    wire::ReadBuffer request(std::string("\x06\x00\x00", 3));  // version, terminator, empty banner
    ASSERT_TRUE(negotiation.protocolReply(request, w));
}

void status(wire::WriteBuffer& w) { testserver::writeStatus(w); }

TEST(EndOfRequest, ProtocolReplyOfAnOlderServerEndsWithoutTheMarker) {
    for (uint8_t fieldVersion : {wire::kFieldVersion11_2, wire::kFieldVersion19_1Ext1, wire::kFieldVersion23_1Ext3}) {
        Harness h;
        wire::WriteBuffer w;
        protocolReply(w, fieldVersion);
        h.serve(w);  // and nothing more: waiting for a marker would hit the end of the stream
        Result<ServerProtocolInfo> info = negotiateProtocol(h.channel);
        ASSERT_TRUE(info) << int{fieldVersion} << ": " << info.error().text;
        EXPECT_FALSE(h.caps.endOfRequest);
        EXPECT_EQ(h.caps.fieldVersion, fieldVersion);
        EXPECT_EQ(h.caps.compile[wire::kCcapTtc4] & wire::kCcapEndOfRequest, 0);
    }
}

TEST(EndOfRequest, RepliesOfA234ServerRunToTheMarker) {
    Harness h;
    wire::WriteBuffer w;
    protocolReply(w, wire::kFieldVersion23_4);
    h.serve(w);  // the protocol reply itself has no marker
    ASSERT_TRUE(negotiateProtocol(h.channel));
    EXPECT_TRUE(h.caps.endOfRequest);
    EXPECT_NE(h.caps.compile[wire::kCcapTtc4] & wire::kCcapEndOfRequest, 0);

    // A status is not the end of a reply in this mode: what follows it belongs to it.
    wire::WriteBuffer reply;
    status(reply);
    reply.writeU8(wire::kMsgWarning);
    reply.writeUB2(0);
    reply.writeUB2(0);
    reply.writeUB2(0);
    reply.writeU8(wire::kMsgEndOfRequest);
    h.serve(reply);
    wire::WriteBuffer next;
    status(next);
    next.writeU8(wire::kMsgEndOfRequest);
    h.serve(next);
    for (int call = 0; call < 2; ++call) {
        StatementReply statement(h.caps);
        Result<ExecuteResult> r =
            executeStatement(h.channel, "DELETE FROM T", StatementKind::Other, 1, statement);
        ASSERT_TRUE(r) << call << ": " << r.error().text;
    }
}

TEST(EndOfRequest, FlushOutBindsEndsTheReplyAndTheRestFollowsTheGoAhead) {
    Harness h;
    h.caps.fieldVersion = wire::kFieldVersion23_4;
    wire::WriteBuffer first;
    first.writeU8(wire::kMsgFlushOutBinds);  // no end-of-request: the server waits
    h.serve(first);
    wire::WriteBuffer rest;
    status(rest);
    rest.writeU8(wire::kMsgEndOfRequest);
    h.serve(rest);
    StatementReply reply(h.caps);
    Result<ExecuteResult> r =
        executeStatement(h.channel, "BEGIN NULL; END;", StatementKind::PlSql, 1, reply);
    ASSERT_TRUE(r) << r.error().text;
    // The go-ahead went out after the request.
    std::string goAhead = wire::encodeDataPacket(std::string(1, static_cast<char>(wire::kMsgFlushOutBinds)), false);
    EXPECT_EQ(h.stream->written.substr(h.stream->written.size() - goAhead.size()), goAhead);
}

}  // namespace
}  // namespace dw::ttc
