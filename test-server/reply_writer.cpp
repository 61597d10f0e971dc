#include "test-server/reply_writer.h"

#include <algorithm>
#include <iterator>
#include <cstdio>

#include "database/types/charset_converter.h"
#include "database/types/column_description.h"
#include "database/wire/read_buffer.h"
#include "database/wire/ttc_constants.h"
#include "test-server/value_encoder.h"
#include "database/types/charset_table.h"

namespace dw::testserver {

using wire::WriteBuffer;

namespace {

// Keyword numbers of the session state a server reports (session state sync),
// and the "session changed" flag of the session state returned, as the
// vendor drivers name them.
constexpr uint16_t kKeywordDbName = 179;
constexpr uint16_t kKeywordModule = 184;
constexpr uint16_t kKeywordAction = 185;
constexpr uint16_t kKeywordClientInfo = 186;
constexpr uint16_t kKeywordPdbName = 197;
constexpr uint16_t kKeywordClientId = 198;
constexpr uint32_t kSessionGetSessionChanged = 4;

}  // namespace

std::string oraMessage(int code, const std::string& message) {
    if (message.rfind("ORA-", 0) == 0) return message;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "ORA-%05d: ", code);
    return prefix + message;
}


void writeText(WriteBuffer& out, const ReplyFormat& format, std::string_view text) {
    if (format.textsWithLength) {
        out.writeBytesWithLength(text);
    } else {
        out.writeBytes(text);
    }
}

void writeTextWithUB4Length(WriteBuffer& out, std::string_view text) {
    // The bytes always carry their own length byte (or chunks) here, whether
    // or not the client asked for length-prefixed texts: the JDBC thin
    // driver, which does not ask, reads them so.
    out.writeUB4(static_cast<uint32_t>(text.size()));
    if (!text.empty()) out.writeBytesWithLength(text);
}

void writeSB1(WriteBuffer& out, const ReplyFormat& format, int value) {
    auto byte = static_cast<int8_t>(value);
    if (format.sb1Universal) {
        out.writeSB4(byte);
    } else {
        out.writeU8(static_cast<uint8_t>(byte));
    }
}

void writeValueBytes(WriteBuffer& out, const ReplyFormat& format, std::string_view bytes) {
    constexpr size_t kShortChunk = 252;
    if (format.ub4ChunkLengths || bytes.size() <= kShortChunk) {
        out.writeBytesWithLength(bytes);
        return;
    }
    out.writeU8(wire::kLongLengthIndicator);
    while (!bytes.empty()) {
        size_t chunk = std::min(bytes.size(), kShortChunk);
        out.writeU8(static_cast<uint8_t>(chunk));
        out.writeBytes(bytes.substr(0, chunk));
        bytes.remove_prefix(chunk);
    }
    out.writeU8(0);
}

void writeStatus(WriteBuffer& out) {
    out.writeU8(wire::kMsgStatus);
    out.writeUB4(0);  // call status
    out.writeUB2(0);  // end-to-end sequence number
}

namespace {

// The batch error arrays: codes, row offsets and messages, each element in
// a chunk of its own after the long-length marker.
void writeBatchErrors(WriteBuffer& out, const std::vector<BatchError>* errors) {
    const size_t count = errors ? errors->size() : 0;
    out.writeUB2(static_cast<uint16_t>(count));         // codes
    if (count > 0) {
        out.writeU8(wire::kLongLengthIndicator);
        for (const BatchError& e : *errors) {
            out.writeUB4(2);
            out.writeUB2(static_cast<uint16_t>(e.code));
        }
        out.writeU8(0);
    }
    out.writeUB4(static_cast<uint32_t>(count));         // row offsets
    if (count > 0) {
        out.writeU8(wire::kLongLengthIndicator);
        for (const BatchError& e : *errors) {
            out.writeUB4(4);
            out.writeUB4(e.row);
        }
        out.writeU8(0);
    }
    out.writeUB2(static_cast<uint16_t>(count));         // messages
    if (count > 0) {
        out.writeU8(wire::kLongLengthIndicator);
        for (const BatchError& e : *errors) {
            const std::string text = oraMessage(e.code, e.message);
            out.writeUB2(static_cast<uint16_t>(text.size()));
            out.writeBytesWithLength(text);
            out.writeU8(0);
            out.writeU8(0);
        }
    }
}

}  // namespace

