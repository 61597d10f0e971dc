// Execute calls as the vendor's JDBC thin driver sends them, read by the
// test server at the field version they were written for.
#include <gtest/gtest.h>

#include "database/wire/ttc_constants.h"
#include "test-server/request_reader.h"

namespace dw::testserver {
namespace {

// The body of a query's execute call (after the function code and sequence
// number) from the JDBC thin driver to the 11.2 profile: no DML row count
// fields before the SQL, which comes without a length prefix.
std::string jdbcQueryAt11_2() {
    std::string bytes("\x02\x80\x21"          // options
                      "\x00"                  // cursor id
                      "\x01\x01\x1F"          // SQL pointer and length
                      "\x01\x01\x0D"          // al8i4 pointer and length
                      "\x00\x00"              // al8o4 pointers
                      "\x04\xFF\xFF\xFF\xFF"  // prefetch buffer size
                      "\x01\x0A"              // prefetch rows
                      "\x04\x7F\xFF\xFF\xFF"  // max long size
                      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00",
                      41);
    bytes += "SELECT ID, NAME, HIRED FROM EMP";
    bytes += std::string("\x01\x01\x00\x00\x00\x00\x00\x00\x01\x01\x00\x02\x80\x00\x00\x00\x00", 17);  // al8i4
    return bytes;
}

TEST(RequestReader, JdbcQueryAtTheElevenTwoFieldVersion) {
    wire::ReadBuffer in(jdbcQueryAt11_2());
    Result<ExecuteRequest> request = readExecuteRequest(in, wire::kFuncExecute, wire::kFieldVersion11_2, false);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sql, "SELECT ID, NAME, HIRED FROM EMP");
    EXPECT_EQ(request->options, 0x8021u);
    EXPECT_EQ(request->numIters, 10u);
    EXPECT_EQ(in.remainingInPacket(), 0u);

    // Read as a 12.1 call, the same bytes lose the start of the SQL.
    wire::ReadBuffer as12_1(jdbcQueryAt11_2());
    Result<ExecuteRequest> misread = readExecuteRequest(as12_1, wire::kFuncExecute, wire::kFieldVersion12_1, false);
    EXPECT_TRUE(!misread || misread->sql != "SELECT ID, NAME, HIRED FROM EMP");
}

// A phase-two login call whose 96-character AUTH_SESSKEY travels in chunks:
// the 11.2 JDBC thin driver writes 1-byte chunk lengths (it offers no 32K
// chunks), later clients UB4 lengths.
std::string loginWithChunkedKey(bool ub4ChunkLengths) {
    const std::string key(96, 'A');
    std::string bytes("\x01\x01\x05"  // user pointer and length
                      "\x01\x01"      // mode
                      "\x01\x01\x02"  // pairs pointer and count
                      "\x01\x01"
                      "SCOTT"
                      "\x01\x0C\x0C" "AUTH_SESSKEY"
                      "\x01\x60\xFE",
                      33);
    for (size_t at = 0; at < key.size(); at += 64) {
        const size_t chunk = std::min<size_t>(64, key.size() - at);
        if (ub4ChunkLengths) bytes += '\x01';
        bytes += static_cast<char>(chunk);
        bytes += key.substr(at, chunk);
    }
    bytes += std::string("\x00"                    // end of chunks
                         "\x00"                    // flags
                         "\x01\x08\x08" "AUTH_PID"
                         "\x01\x04\x04" "1234"
                         "\x00",
                         21);
    return bytes;
}

TEST(RequestReader, LoginValuesInChunksOfEitherLengthWidth) {
    for (bool ub4 : {false, true}) {
        SCOPED_TRACE(ub4 ? "UB4 chunk lengths" : "1-byte chunk lengths");
        wire::ReadBuffer in(loginWithChunkedKey(ub4));
        Result<AuthRequest> request = readAuthRequest(in, false, ub4);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->user, "SCOTT");
        EXPECT_EQ(request->values["AUTH_SESSKEY"], std::string(96, 'A'));
        EXPECT_EQ(request->values["AUTH_PID"], "1234");
        EXPECT_EQ(in.remainingInPacket(), 0u);
    }
    // Read with the other width, the pairs after the chunked value are lost.
    wire::ReadBuffer wrong(loginWithChunkedKey(false));
    Result<AuthRequest> misread = readAuthRequest(wrong, false, true);
    EXPECT_TRUE(!misread || misread->values["AUTH_SESSKEY"] != std::string(96, 'A'));
}

// The end-to-end attributes piggyback as the Node.js 26 thin driver writes
// it: six values (client id, module, action, execution context id, client
// info, database operation), each a pointer and a length, the texts last.
// What follows it must be where the reader stops.
TEST(RequestReader, EndToEndAttributesWithTheExecutionContextId) {
    std::string bytes("\x87\x02"              // function 135, sequence
                      "\x00\x00"              // pointers (cidnam, cidser)
                      "\x01\x3F"              // flags
                      "\x01\x01\x02"          // client id: "dw"
                      "\x01\x01\x06"          // module: "export"
                      "\x00\x00"              // action: unchanged
                      "\x01\x01\x04"          // execution context id: "ecid"
                      "\x00\x00"              // cidcct, cidecs
                      "\x01\x01\x07"          // client info: "nightly"
                      "\x00\x00\x00\x00"      // cideci pointer and length, cidcct, cidecs
                      "\x01\x00",             // database operation: set to empty
                      28);
    bytes += "\x02" "dw" "\x06" "export" "\x04" "ecid" "\x07" "nightly";
    bytes += "\x5E";  // the call that follows
    wire::ReadBuffer in(bytes);
    Result<PiggybackRequest> read = readPiggyback(in, wire::kFieldVersion19_1Ext1);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->function, wire::kFuncSetEndToEndAttr);
    EXPECT_EQ(in.readU8(), 0x5E);
    EXPECT_FALSE(in.failed());
}

}  // namespace
}  // namespace dw::testserver
