// Writers of the TTC messages a server sends back: status, error (with the
// end-of-call row count), warning, describe information, row header, the
// returned parameters of a query call, login key/value pairs and server
// piggybacks. Their layouts follow what the client negotiated (ReplyFormat).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/wire/ttc_constants.h"
#include "database/wire/write_buffer.h"
#include "test-server/scenario.h"

namespace dw::testserver {

// What the client negotiated that shapes the replies.
inline constexpr uint32_t kMaxStringSizeStandard = 4000;
inline constexpr uint32_t kMaxStringSizeExtended = 32767;

struct ReplyFormat {
    uint8_t fieldVersion = wire::kFieldVersion19_1;
    // Texts (names, messages) as the client sends its own: with a length
    // prefix after the conversion-length flag, else bare.
    bool textsWithLength = true;
    // 1-byte signed fields (a column's scale) as the client asked in its
    // data-types list: a bare byte by default, length-prefixed when it asked
    // for the universal representation (the JDBC thin driver).
    bool sb1Universal = false;
    // Chunks of a long value with UB4 lengths: for a client whose compile
    // capabilities take 2-byte type codes, else with one-byte lengths.
    bool ub4ChunkLengths = true;
    uint16_t clientCharset = wire::kCharsetUtf8;  // column names are sent in it
    uint8_t callSequence = 0;                    // sequence number of the call being answered
    // Values of columns longer than this travel as long values (with an
    // indicator and a return code after them); the clients read the limit
    // from the 32K runtime capability.
    uint32_t maxStringSize = kMaxStringSizeExtended;
};

// "ORA-nnnnn: message", unless the message already starts with "ORA-".
std::string oraMessage(int code, const std::string& message);

void writeText(wire::WriteBuffer& out, const ReplyFormat& format, std::string_view text);
// A UB4 length, then the length-prefixed bytes: whether or not the client
// asked for length-prefixed texts (the JDBC thin driver reads them so).
void writeTextWithUB4Length(wire::WriteBuffer& out, std::string_view text);
void writeSB1(wire::WriteBuffer& out, const ReplyFormat& format, int value);
// A value's bytes with their length. Past 252 bytes they go in chunks, each
// with its length: a UB4 for clients with 2-byte type codes (the thin
// drivers, and the JDBC thin driver on a fast-authentication login), a single
// byte for the others (the JDBC thin driver's classic login, which waits for
// more bytes after a UB4 chunk length).
void writeValueBytes(wire::WriteBuffer& out, const ReplyFormat& format, std::string_view bytes);

void writeStatus(wire::WriteBuffer& out);

struct ErrorReply {
    int code = 0;              // 0: the call's successful end
    std::string message;       // without the "ORA-nnnnn: " prefix, or with it
    int position = 0;          // error position in the SQL text
    uint32_t cursorId = 0;
    uint64_t rowCount = 0;
    const std::vector<BatchError>* batchErrors = nullptr;  // the failed executions of an array DML
};
void writeError(wire::WriteBuffer& out, const ReplyFormat& format, const ErrorReply& error);
void writeWarning(wire::WriteBuffer& out, const ReplyFormat& format, int code, const std::string& message);

// Describe information of a query's columns; the body alone also describes
// the rows of a REF CURSOR value.
void writeDescribe(wire::WriteBuffer& out, const ReplyFormat& format, const std::vector<Column>& columns);
void writeDescribeBody(wire::WriteBuffer& out, const ReplyFormat& format, const std::vector<Column>& columns);

// The row header before `rows` rows of data; a bit vector (one bit a column,
// set for the columns sent) makes the rows that follow repeat the others.
void writeRowHeader(wire::WriteBuffer& out, uint32_t rows, std::string_view bitVector = {});
// The returned parameters of a query call: the cursor id and the query
// identifier (0 for none).
void writeQueryParameters(wire::WriteBuffer& out, uint32_t cursorId, uint64_t queryId);

// One server piggyback of each kind the vendor drivers read: for the thin
// drivers' form with contents (state entries, a replay context, process id
// bytes), for the JDBC driver's form with empty ones.
void writeServerPiggybacks(wire::WriteBuffer& out, const ReplyFormat& format);

}  // namespace dw::testserver