void writeError(WriteBuffer& out, const ReplyFormat& format, const ErrorReply& error) {
    const int code = error.code;
    const uint64_t rowCount = error.rowCount;
    out.writeU8(wire::kMsgError);
    out.writeUB4(0);                                    // call status
    out.writeUB2(0);                                    // end-to-end sequence number
    out.writeUB4(static_cast<uint32_t>(rowCount));      // current row number
    out.writeUB2(static_cast<uint16_t>(code > 0xFFFF ? 0 : code));  // error number
    out.writeUB2(0);                                    // array element error
    out.writeUB2(0);
    out.writeUB2(static_cast<uint16_t>(error.cursorId));      // cursor id
    out.writeSB8(error.position);                       // error position
    out.writeU8(0);                                     // SQL type
    out.writeU8(0);                                     // fatal
    out.writeU8(0);                                     // flags
    out.writeU8(0);                                     // user cursor options
    out.writeU8(0);                                     // UPI parameter
    out.writeU8(0);                                     // warning flag
    out.writeUB4(0);                                    // rowid: object
    out.writeUB2(0);                                    //        file
    out.writeU8(0);                                     //        filler
    out.writeUB4(0);                                    //        block
    out.writeUB2(0);                                    //        row
    out.writeUB4(0);                                    // OS error
    out.writeU8(0);                                     // statement error
    // The sequence number of the call the error answers: the JDBC thin
    // driver takes an error with another number for one of a piggybacked call.
    out.writeU8(format.callSequence);                         // call number
    out.writeUB2(0);                                    // padding
    out.writeUB4(0);                                    // success iterations
    out.writeUB4(0);                                    // logical rowid bytes
    writeBatchErrors(out, error.batchErrors);
    // The extended error number and row count came with the 12.1 field
    // version: the JDBC thin driver reads an 11.2 server's message right
    // after the batch error arrays.
    if (format.fieldVersion >= wire::kFieldVersion12_1) {
        out.writeUB4(static_cast<uint32_t>(code));      // error number (extended)
        out.writeUB8(rowCount);                         // row count (extended)
    }
    if (format.fieldVersion >= wire::kFieldVersion20_1) {
        out.writeUB4(0);                                // SQL type
        out.writeUB4(0);                                // server checksum
    }
    // Length-prefixed for every client (the JDBC thin driver reads it so too).
    if (code != 0) out.writeBytesWithLength(oraMessage(code, error.message) + "\n");
}

void writeWarning(WriteBuffer& out, const ReplyFormat& format, int code, const std::string& message) {
    if (code == 0) return;
    std::string text = oraMessage(code, message) + "\n";
    out.writeU8(wire::kMsgWarning);
    out.writeUB2(static_cast<uint16_t>(code));
    out.writeUB2(static_cast<uint16_t>(text.size()));
    out.writeUB2(0);                                    // flags
    writeText(out, format, text);
}

void writeDescribe(WriteBuffer& out, const ReplyFormat& format, const std::vector<Column>& columns) {
    out.writeU8(wire::kMsgDescribeInfo);
    out.writeU8(0);                                     // (no chunked bytes)
    writeDescribeBody(out, format, columns);
}

