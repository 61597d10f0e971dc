// The cursor's batch decoding over replies read by the client's reply loop:
// rows with LOB locators (content read first, then every value decoded, the
// batch dropped on the first failure) and large values kept for the repeated
// columns of the next batch.
#include "database/oracle/batch_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/types/number.h"
#include "tests/oracle/fake_lobs.h"
#include "tests/support/row_values.h"
#include "tests/ttc/client_over_memory.h"
#include "tests/ttc/scripted_replies.h"
#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::FakeLobs;
using test::hexBytes;
using test::lobLocator;
using ttc::ClientOverMemory;
using wire::WriteBuffer;

std::string number(const char* text) { return encodeNumber(text).value(); }

// A LOB value as a row carries it when the column is defined as itself.
void writeLocator(WriteBuffer& w, const std::string& bytes) {
    w.writeUB4(1);
    w.writeUB8(0);  // length
    w.writeUB4(0);  // chunk size
    w.writeBytesWithLength(bytes);
}

// A row of ID NUMBER, PHOTO BLOB, NOTE CLOB: the ID's wire bytes and the
// LOBs' locators (none: null).
struct LocatorRow {
    std::string id;
    std::optional<std::string> photo;
    std::optional<std::string> note;
};

// A query of ID, PHOTO, NOTE whose LOBs travel as locators, answered with `rows`.
void queryWithLocators(ClientOverMemory& h, ttc::StatementReply& reply, const std::vector<LocatorRow>& rows) {
    WriteBuffer described;
    testserver::writeDescribe(described, ttc::kScriptFormat,
                              {ttc::scriptColumn("ID", testserver::ColumnType::Number),
                               ttc::scriptColumn("PHOTO", testserver::ColumnType::Blob, 4000),
                               ttc::scriptColumn("NOTE", testserver::ColumnType::Clob, 4000)});
    ttc::endOfReply(described, true);
    h.serve(described);
    WriteBuffer defined;
    for (const LocatorRow& row : rows) {
        testserver::writeRowHeader(defined, 1);
        defined.writeU8(wire::kMsgRowData);
        defined.writeBytesWithLength(row.id);
        for (const std::optional<std::string>& lob : {row.photo, row.note}) {
            if (lob) {
                writeLocator(defined, *lob);
            } else {
                defined.writeUB4(0);
            }
        }
    }
    ttc::endOfReply(defined, false);
    h.serve(defined);
    Result<ttc::ExecuteResult> r = ttc::executeStatement(h.channel, "SELECT ID, PHOTO, NOTE FROM T",
                                                         ttc::StatementKind::Query, 10, reply, LobFetchMode::Post);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_TRUE(reply.carriesLocators(1));
    ASSERT_EQ(reply.rowCount(), rows.size());
}

TEST(BatchDecoder, LocatorsBecomeTheirContentInTheCharsetItArrivedIn) {
    ClientOverMemory h;
    ttc::StatementReply reply(h.caps);
    queryWithLocators(h, reply,
                      {{number("2"), lobLocator('a'), lobLocator('c', true)},
                       {number("3"), std::nullopt, lobLocator('d')}});
    FakeLobs lobs;
    lobs.content = {{lobLocator('a'), hexBytes("01 02")},
                    {lobLocator('c', true), hexBytes("00 48 00 69")},
                    {lobLocator('d'), "abc"}};
    BatchDecoder decoder(DecodeContext{});
    std::vector<ColumnValue> values;
    Result<size_t> rows = decoder.decodeBatch(reply, 3, false, lobs.reader(), values);
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(*rows, 2u);
    const std::vector<ColumnValue> expected = {TextValue{"2"}, BytesValue{hexBytes("01 02")}, TextValue{"Hi"},
                                               TextValue{"3"}, NullValue{},                   TextValue{"abc"}};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(lobs.reads, (std::vector<std::string>{lobLocator('a'), lobLocator('c', true), lobLocator('d')}));
    EXPECT_EQ(reply.rowCount(), 0u);  // the batch is let go
}

