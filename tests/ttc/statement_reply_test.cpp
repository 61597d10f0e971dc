// Replays scripted server replies to a statement call through the client's
// reply loop: every message kind in unusual orders, replies split across
// packets, a break/reset in the middle, and hostile lengths and counts.
#include <gtest/gtest.h>

#include <deque>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/statement_reply.h"
#include "test-server/reply_writer.h"
#include "tests/ttc/client_over_memory.h"
#include "tests/ttc/scripted_replies.h"

namespace dw::ttc {
namespace {

using Harness = ClientOverMemory;

// The messages a server sends, written by the test server's reply writers.
const testserver::ReplyFormat kFormat{.fieldVersion = wire::kFieldVersion19_1};

// Writes the column description that has to come before row data. The order of the list fixes the
// bit positions used later: NAME is column 0 (bit 0x01), ID is column 1 (bit 0x02). Reordering the
// two would change the meaning of the bit vectors below.
void describeOneVarcharOneNumber(wire::WriteBuffer& w) {
    testserver::Column name;
    name.name = "NAME";
    name.type = &testserver::typeInfo(testserver::ColumnType::Varchar2);
    name.size = 20;
    testserver::Column id;
    id.name = "ID";
    id.type = &testserver::typeInfo(testserver::ColumnType::Number);
    testserver::writeDescribe(w, kFormat, {name, id});
}

// Starts a row. In the vector a set bit marks a column that is sent and a clear bit one that
// repeats the row before: 0x02 sends ID and repeats NAME. Left empty, the row carries both values.
void rowHeader(wire::WriteBuffer& w, std::string_view bitVector = {}) { testserver::writeRowHeader(w, 1, bitVector); }

// Writes the message that ends a scripted reply. Code 0 with a cursor leaves more rows to fetch,
// kErrNoDataFound ends the rows without counting as an error, and other codes used here come back
// in outcome.error.
void errorInfo(wire::WriteBuffer& w, int code, std::string message, uint32_t cursor, int position = 0) {
    testserver::writeError(w, kFormat, {code, std::move(message), position, cursor, 0});
}

TEST(StatementReply, DecodesEveryMessageKindInAnyOrder) {
    Harness h;
    wire::WriteBuffer w;
    w.writeU8(wire::kMsgServerSidePiggyback);  // session state sync, before anything else
    w.writeU8(wire::kServerPiggybackSync);
    w.writeUB2(0);
    w.writeU8(0);
    w.writeUB4(1);                       // one element
    w.writeU8(0);
    w.writeUB2(6);
    w.writeBytesWithLength("SCHEMA");    // key
    w.writeUB2(0);                       // no value
    w.writeUB2(wire::kKeywordCurrentSchema);
    w.writeUB4(0);                       // flags
    w.writeU8(wire::kMsgWarning);
    w.writeUB2(28002);                   // warning number
    w.writeUB2(5);
    w.writeUB2(0);
    w.writeBytesWithLength("ORA-x");
    describeOneVarcharOneNumber(w);
    rowHeader(w);
    w.writeU8(wire::kMsgRowData);
    w.writeBytesWithLength("Alice");
    w.writeBytesWithLength(std::string("\xC1\x02", 2));
    rowHeader(w, std::string("\x02", 1));  // only column 1 sent: NAME repeats
    w.writeU8(wire::kMsgRowData);
    w.writeBytesWithLength(std::string("\xC1\x03", 2));
    // This row has no row header, so the vector alone tells the reader which values follow. ID is
    // then taken from the row before, which is why row 2 is expected to hold C1 03.
    w.writeU8(wire::kMsgBitVector);             // standalone bit vector form
    w.writeUB2(1);
    w.writeU8(0x01);                      // only column 0 sent: ID repeats
    w.writeU8(wire::kMsgRowData);
    w.writeU8(0xFF);                      // NAME is null
    // The high half is 1 and the low half 7, so an identifier with its halves swapped or one of
    // them dropped would not compare equal.
    testserver::writeQueryParameters(w, 5, (uint64_t{1} << 32) | 7);  // query identifier in al8o4[8..9]
    errorInfo(w, wire::kErrNoDataFound, "ORA-01403: no data found", 5);
    // The cuts are at fixed offsets, 40 and 117, without regard to where messages begin or end, so
    // decoding has to carry on across packets. The script must stay at least 117 bytes long,
    // because substr throws when it starts past the end.
    h.serve(w.data().substr(0, 40));      // the reply spans three packets
    h.serve(w.data().substr(40, 77));
    h.serve(w.data().substr(117));

    StatementReply reply(h.caps);
    Result<ExecuteResult> r = executeStatement(h.channel, "SELECT NAME, ID FROM T",
                                               StatementKind::Query, 25, reply);
    ASSERT_TRUE(r) << r.error().text;
    // "No data found" is the normal end of a query: it clears moreRows but must not show up as an
    // error.
    EXPECT_FALSE(r->outcome.error);
    EXPECT_FALSE(r->moreRows);
    EXPECT_EQ(r->cursorId, 5);
    ASSERT_TRUE(r->outcome.queryId);
    EXPECT_EQ(*r->outcome.queryId, (uint64_t{1} << 32) | 7);
    ASSERT_EQ(reply.columns().size(), 2u);
    EXPECT_EQ(reply.columns()[0].name, "NAME");
    EXPECT_EQ(reply.columns()[1].typeCode, oracle_type::kNumber);
    ASSERT_EQ(reply.rowCount(), 3u);
    EXPECT_EQ(valueAt(reply, 0, 0), "Alice");
    EXPECT_EQ(valueAt(reply, 1, 0), "Alice");
    EXPECT_EQ(valueAt(reply, 1, 1), std::string("\xC1\x03", 2));
    EXPECT_EQ(valueAt(reply, 2, 0), "<null>");
    EXPECT_EQ(valueAt(reply, 2, 1), std::string("\xC1\x03", 2));
    // The SQL text went out unchanged.
    EXPECT_NE(h.stream->written.find("SELECT NAME, ID FROM T"), std::string::npos);
}

TEST(StatementReply, RepeatedColumnsReferToTheNewestRowOfTheEarlierReply) {
    Harness h;
    wire::WriteBuffer first;
    describeOneVarcharOneNumber(first);
    rowHeader(first);
    first.writeU8(wire::kMsgRowData);
    first.writeBytesWithLength("Alice");
    first.writeBytesWithLength(std::string("\xC1\x02", 2));
    // Code 0 rather than "no data found" is what makes moreRows true after the first call.
    errorInfo(first, 0, "", 5);
    h.serve(first.data());
    wire::WriteBuffer second;
    rowHeader(second, std::string("\x02", 1));  // only ID sent: NAME repeats across the replies
    second.writeU8(wire::kMsgRowData);
    second.writeBytesWithLength(std::string("\xC1\x03", 2));
    rowHeader(second, std::string("\x01", 1));  // only NAME sent: ID repeats within the reply
    second.writeU8(wire::kMsgRowData);
    second.writeBytesWithLength("Bob");
    errorInfo(second, wire::kErrNoDataFound, "ORA-01403: no data found", 5);
    h.serve(second.data());

    // Both replies are already queued, so the execute must stop at the end of the first and leave
    // the second for the fetch.
    StatementReply reply(h.caps);
    ExecuteResult r;
    ASSERT_TRUE(query(h, reply, "SELECT NAME, ID FROM T", 1, &r));
    ASSERT_TRUE(r.moreRows);
    EXPECT_EQ(reply.callRows(), 1u);
    ASSERT_EQ(reply.rowCount(), 1u);
    EXPECT_EQ(valueAt(reply, 0, 0), "Alice");
    EXPECT_EQ(valueAt(reply, 0, 1), std::string("\xC1\x02", 2));
    // This has to come before the fetch, and with true: the newest row is then kept for the next
    // reply's repeated columns. After releaseRows(false) a repeated column would read as null.
    reply.releaseRows(true);  // the consumer is done; the reference stays with the reply
    EXPECT_EQ(reply.rowCount(), 0u);

    ExecuteResult next;
    ASSERT_TRUE(fetch(h, reply, 5, 10, &next));
    EXPECT_FALSE(next.moreRows);
    ASSERT_EQ(reply.rowCount(), 2u);
    // The count is for the latest call: 2 here, not 3 with the row of the execute.
    EXPECT_EQ(reply.callRows(), 2u);
    // The second reply never sends "Alice"; the value can only come from the row kept by
    // releaseRows.
    EXPECT_EQ(valueAt(reply, 0, 0), "Alice");
    EXPECT_EQ(valueAt(reply, 0, 1), std::string("\xC1\x03", 2));
    EXPECT_EQ(valueAt(reply, 1, 0), "Bob");
    EXPECT_EQ(valueAt(reply, 1, 1), std::string("\xC1\x03", 2));
    // The values' bytes and a cell per value.
    EXPECT_EQ(reply.callBytes(), (5u + 2 + 2 * sizeof(Cell)) + (3u + 2 + 2 * sizeof(Cell)));
}

TEST(StatementReply, ServerErrorKeepsCodeMessageAndPosition) {
    Harness h;
    wire::WriteBuffer w;
    errorInfo(w, 942, "ORA-00942: table or view does not exist", 0, 14);
    h.serve(w.data());
    StatementReply reply(h.caps);
    Result<ExecuteResult> r =
        executeStatement(h.channel, "SELECT * FROM NOPE", StatementKind::Query, 25, reply);
    // An error reported by the server is still a complete reply, so the call itself succeeds and
    // the error is found in the outcome. Position 14 is the zero-based offset of NOPE in the
    // statement.
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->outcome.error);
    EXPECT_EQ(r->outcome.error->code, 942);
    EXPECT_EQ(r->outcome.error->position, 14);
    EXPECT_EQ(r->outcome.error->message, "ORA-00942: table or view does not exist");
}

TEST(StatementReply, BreakAndResetRestartTheReply) {
    Harness h;
    wire::WriteBuffer partial;
    describeOneVarcharOneNumber(partial);
    // Only the first 20 bytes of the description arrive. The client has to drop them at the reset;
    // otherwise the error message that follows would be read as the rest of the column
    // description.
    h.serve(partial.data().substr(0, 20));                  // cut off by a break
    // Markers are encoded as whole packets, so they are appended to the input directly instead of
    // going through serve.
    h.stream->input += wire::encodeMarkerPacket(wire::kMarkerBreak, false);
    h.stream->input += wire::encodeMarkerPacket(wire::kMarkerReset, false);
    wire::WriteBuffer cancel;
    errorInfo(cancel, 1013, "ORA-01013: user requested cancel of current operation", 0);
    h.serve(cancel.data());
    StatementReply reply(h.caps);
    Result<ExecuteResult> r = executeStatement(h.channel, "SELECT 1 FROM DUAL", StatementKind::Query, 25, reply);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_TRUE(r->outcome.error);
    EXPECT_EQ(r->outcome.error->code, 1013);
    // The client answered the server's break with a reset marker.
    EXPECT_NE(h.stream->written.find(wire::encodeMarkerPacket(wire::kMarkerReset, false)),
              std::string::npos);
}

TEST(StatementReply, MalformedRepliesAreProtocolErrorsOrBrokenConnections) {
    // Unlike a server error, these replies must fail the call itself. Protocol is expected where
    // the bytes break the rules, BrokenConnection where they are acceptable so far but the stream
    // ends too early.
    struct Case {
        const char* name;
        std::string payload;
        ErrorKind kind;
    };
    auto build = [](auto fill) {
        wire::WriteBuffer w;
        fill(w);
        return w.take();
    };
    const Case cases[] = {
        {"unknown message type", build([](wire::WriteBuffer& w) { w.writeU8(99); }), ErrorKind::Protocol},
        {"absurd column count",
         build([](wire::WriteBuffer& w) {
             w.writeU8(wire::kMsgDescribeInfo);
             w.writeU8(0);
             w.writeUB4(0);
             // The count fits its 32-bit field, so only a check on its size can refuse it. No
             // columns follow: a reader that accepted the count would run into the end of the
             // stream and report the wrong kind of error.
             w.writeUB4(4000000000u);
         }),
         ErrorKind::Protocol},
        {"row data before any description",
         build([](wire::WriteBuffer& w) { w.writeU8(wire::kMsgRowData); }), ErrorKind::Protocol},
        {"integer wider than its field",
         build([](wire::WriteBuffer& w) {
             w.writeU8(wire::kMsgStatus);
             // The nine bytes are not sent, so the length must be refused before anything is read
             // for it.
             w.writeU8(9);  // a UB4 claiming 9 bytes
         }),
         ErrorKind::Protocol},
        {"unknown server side piggyback",
         build([](wire::WriteBuffer& w) {
             w.writeU8(wire::kMsgServerSidePiggyback);
             w.writeU8(77);
         }),
         ErrorKind::Protocol},
        {"more rows than asked for",
         build([](wire::WriteBuffer& w) {
             describeOneVarcharOneNumber(w);
             // The bound is tied to the 25 rows requested in the loop below; change both together.
             // No end of reply is written, so the refusal has to come at the 26th row.
             for (int i = 0; i < 26; ++i) {  // 25 asked for
                 w.writeU8(wire::kMsgRowData);
                 w.writeBytesWithLength("x");
                 w.writeBytesWithLength(std::string("\xC1\x02", 2));
             }
         }),
         ErrorKind::Protocol},
        {"value longer than what arrives (stream ends)",
         build([](wire::WriteBuffer& w) {
             describeOneVarcharOneNumber(w);
             w.writeU8(wire::kMsgRowData);
             // A length of 200 is valid in itself, so the fault shows only when the stream runs
             // out.
             w.writeU8(200);  // 200 bytes announced, 3 sent
             w.writeBytes("abc");
         }),
         ErrorKind::BrokenConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client and reply for each case keep a failed call's leftover state out of the next
        // one.
        Harness h;
        h.serve(c.payload);
        StatementReply reply(h.caps);
        Result<ExecuteResult> r = executeStatement(h.channel, "SELECT 1 FROM DUAL", StatementKind::Query, 25, reply);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind) << r.error().text;
    }
}

TEST(StatementReply, EndlessEmptyPacketsAreNotAnAnswer) {
    Harness h;
    // The client must give up on its own before these run out: reading all 1500 would lead to the
    // end of the stream, which is a broken connection and not a protocol error. A client limit
    // raised past 1500 would need more packets here.
    for (int i = 0; i < 1500; ++i) h.serve("");
    StatementReply reply(h.caps);
    Result<ExecuteResult> r = executeStatement(h.channel, "SELECT 1 FROM DUAL", StatementKind::Query, 25, reply);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Protocol) << r.error().text;
}

// Leading blanks, both comment forms and an opening parenthesis are skipped, and case is ignored.
// WITH counts as a query, BEGIN and DECLARE as PL/SQL; other text, including an empty statement,
// falls to Other.
TEST(StatementKinds, FirstKeywordDecides) {
    EXPECT_EQ(classifyStatement("  -- note\n/* x */ select 1 from dual"), StatementKind::Query);
    EXPECT_EQ(classifyStatement("(SELECT 1 FROM DUAL)"), StatementKind::Query);
    EXPECT_EQ(classifyStatement("WITH a AS (SELECT 1 x FROM DUAL) SELECT x FROM a"), StatementKind::Query);
    EXPECT_EQ(classifyStatement("begin null; end;"), StatementKind::PlSql);
    EXPECT_EQ(classifyStatement("DECLARE x NUMBER; BEGIN NULL; END;"), StatementKind::PlSql);
    EXPECT_EQ(classifyStatement("UPDATE t SET a = 1"), StatementKind::Other);
    EXPECT_EQ(classifyStatement(""), StatementKind::Other);
}

}  // namespace
}  // namespace dw::ttc