void writeDescribeBody(WriteBuffer& out, const ReplyFormat& format, const std::vector<Column>& columns) {
    out.writeUB4(0);                                    // max row size
    out.writeUB4(static_cast<uint32_t>(columns.size()));
    if (!columns.empty()) out.writeU8(0);
    uint16_t position = 0;
    for (const Column& c : columns) {
        ColumnType type = c.type->type;
        bool national = c.type->charsetForm == kCharsetFormNational;
        uint32_t size = defaultColumnSize(c);
        const uint32_t maxChars = c.type->describesChars ? size : 0;
        const uint32_t maxBytes = c.type->describesChars && national ? size * 2 : size;
        out.writeU8(c.type->oracleType);                // data type
        out.writeU8(0);                                 // flags
        out.writeU8(static_cast<uint8_t>(static_cast<int8_t>(c.precision)));  // precision
        const int scale = c.type->describesScale ? c.scale : 0;
        writeSB1(out, format, scale);                           // scale
        out.writeUB4(maxBytes);                         // max size
        out.writeUB4(0);                                // max array elements
        out.writeUB8(0);                                // continuation flags
        out.writeUB4(0);                                // OID
        out.writeUB2(0);                                // version
        out.writeUB2(c.type->charsetForm == 0 ? 0 : national ? wire::kCharsetUtf16 : wire::kCharsetUtf8);
        out.writeU8(c.type->charsetForm);               // character set form
        out.writeUB4(maxChars);                         // max characters
        if (format.fieldVersion >= wire::kFieldVersion12_2) out.writeUB4(0);  // oaccolid
        out.writeU8(c.nullable ? 1 : 0);                // nullable
        out.writeU8(0);                                 // v7 name length
        std::string name = c.name;
        if (format.clientCharset != kCharsetIdAl32Utf8 && format.clientCharset != 0) {
            if (Result<std::string> converted = convertFromUtf8(format.clientCharset, c.name)) name = *converted;
        }
        writeTextWithUB4Length(out, name);              // name
        if (type == ColumnType::XmlType) {
            writeTextWithUB4Length(out, "SYS");         // schema
            writeTextWithUB4Length(out, "XMLTYPE");     // type name
        } else {
            out.writeUB4(0);                            // schema
            out.writeUB4(0);                            // type name
        }
        out.writeUB2(++position);                       // column position
        out.writeUB4(type == ColumnType::Json ? wire::kUdsFlagIsOson : 0);  // UDS flags
        if (format.fieldVersion >= wire::kFieldVersion23_1) {
            writeTextWithUB4Length(out, c.domainSchema);  // domain schema
            writeTextWithUB4Length(out, c.domainName);    // domain name
        }
        if (format.fieldVersion >= wire::kFieldVersion23_1Ext3) {
            out.writeUB4(static_cast<uint32_t>(c.annotations.size()));  // annotations
            if (!c.annotations.empty()) {
                out.writeU8(0);
                out.writeUB4(static_cast<uint32_t>(c.annotations.size()));
                out.writeU8(0);
                for (const auto& [name, value] : c.annotations) {
                    writeTextWithUB4Length(out, name);
                    writeTextWithUB4Length(out, value);
                    out.writeUB4(0);                    // annotation flags
                }
                out.writeUB4(0);                        // flags
            }
        }
        if (format.fieldVersion >= wire::kFieldVersion23_4) {
            out.writeUB4(c.vectorDimensions.value_or(0));  // vector dimensions
            uint8_t format = 0;                         // flexible
            if (type == ColumnType::Vector) {
                format = c.vectorFormat == "float32" ? 2 : c.vectorFormat == "int8" ? 4 : 3;
            }
            out.writeU8(format);                        // vector format
            out.writeU8(c.vectorDimensions ? 0 : 1);     // vector flags: flexible dimensions
        }
    }
    out.writeUB4(0);                                    // current date
    out.writeUB4(0);                                    // dcbflag
    out.writeUB4(0);                                    // dcbmdbz
    out.writeUB4(0);                                    // dcbmnpr
    out.writeUB4(0);                                    // dcbmxpr
    out.writeUB4(0);                                    // dcbqcky
}

void writeRowHeader(WriteBuffer& out, uint32_t rows, std::string_view bitVector) {
    out.writeU8(wire::kMsgRowHeader);
    out.writeU8(0);                                     // flags
    out.writeUB2(0);                                    // number of requests
    out.writeUB4(0);                                    // iteration number
    out.writeUB4(rows);                                 // number of iterations
    out.writeUB2(0);                                    // buffer length
    out.writeUB4(static_cast<uint32_t>(bitVector.size()));  // bit vector
    if (!bitVector.empty()) out.writeBytesWithLength(bitVector);
    out.writeUB4(0);                                    // rxhrid
}

void writeQueryParameters(WriteBuffer& out, uint32_t cursorId, uint64_t queryId) {
    // The returned al8o4 array: the cursor id in entry 0 (the JDBC thin
    // driver fetches with it) and the query identifier, if any, in
    // entries 8 and 9.
    out.writeU8(wire::kMsgParameter);
    out.writeUB2(13);
    for (int i = 0; i < 13; ++i) {
        uint32_t value = i == 0                        ? cursorId
                         : i == wire::kAl8o4QueryIdLow  ? static_cast<uint32_t>(queryId)
                         : i == wire::kAl8o4QueryIdHigh ? static_cast<uint32_t>(queryId >> 32)
                                                       : 0;
        out.writeUB4(value);
    }
    out.writeUB2(0);                                    // al8txl
    out.writeUB2(0);                                    // key/value pairs
    out.writeUB2(0);                                    // registration
}