// Content that cannot be read fails the row before any of its values is
// decoded (an undecodable value beside it is not what is reported), reads
// nothing more, and drops the whole batch.
TEST(BatchDecoder, ContentThatCannotBeReadDropsTheBatch) {
    ClientOverMemory h;
    ttc::StatementReply reply(h.caps);
    queryWithLocators(h, reply,
                      {{number("2"), lobLocator('a'), std::nullopt},
                       {hexBytes("FF FF FF"), lobLocator('x'), lobLocator('y')}});  // not a NUMBER
    FakeLobs lobs;
    lobs.content = {{lobLocator('a'), "A"}};
    BatchDecoder decoder(DecodeContext{});
    std::vector<ColumnValue> values(6, TextValue{"from the batch before"});
    Result<size_t> rows = decoder.decodeBatch(reply, 3, true, lobs.reader(), values);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().kind, ErrorKind::Protocol);
    EXPECT_EQ(rows.error().text, "no such LOB");
    EXPECT_EQ(lobs.reads, (std::vector<std::string>{lobLocator('a'), lobLocator('x')}));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(reply.rowCount(), 0u);
}

// A query of ID, DOC whose first batch holds two rows with LONG values
// larger than a batch's buffer holds, and whose next batch repeats the
// newest row's DOC.
class NewestDocRepeated : public ::testing::Test {
protected:
    void SetUp() override {
        ttc::serveNewestDocRepeatedInTheNextBatch(h, older, newest);
        ASSERT_TRUE(ttc::query(h, reply, "SELECT ID, DOC FROM T", 2));
    }

    const std::string older = std::string(ttc::kLargeValueBytes * 2, 'o');
    const std::string newest = std::string(ttc::kLargeValueBytes * 3 + 5, 'n');
    ClientOverMemory h;
    ttc::StatementReply reply{h.caps};
};

// The decoder takes the large values of the older rows, not the newest one's
// while more rows are to come, so a repeated column of the next batch still
// decodes to it whole.
TEST_F(NewestDocRepeated, LargeValueOfTheNewestRowReachesTheNextBatch) {
    BatchDecoder decoder(DecodeContext{});
    std::vector<ColumnValue> values;
    FakeLobs lobs;
    Result<size_t> rows = decoder.decodeBatch(reply, 2, true, lobs.reader(), values);
    ASSERT_TRUE(rows) << rows.error().text;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_TRUE(values[1] == ColumnValue(TextValue{older}));
    EXPECT_TRUE(values[3] == ColumnValue(TextValue{newest}));

    ASSERT_TRUE(ttc::fetch(h, reply, ttc::kScriptCursor, 10));
    rows = decoder.decodeBatch(reply, 2, false, lobs.reader(), values);
    ASSERT_TRUE(rows) << rows.error().text;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], ColumnValue(TextValue{"3"}));
    EXPECT_TRUE(values[1] == ColumnValue(TextValue{newest}));  // (compared whole: a failure would print megabytes)
    EXPECT_TRUE(lobs.reads.empty());
}

// The same rows delivered to a sink a row at a time, as the cursor delivers
// a later batch: the repeated column still gets the newest row's value, and
// each row's values arrive in column order.
TEST_F(NewestDocRepeated, RowsDeliveredToASinkGetTheValuesOfTheDecodedBatch) {
    BatchDecoder decoder(DecodeContext{});
    std::vector<ColumnValue> slots(2);
    auto deliverAll = [&](bool moreToCome) {
        decoder.findValueSources(reply);
        EXPECT_FALSE(decoder.readsContentApart());
        testing::RowValues sink;
        for (size_t row = 0; row < reply.rowCount(); ++row) {
            Status delivered = decoder.deliverRow(reply, row, moreToCome, slots, sink);
            EXPECT_TRUE(delivered) << delivered.error().text;
        }
        reply.releaseRows(moreToCome);
        return std::move(sink.values);
    };
    std::vector<ColumnValue> values = deliverAll(true);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], ColumnValue(TextValue{"1"}));
    EXPECT_TRUE(values[1] == ColumnValue(TextValue{older}));
    EXPECT_EQ(values[2], ColumnValue(TextValue{"2"}));
    EXPECT_TRUE(values[3] == ColumnValue(TextValue{newest}));

    ASSERT_TRUE(ttc::fetch(h, reply, ttc::kScriptCursor, 10));
    values = deliverAll(false);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], ColumnValue(TextValue{"3"}));
    EXPECT_TRUE(values[1] == ColumnValue(TextValue{newest}));  // (compared whole: a failure would print megabytes)
}

}  // namespace
}  // namespace dw
