// The cursor's batch decoding over replies read by the client's reply loop:
// rows with LOB locators (content read first, then every value decoded, the
// batch dropped on the first failure) and large values kept for the repeated
// columns of the next batch.
#include "database/oracle/batch_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/types/number.h"
#include "database/wire/ttc_constants.h"
#include "test-server/reply_writer.h"
#include "tests/ttc/client_over_memory.h"
#include "tests/ttc/statement_reply_calls.h"
#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;
using ttc::ClientOverMemory;
using ttc::WriteBuffer;

const testserver::ReplyFormat kFormat{.fieldVersion = ttc::kFieldVersion19_1};

testserver::Column column(std::string name, testserver::ColumnType type, uint32_t size = 0) {
    testserver::Column c;
    c.name = std::move(name);
    c.type = &testserver::typeInfo(type);
    c.size = size;
    return c;
}

void endOfReply(WriteBuffer& w, bool more) {
    testserver::writeError(w, kFormat,
                           {more ? 0 : ttc::kErrNoDataFound, more ? "" : "ORA-01403: no data found", 0, 5, 0});
}

std::string number(const char* text) { return encodeNumber(text).value(); }

// A locator of the usual length; `utf16` sets the flag that says its
// character content travels as UTF-16.
std::string locator(char id, bool utf16 = false) {
    std::string bytes(20, id);
    bytes[ttc::kLobLocOffsetFlag3] = static_cast<char>(utf16 ? ttc::kLobLocFlagsVarLengthCharset : 0);
    return bytes;
}

// A LOB value as a row carries it when the column is defined as itself.
void writeLocator(WriteBuffer& w, const std::string& bytes) {
    w.writeUB4(1);
    w.writeUB8(0);  // length
    w.writeUB4(0);  // chunk size
    w.writeBytesWithLength(bytes);
}

// Serves the content of known locators and records what was read.
struct FakeLobs {
    std::map<std::string, std::string> content;
    std::vector<std::string> reads;
    LobReader reader() {
        return [this](const std::string& locator) -> Result<std::string> {
            reads.push_back(locator);
            auto found = content.find(locator);
            if (found == content.end()) return Error::protocol("no such LOB");
            return found->second;
        };
    }
};

// A query of ID NUMBER, PHOTO BLOB, NOTE CLOB whose LOBs travel as locators;
// the rows after the define are written by `rows`.
template <class Rows>
void queryWithLocators(ClientOverMemory& h, ttc::StatementReply& reply, Rows rows) {
    WriteBuffer described;
    testserver::writeDescribe(described, kFormat,
                              {column("ID", testserver::ColumnType::Number),
                               column("PHOTO", testserver::ColumnType::Blob, 4000),
                               column("NOTE", testserver::ColumnType::Clob, 4000)});
    endOfReply(described, true);
    h.serve(described);
    WriteBuffer defined;
    rows(defined);
    endOfReply(defined, false);
    h.serve(defined);
    Result<ttc::ExecuteResult> r = ttc::executeStatement(h.channel, "SELECT ID, PHOTO, NOTE FROM T",
                                                         ttc::StatementKind::Query, 10, reply, LobFetchMode::Post);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_TRUE(reply.carriesLocators(1));
}

TEST(BatchDecoder, LocatorsBecomeTheirContentInTheCharsetItArrivedIn) {
    ClientOverMemory h;
    ttc::StatementReply reply(h.caps);
    queryWithLocators(h, reply, [](WriteBuffer& w) {
        testserver::writeRowHeader(w, 1);
        w.writeU8(ttc::kMsgRowData);
        w.writeBytesWithLength(number("2"));
        writeLocator(w, locator('a'));
        writeLocator(w, locator('c', true));
        testserver::writeRowHeader(w, 1);
        w.writeU8(ttc::kMsgRowData);
        w.writeBytesWithLength(number("3"));
        w.writeUB4(0);  // a null BLOB
        writeLocator(w, locator('d'));
    });
    ASSERT_EQ(reply.rowCount(), 2u);
    FakeLobs lobs;
    lobs.content = {{locator('a'), hexBytes("01 02")},
                    {locator('c', true), hexBytes("00 48 00 69")},
                    {locator('d'), "abc"}};
    BatchDecoder decoder(DecodeContext{});
    std::vector<ColumnValue> values;
    Result<size_t> rows = decoder.decodeBatch(reply, 3, false, lobs.reader(), values);
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(*rows, 2u);
    const std::vector<ColumnValue> expected = {TextValue{"2"}, BytesValue{hexBytes("01 02")}, TextValue{"Hi"},
                                               TextValue{"3"}, NullValue{},                   TextValue{"abc"}};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(lobs.reads, (std::vector<std::string>{locator('a'), locator('c', true), locator('d')}));
    EXPECT_EQ(reply.rowCount(), 0u);  // the batch is let go
}