void writeServerPiggybacks(WriteBuffer& out, const ReplyFormat& format) {
    auto start = [&out](uint8_t opcode) {
        out.writeU8(wire::kMsgServerSidePiggyback);
        out.writeU8(opcode);
    };
    // The query cache invalidation and trace event kinds have no contents for
    // the thin drivers; the JDBC thin driver (the client without the
    // conversion-length flag) reads contents after them that no driver source
    // shows, so it is not sent those two, and it gets the other kinds with
    // empty contents (their element layouts are the thin drivers' reading).
    const bool thinForm = format.textsWithLength;
    if (thinForm) start(wire::kServerPiggybackQueryCacheInvalidation);
    start(wire::kServerPiggybackOsPidMts);       // OS process id of a shared server
    if (thinForm) {
        out.writeUB2(4);
        out.writeU8(4);
        out.writeBytes(std::string_view("\x00\x00\x30\x39", 4));  // the bytes themselves, no length
    } else {
        out.writeUB2(0);
        out.writeU8(0);
    }
    if (thinForm) start(wire::kServerPiggybackTraceEvent);
    start(wire::kServerPiggybackSessionReturn);  // session state returned
    out.writeUB2(0);
    out.writeU8(0);
    if (thinForm) {
        // One state entry, a key and its value, as a session returns them.
        out.writeUB2(1);
        out.writeU8(0);
        const std::string_view key = "SESSION_STATE";
        const std::string_view value = "STABLE";
        out.writeUB2(static_cast<uint16_t>(key.size()));
        out.writeBytesWithLength(key);
        out.writeUB2(static_cast<uint16_t>(value.size()));
        out.writeBytesWithLength(value);
        out.writeUB2(0);                        // entry flags
        out.writeUB4(kSessionGetSessionChanged);  // session flags
    } else {
        out.writeUB2(0);                        // no elements
        out.writeUB4(0);                        // session flags
    }
    out.writeUB4(1);                            // session id
    out.writeUB2(1);                            // serial number
    start(wire::kServerPiggybackSync);           // session state sync
    out.writeUB2(0);
    out.writeU8(0);
    if (thinForm) {
        // What the session reports after a statement changed its state: the
        // keyword's text as the key (how the drivers read the schema, module,
        // ... from it), and an NLS setting whose value travels in the value.
        struct Entry {
            std::string_view key;
            std::string_view value;
            uint16_t keyword;
        };
        const Entry entries[] = {
            {"SCOTT", {}, wire::kKeywordCurrentSchema},
            {"ORA$BASE", {}, wire::kKeywordEdition},
            {"TESTDB", {}, kKeywordDbName},
            {"TESTPDB", {}, kKeywordPdbName},
            {"export", {}, kKeywordModule},
            {"fetch", {}, kKeywordAction},
            {"nightly", {}, kKeywordClientInfo},
            {"dw", {}, kKeywordClientId},
            {"NLS_DATE_FORMAT", "YYYY-MM-DD", 0},
        };
        out.writeUB4(static_cast<uint32_t>(std::size(entries)));
        out.writeU8(0);
        for (const Entry& e : entries) {
            out.writeUB2(static_cast<uint16_t>(e.key.size()));
            if (!e.key.empty()) out.writeBytesWithLength(e.key);
            out.writeUB2(static_cast<uint16_t>(e.value.size()));
            if (!e.value.empty()) out.writeBytesWithLength(e.value);
            out.writeUB2(e.keyword);
        }
    } else {
        out.writeUB4(0);                        // no elements
        out.writeU8(0);
    }
    out.writeUB4(0);                            // flags
    start(wire::kServerPiggybackLtxid);          // logical transaction id
    out.writeUB4(4);
    out.writeBytesWithLength(std::string("\x01\x02\x03\x04", 4));
    start(wire::kServerPiggybackAcReplayContext);  // application continuity replay context
    out.writeUB2(0);
    out.writeU8(0);
    out.writeUB4(0);                            // flags
    out.writeUB4(0);                            // error code
    out.writeU8(0);                             // queue
    if (thinForm) {
        const std::string_view context = "replay-context";
        out.writeUB4(static_cast<uint32_t>(context.size()));
        out.writeBytesWithLength(context);
    } else {
        out.writeUB4(0);                        // no context
    }
    start(wire::kServerPiggybackExtSync);        // extended sync
    out.writeUB2(0);
    out.writeU8(0);
    start(wire::kServerPiggybackSessionSignature);
    out.writeUB2(0);
    out.writeU8(0);
    out.writeUB8(0);
    out.writeUB8(0);
    out.writeUB8(0);
}

}  // namespace dw::testserver
