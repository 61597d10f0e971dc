// The error message's layout at each field version, as the test server
// writes it and the client reads it. The 11.2 fixture is the layout the
// vendor's JDBC thin driver reads from a server at that field version: no
// extended error number or row count before the message.
#include <gtest/gtest.h>

#include "database/ttc/channel.h"
#include "test-server/reply_writer.h"

namespace dw::ttc {
namespace {

const std::string kMessage = "ORA-00942: table or view does not exist\n";

std::string errorAt11_2() {
    std::string bytes("\x04"                  // error message
                      "\x00"                  // call status
                      "\x00"                  // end-to-end sequence number
                      "\x01\x03"              // current row number: 3
                      "\x02\x03\xAE"          // error number: 942
                      "\x00\x00"              // array element errors
                      "\x01\x05"              // cursor id: 5
                      "\x01\x07"              // error position: 7
                      "\x00\x00\x00\x00\x00\x00"  // SQL type, fatal, flags, cursor options, UPI, warning
                      "\x00\x00\x00\x00\x00"  // rowid
                      "\x00\x00"              // OS error, statement error
                      "\x02"                  // call number
                      "\x00\x00\x00"          // padding, success iterations, logical rowid
                      "\x00\x00\x00",         // batch error codes, offsets, messages
                      34);
    bytes += static_cast<char>(kMessage.size());
    return bytes + kMessage;
}

CallOutcome readError(const std::string& bytes, uint8_t fieldVersion) {
    wire::ReadBuffer in(bytes);
    EXPECT_EQ(in.readU8(), wire::kMsgError);
    Capabilities caps(false);
    caps.fieldVersion = fieldVersion;
    CallOutcome outcome;
    readErrorInfo(in, caps, outcome);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.remainingInPacket(), 0u) << "field version " << int(fieldVersion);
    return outcome;
}

TEST(ErrorInfo, ElevenTwoLayoutHasNoExtendedFields) {
    testserver::ReplyFormat format{.fieldVersion = wire::kFieldVersion11_2, .callSequence = 2};
    wire::WriteBuffer out;
    testserver::writeError(out, format, {942, "table or view does not exist", 7, 5, 3});
    EXPECT_EQ(out.data(), errorAt11_2());

    CallOutcome outcome = readError(errorAt11_2(), wire::kFieldVersion11_2);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 942);
    EXPECT_EQ(outcome.error->rowCount, 3u);
    EXPECT_EQ(outcome.error->position, 7);
    EXPECT_EQ(outcome.cursorId, 5);
    EXPECT_EQ(outcome.error->message, "ORA-00942: table or view does not exist");
}

TEST(ErrorInfo, EachFieldVersionReadsWhatTheServerWrites) {
    // From 12.1 on the extended fields carry codes and row counts the short
    // ones cannot hold.
    struct Case {
        uint8_t fieldVersion;
        int code;
        uint64_t rowCount;
    };
    for (const Case& c : {Case{wire::kFieldVersion11_2, 28000, 12}, Case{wire::kFieldVersion12_1, 70001, 5'000'000'000},
                          Case{wire::kFieldVersion20_1, 1017, 1}, Case{wire::kFieldVersion23_4, 942, 0}}) {
        testserver::ReplyFormat format{.fieldVersion = c.fieldVersion};
        wire::WriteBuffer out;
        testserver::writeError(out, format, {c.code, "failed", 0, 1, c.rowCount});
        CallOutcome outcome = readError(out.data(), c.fieldVersion);
        ASSERT_TRUE(outcome.error) << int(c.fieldVersion);
        EXPECT_EQ(outcome.error->code, c.code) << int(c.fieldVersion);
        EXPECT_EQ(outcome.error->rowCount, c.rowCount) << int(c.fieldVersion);
        EXPECT_EQ(outcome.error->message.substr(11), "failed") << int(c.fieldVersion);
    }
}

}  // namespace
}  // namespace dw::ttc
