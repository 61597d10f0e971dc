#include "test-server/request_reader.h"

#include <algorithm>

#include "database/wire/ttc_constants.h"

namespace dw::testserver {

using wire::ReadBuffer;

namespace {

constexpr uint32_t kMaxBinds = 65535;
constexpr size_t kMaxPairText = 65536;  // longer login texts are a malformed request

// A key or value of a login pair: a UB4 length, then the bytes with their
// own length, or chunks after the long-length indicator.
std::string readPairText(ReadBuffer& in, bool ub4ChunkLengths) {
    if (in.readUB4() == 0 || in.failed()) return {};
    const uint8_t length = in.readU8();
    if (length == wire::kNullLengthIndicator) return {};
    if (length != wire::kLongLengthIndicator) return in.readBytes(length);
    if (ub4ChunkLengths) return in.readChunks();
    std::string text;
    for (;;) {
        const uint8_t chunk = in.readU8();
        if (chunk == 0 || in.failed()) break;
        if (text.size() > kMaxPairText) {
            in.failProtocol("login value too long");
            break;
        }
        text += in.readBytes(chunk);
    }
    return text;
}

}  // namespace

Result<AuthRequest> readAuthRequest(ReadBuffer& in, bool textsWithLength, bool ub4ChunkLengths) {
    AuthRequest r;
    in.readU8();                       // user pointer
    uint32_t userLength = in.readUB4();
    r.mode = in.readUB4();             // authentication mode
    in.readU8();                       // pointer (key/value pairs)
    uint32_t pairs = in.readUB4();
    in.readU8();
    in.readU8();
    if (userLength > 0 && userLength < 4096) {
        r.user = textsWithLength ? in.readBytesWithLength().value_or(std::string()) : in.readBytes(userLength);
    }
    for (uint32_t i = 0; i < pairs && i < 256 && !in.failed(); ++i) {
        std::string key = readPairText(in, ub4ChunkLengths);
        std::string value = readPairText(in, ub4ChunkLengths);
        in.readUB4();  // flags
        r.values[key] = value;
    }
    if (in.failed()) return in.error();
    return r;
}

Result<ExecuteRequest> readExecuteRequest(ReadBuffer& in, uint8_t function, uint8_t fieldVersion,
                                          bool textsWithLength, bool sb1Universal) {
    ExecuteRequest r;
    if (function == wire::kFuncExecute) {
        r.options = in.readUB4();                       // execute options
        r.cursorId = in.readUB4();                      // cursor id
        bool hasSql = in.readU8() != 0;                 // pointer (SQL)
        uint32_t sqlLength = in.readUB4();
        in.readU8();                                    // pointer (al8i4)
        uint32_t al8i4Length = in.readUB4();
        in.readU8();                                    // pointer (al8o4)
        in.readU8();                                    // pointer (al8o4l)
        in.readUB4();                                   // prefetch buffer size
        r.numIters = in.readUB4();                      // prefetch rows
        in.readUB4();                                   // max long size
        in.readU8();                                    // pointer (binds)
        r.numBinds = in.readUB4();
        for (int i = 0; i < 5; ++i) in.readU8();        // al8pp, al8txn, al8txl, al8kv, al8kvl
        in.readU8();                                    // pointer (defines)
        uint32_t numDefines = in.readUB4();
        in.readUB4();                                   // registration id
        in.readU8();                                    // pointer (al8objlist)
        in.readU8();                                    // pointer (al8objlen)
        in.readU8();                                    // pointer (al8blv)
        in.readUB4();                                   // al8blv
        in.readU8();                                    // pointer (al8dnam)
        in.readUB4();                                   // al8dnaml
        in.readUB4();                                   // al8regid_msb
        if (fieldVersion >= wire::kFieldVersion12_1) {
            // The DML row counts came with 12.1: the JDBC thin driver sends
            // an 11.2 server the SQL right after al8regid_msb.
            in.readU8();                                // pointer (DML row counts)
            in.readUB4();
            in.readU8();
        }
        if (fieldVersion >= wire::kFieldVersion12_2) {
            in.readU8();                                // pointer (SQL signature)
            in.readUB4();
            in.readU8();                                // pointer (SQL id)
            in.readUB4();
            in.readU8();
            if (fieldVersion >= wire::kFieldVersion12_2Ext1) {
                in.readU8();                            // pointer (chunk ids)
                in.readUB4();
            }
        }
        if (hasSql) {
            r.sql = textsWithLength ? in.readBytesWithLength().value_or(std::string())
                                    : in.readBytes(std::min<uint32_t>(sqlLength, 1u << 20));
        }
        uint32_t executionCount = 0;
        for (uint32_t i = 0; i < al8i4Length && i < 64 && !in.failed(); ++i) {
            uint32_t value = in.readUB4();
            if (i == 1) executionCount = value;         // al8i4[1]
            if (i == 9) r.dmlOptions = value;           // al8i4[9]
        }
        r.executions = executionCount;
        for (uint32_t i = 0; i < r.numBinds && i < kMaxBinds && !in.failed(); ++i) {
            r.binds.push_back(readBindMetadata(in, fieldVersion, sb1Universal));
        }
        // A fetch on an open cursor: the thin drivers name the rows in both
        // places, the JDBC thin driver (on its define call) in al8i4[1] only.
        if (r.numIters == 0 && !(r.options & wire::kExecParse)) r.numIters = executionCount;
        for (uint32_t i = 0; i < numDefines && i < 1000 && !in.failed(); ++i) {
            uint8_t type = in.readU8();
            in.readU8();                                // flags
            in.readU8();
            in.readU8();
            in.readUB4();                               // max size
            in.readUB4();                               // max array elements
            uint64_t continuation = in.readUB8();       // continuation flags
            if (in.readUB4() > 0) in.skipBytesWithLength();  // OID
            in.readUB2();                               // version
            in.readUB2();                               // character set
            in.readU8();                                // character set form
            in.readUB4();                               // LOB prefetch length
            if (fieldVersion >= wire::kFieldVersion12_2) in.readUB4();
            r.defines.push_back({type, (continuation & wire::kLobPrefetchFlag) != 0});
        }
        if (in.failed()) return in.error();
    } else {
        r.cursorId = in.readUB4();
        r.numIters = in.readUB4();
        in.readUB4();                                   // execute flags 1
        in.readUB4();                                   // execute flags 2
        if (in.failed()) return in.error();
        r.executions = r.numIters;
        r.options = wire::kExecExecute | (function == wire::kFuncReexecuteAndFetch ? wire::kExecFetch : 0);
    }
    return r;
}

Result<FetchRequest> readFetchRequest(ReadBuffer& in) {
    FetchRequest r;
    r.cursorId = in.readUB4();
    r.count = in.readUB4();
    if (in.failed()) return in.error();
    return r;
}

Result<PiggybackRequest> readPiggyback(ReadBuffer& in, uint8_t fieldVersion) {
    PiggybackRequest r;
    r.function = in.readU8();
    const uint8_t function = r.function;
    in.readU8();  // sequence number
    if (fieldVersion >= wire::kFieldVersion23_1Ext1) in.readUB8();
    if (function == wire::kFuncCloseCursors || function == wire::kFuncCancelAll) {
        in.readU8();  // pointer
        uint32_t count = in.readUB4();
        for (uint32_t i = 0; i < count && !in.failed(); ++i) r.cursorIds.push_back(in.readUB4());
    } else if (function == wire::kFuncSetSchema) {
        in.readU8();                                     // pointer
        in.readUB4();                                    // length
        in.skipBytesWithLength();                        // the schema name
    } else if (function == wire::kFuncAppContext) {
        bool hasNamespace = in.readU8() != 0;
        if (hasNamespace) in.readUB4();                  // namespace length
        in.readU8();                                     // pointer (key/value pairs)
        uint32_t pairs = in.readUB4();
        in.readUB2();                                    // set / clear flags
        in.readU8();
        in.skipBytesWithLength();                        // namespace
        for (uint32_t i = 0; i < pairs && i < 4096 && !in.failed(); ++i) {
            in.readStringWithUB4Length();                // key
            in.readStringWithUB4Length();                // value
            in.readUB4();                                // flags
        }
    } else if (function == wire::kFuncLobOp) {
        // Release of temporary LOBs: the fixed fields, then the locators.
        in.readU8();
        uint32_t total = in.readUB4();
        in.readU8();
        in.readUB4();
        in.readUB4();
        in.readUB4();
        in.readU8();
        in.readU8();
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        in.readUB8();
        in.readUB8();
        in.readU8();
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        if (total > (1u << 20)) {
            in.failProtocol("too many temporary LOBs to release");
        } else {
            r.locators = in.readBytes(total);
        }
    } else if (function == wire::kFuncSetEndToEndAttr) {
        in.readU8();
        in.readU8();
        in.readUB4();  // flags
        // Client identifier, module, action, execution context id, client
        // info, database operation: each a pointer and a length here, the
        // texts after the fixed fields in this order.
        uint32_t lengths[6] = {};
        bool present[6] = {};
        for (int i = 0; i < 4; ++i) {
            present[i] = in.readU8() != 0;
            lengths[i] = in.readUB4();
        }
        in.readU8();   // cidcct
        in.readUB4();  // cidecs
        present[4] = in.readU8() != 0;
        lengths[4] = in.readUB4();
        in.readU8();   // pointer (cideci)
        in.readUB4();  // length (cideci)
        in.readU8();   // cidcct
        in.readUB4();  // cidecs
        present[5] = in.readU8() != 0;
        lengths[5] = in.readUB4();
        for (int i = 0; i < 6; ++i) {
            if (present[i] && lengths[i] > 0) in.skipBytesWithLength();
        }
    } else if (function == wire::kFuncPipelineBegin) {
        Result<PipelineBegin> begin = readPipelineBegin(in);
        if (!begin) return begin.takeError();
        r.pipeline = *begin;
    } else if (function == wire::kFuncEndUserSecurityContext) {
        in.readUB4();                                    // attach / detach flags
        in.readU8();                                     // pointer (key/value pairs)
        uint32_t pairs = in.readUB4();
        for (uint32_t i = 0; i < pairs && i < 4096 && !in.failed(); ++i) {
            in.readUB4();                                // flags
            in.readStringWithUB4Length();                // key
            in.readStringWithUB4Length();                // text value
            in.readStringWithUB4Length();                // binary value
        }
    } else {
        return Error::protocol("unsupported piggyback " + std::to_string(function));
    }
    if (in.failed()) return in.error();
    return r;
}

Result<LobRequest> readLobRequest(ReadBuffer& in, bool ub4ChunkLengths) {
    LobRequest r;
    bool hasSource = in.readU8() != 0;                  // pointer (source locator)
    uint32_t sourceLength = in.readUB4();
    in.readU8();                                        // pointer (destination locator)
    in.readUB4();                                       // destination length
    in.readUB4();                                       // short source offset
    in.readUB4();                                       // short destination offset
    in.readU8();                                        // pointer (character set)
    in.readU8();                                        // pointer (short amount)
    r.hasBool = in.readU8() != 0;                       // pointer (boolean result)
    r.operation = in.readUB4();
    in.readU8();                                        // pointer (SCN)
    const uint32_t scnLength = in.readUB4();            // SCN array length (the JDBC driver sends one)
    r.offset = in.readUB8();                            // source offset (1-based)
    r.destinationOffset = in.readUB8();                 // destination offset
    r.sendAmount = in.readU8() != 0;
    for (int i = 0; i < 3; ++i) in.readU16BE();
    if (hasSource) r.locator = in.readBytes(std::min<uint32_t>(sourceLength, 4096));
    if (r.operation == wire::kLobOpCreateTemp) in.readUB4();  // create temporary: character set
    for (uint32_t i = 0; i < scnLength && i < 16 && !in.failed(); ++i) in.readUB4();  // SCN
    r.amount = r.sendAmount ? in.readUB8() : 0;
    // A write's data follows in a message of its own (the thin drivers send no amount with it).
    if (r.operation == wire::kLobOpWrite) {
        if (in.readU8() != wire::kMsgLobData && !in.failed()) in.failProtocol("LOB write without data");
        r.data = readValueBytes(in, ub4ChunkLengths).value_or(std::string());
    }
    if (in.failed()) return in.error();
    return r;
}

}  // namespace dw::testserver