// Content that cannot be read fails the row before any of its values is
// decoded (an undecodable value beside it is not what is reported), reads
// nothing more, and drops the whole batch.
TEST(BatchDecoder, ContentThatCannotBeReadDropsTheBatch) {
    ClientOverMemory h;
    ttc::StatementReply reply(h.caps);
    queryWithLocators(h, reply, [](WriteBuffer& w) {
        testserver::writeRowHeader(w, 1);
        w.writeU8(ttc::kMsgRowData);
        w.writeBytesWithLength(number("2"));
        writeLocator(w, locator('a'));
        w.writeUB4(0);
        testserver::writeRowHeader(w, 1);
        w.writeU8(ttc::kMsgRowData);
        w.writeBytesWithLength(hexBytes("FF FF FF"));  // not a NUMBER
        writeLocator(w, locator('x'));
        writeLocator(w, locator('y'));
    });
    ASSERT_EQ(reply.rowCount(), 2u);
    FakeLobs lobs;
    lobs.content = {{locator('a'), "A"}};
    BatchDecoder decoder(DecodeContext{});
    std::vector<ColumnValue> values(6, TextValue{"from the batch before"});
    Result<size_t> rows = decoder.decodeBatch(reply, 3, true, lobs.reader(), values);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().kind, ErrorKind::Protocol);
    EXPECT_EQ(rows.error().text, "no such LOB");
    EXPECT_EQ(lobs.reads, (std::vector<std::string>{locator('a'), locator('x')}));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(reply.rowCount(), 0u);
}

// A LONG value larger than a batch's buffer holds: the decoder takes the
// large values of the older rows, not the newest one's while more rows are to
// come, so a repeated column of the next batch still decodes to it whole.
TEST(BatchDecoder, LargeValueOfTheNewestRowReachesTheNextBatch) {
    const std::string older(ttc::kLargeValueBytes * 2, 'o');
    const std::string newest(ttc::kLargeValueBytes * 3 + 5, 'n');
    auto writeLong = [](WriteBuffer& w, const std::string& value) {
        w.writeU8(ttc::kLongLengthIndicator);
        for (size_t at = 0; at < value.size(); at += 32767) {
            const std::string_view part = std::string_view(value).substr(at, 32767);
            w.writeUB4(static_cast<uint32_t>(part.size()));
            w.writeBytes(part);
        }
        w.writeUB4(0);
        w.writeSB4(0);  // null indicator
        w.writeUB4(0);  // return code
    };
    ClientOverMemory h;
    WriteBuffer first;
    testserver::writeDescribe(first, kFormat,
                              {column("ID", testserver::ColumnType::Number),
                               column("DOC", testserver::ColumnType::Long)});
    for (const std::string* value : {&older, &newest}) {
        testserver::writeRowHeader(first, 1);
        first.writeU8(ttc::kMsgRowData);
        first.writeBytesWithLength(number(value == &older ? "1" : "2"));
        writeLong(first, *value);
    }
    endOfReply(first, true);
    ttc::serveInPieces(h, first.data(), 8000);
    WriteBuffer second;
    testserver::writeRowHeader(second, 1, std::string("\x01", 1));  // DOC repeats
    second.writeU8(ttc::kMsgRowData);
    second.writeBytesWithLength(number("3"));
    endOfReply(second, false);
    h.serve(second);

    ttc::StatementReply reply(h.caps);
    ASSERT_TRUE(ttc::query(h, reply, "SELECT ID, DOC FROM T", 2));
    BatchDecoder decoder(DecodeContext{});
    std::vector<ColumnValue> values;
    FakeLobs lobs;
    Result<size_t> rows = decoder.decodeBatch(reply, 2, true, lobs.reader(), values);
    ASSERT_TRUE(rows) << rows.error().text;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_TRUE(values[1] == ColumnValue(TextValue{older}));
    EXPECT_TRUE(values[3] == ColumnValue(TextValue{newest}));

    ASSERT_TRUE(ttc::fetch(h, reply, 5, 10));
    rows = decoder.decodeBatch(reply, 2, false, lobs.reader(), values);
    ASSERT_TRUE(rows) << rows.error().text;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], ColumnValue(TextValue{"3"}));
    EXPECT_TRUE(values[1] == ColumnValue(TextValue{newest}));  // (compared whole: a failure would print megabytes)
    EXPECT_TRUE(lobs.reads.empty());
}

}  // namespace
}  // namespace dw
