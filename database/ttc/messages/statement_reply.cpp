#include "database/ttc/messages/statement_reply.h"

#include "database/types/rowid.h"
#include "database/types/type_traits.h"

namespace dw::ttc {
namespace {

// Sanity caps on counts read from the wire.
constexpr uint32_t kMaxColumns = 1000;
constexpr uint32_t kMaxAnnotations = 10000;
constexpr uint32_t kMaxParameters = 100000;
constexpr uint32_t kMaxImplicitResults = 1000;

bool isNullLength(uint8_t length) { return length == 0 || length == kNullLengthIndicator; }

}  // namespace

Handled StatementReply::handle(uint8_t type, ReadBuffer& in, CallOutcome& outcome) {
    switch (type) {
        case kMsgDescribeInfo:
            skipBytesChunked(in);
            readDescribeInfo(in);
            return Handled::Yes;
        case kMsgRowHeader:
            readRowHeader(in);
            return Handled::Yes;
        case kMsgRowData:
            readRowData(in);
            return Handled::Yes;
        case kMsgBitVector: {
            in.readUB2();  // number of columns sent
            size_t bytes = (columns_.size() + 7) / 8;
            bitVector_ = in.readBytes(bytes);
            return Handled::Yes;
        }
        case kMsgIoVector:
            readIoVector(in);
            return Handled::Yes;
        case kMsgImplicitResultset:
            readImplicitResultSets(in);
            return Handled::Yes;
        case kMsgFlushOutBinds:
            outcome.flushOutBinds = true;
            return Handled::Final;  // the server waits for the go-ahead
        default:
            return Handled::No;
    }
}

void StatementReply::readDescribeInfo(ReadBuffer& in) {
    in.readUB4();  // max row size
    uint32_t count = in.readUB4();
    if (count > kMaxColumns) {
        in.failProtocol("too many columns: " + std::to_string(count));
        return;
    }
    if (count > 0) in.readU8();
    std::vector<ColumnDescription> columns;
    for (uint32_t i = 0; i < count && !in.failed(); ++i) columns.push_back(readColumnInfo(in));
    if (in.readUB4() > 0) skipBytesChunked(in);  // current date
    in.readUB4();                                // dcbflag
    in.readUB4();                                // dcbmdbz
    in.readUB4();                                // dcbmnpr
    in.readUB4();                                // dcbmxpr
    if (in.readUB4() > 0) skipBytesChunked(in);  // dcbqcky
    if (in.failed()) return;
    // A new description after a define keeps the defined wire types.
    bool sameShape = wireTypes_.size() == columns.size();
    for (size_t i = 0; sameShape && i < columns.size(); ++i) {
        sameShape = columns[i].typeCode == columns_[i].typeCode;
    }
    if (!sameShape) {
        wireTypes_.clear();
        for (const ColumnDescription& c : columns) wireTypes_.push_back(c.typeCode);
    }
    columns_ = std::move(columns);
    previous_.assign(columns_.size(), std::nullopt);
    described_ = true;
}

bool StatementReply::needsDefine() const {
    if (defined_) return false;
    for (const ColumnDescription& c : columns_) {
        if (typeTraits(c.typeCode).needsDefine) return true;
    }
    return false;
}

std::vector<uint8_t> StatementReply::defineLobs(LobFetchMode mode) {
    std::vector<uint8_t> defines;
    defined_ = true;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int inlineForm = typeTraits(columns_[i].typeCode).inlineForm;
        if (mode == LobFetchMode::Inline && inlineForm != 0) wireTypes_[i] = inlineForm;
        defines.push_back(static_cast<uint8_t>(wireTypes_[i]));
    }
    return defines;
}

bool StatementReply::carriesLocators(size_t column) const {
    return column < wireTypes_.size() && typeTraits(wireTypes_[column]).readThroughLocator;
}

ColumnDescription StatementReply::readColumnInfo(ReadBuffer& in) {
    ColumnDescription c;
    c.typeCode = in.readU8();                              // data type
    in.readU8();                                           // flags
    c.precision = static_cast<int8_t>(in.readU8());        // precision
    c.scale = static_cast<int8_t>(in.readU8());            // scale
    c.maxBytes = in.readUB4();                             // maximum size
    in.readUB4();                                          // max array elements
    in.readUB8();                                          // cont flags
    if (in.readUB4() > 0) (void)in.readBytesWithLength();  // OID
    in.readUB2();                                          // version
    in.readUB2();                                          // character set id
    c.charsetForm = in.readU8();                           // character set form
    c.maxChars = in.readUB4();                             // size in characters
    if (caps_.fieldVersion >= kFieldVersion12_2) in.readUB4();  // oaccolid
    c.nullable = in.readU8() != 0;                         // nullable
    in.readU8();                                           // v7 length of name
    if (in.readUB4() > 0) c.name = readText(in);           // name
    if (in.readUB4() > 0) c.schemaName = readText(in);     // schema
    if (in.readUB4() > 0) c.typeName = readText(in);       // type name
    in.readUB2();                                          // column position
    uint32_t udsFlags = in.readUB4();                      // uds flags
    c.isJson = (udsFlags & kUdsFlagIsJson) != 0;
    if (caps_.fieldVersion >= kFieldVersion23_1) {
        if (in.readUB4() > 0) readText(in);  // domain schema
        if (in.readUB4() > 0) readText(in);  // domain name
    }
    if (caps_.fieldVersion >= kFieldVersion23_1Ext3) {
        if (in.readUB4() > 0) {
            in.readU8();
            uint32_t annotations = in.readUB4();
            if (annotations > kMaxAnnotations) {
                in.failProtocol("too many column annotations");
                return c;
            }
            in.readU8();
            for (uint32_t i = 0; i < annotations && !in.failed(); ++i) {
                in.readUB4();
                readText(in);                        // key
                if (in.readUB4() > 0) readText(in);  // value
                in.readUB4();                        // flags
            }
            in.readUB4();  // flags
        }
    }
    if (caps_.fieldVersion >= kFieldVersion23_4) {
        in.readUB4();  // vector dimensions
        in.readU8();   // vector format
        in.readU8();   // vector flags
    }
    return c;
}

void StatementReply::readRowHeader(ReadBuffer& in) {
    in.readU8();   // flags
    in.readUB2();  // number of requests
    in.readUB4();  // iteration number
    in.readUB4();  // number of iterations
    in.readUB2();  // buffer length
    if (in.readUB4() > 0) {
        bitVector_ = in.readBytesWithLength();
    }
    if (in.readUB4() > 0) skipBytesChunked(in);  // rxhrid
}

bool StatementReply::isDuplicate(size_t column) const {
    if (!bitVector_) return false;
    size_t byte = column / 8;
    if (byte >= bitVector_->size()) return false;
    return (static_cast<uint8_t>((*bitVector_)[byte]) & (1u << (column % 8))) == 0;
}

void StatementReply::readRowData(ReadBuffer& in) {
    if (!described_) {
        in.failProtocol("row data before the column description");
        return;
    }
    if (rows_.size() >= rowLimit_) {
        in.failProtocol("more rows than asked for");
        return;
    }
    // Repeated columns take the value of the newest row: the last one here,
    // or the last one of the earlier reply once those rows were taken.
    const RawRow& reference = rows_.empty() ? previous_ : rows_.back();
    RawRow row(columns_.size());
    size_t bytes = 0;
    for (size_t i = 0; i < columns_.size() && !in.failed(); ++i) {
        if (isDuplicate(i)) {
            if (i < reference.size()) row[i] = reference[i];
        } else {
            row[i] = readColumnValue(in, columns_[i], wireTypes_[i]);
        }
        bytes += row[i] ? row[i]->size() + 1 : 1;
    }
    if (in.failed()) return;
    bitVector_.reset();
    rows_.push_back(std::move(row));
    ++callRows_;
    callBytes_ += bytes;
}

RawRow StatementReply::takeRow(bool moreToCome) {
    RawRow row = std::move(rows_.front());
    rows_.pop_front();
    if (rows_.empty()) {
        if (moreToCome) {
            previous_ = row;
        } else {
            previous_.assign(columns_.size(), std::nullopt);
        }
    }
    return row;
}

void StatementReply::dropRows() {
    if (!rows_.empty()) previous_ = std::move(rows_.back());
    rows_.clear();
}

std::optional<std::string> StatementReply::readColumnValue(ReadBuffer& in,
                                                           const ColumnDescription& column,
                                                           int type) {
    std::optional<std::string> value;
    const TypeTraits& traits = typeTraits(type);
    if (column.maxBytes == 0 && traits.noBytesAtSizeZero) return std::nullopt;
    switch (type) {
        case oracle_type::kRowId: {
            uint8_t length = in.readU8();
            if (isNullLength(length)) break;
            RowId id;
            id.objectNumber = in.readUB4();
            id.fileNumber = in.readUB2();
            id.filler = in.readU8();
            id.blockNumber = in.readUB4();
            id.rowNumber = in.readUB2();
            value = packRowId(id);
            break;
        }
        case oracle_type::kUrowId:
            if (in.readBytesWithLength()) value = in.readBytesWithLength();
            break;
        case oracle_type::kCursor: {
            // A cursor expression: the nested cursor's description and id. Its
            // value has no text, so its rows are never fetched; the marker
            // value only tells it apart from a null cursor.
            if (isNullLength(in.readU8())) break;
            StatementReply nested(caps_);
            nested.readDescribeInfo(in);
            in.readUB2();  // cursor id
            value = std::string();
            break;
        }
        case oracle_type::kClob:
        case oracle_type::kBlob:
        case oracle_type::kBfile:
            if (in.readUB4() > 0) {
                if (type != oracle_type::kBfile) {
                    in.readUB8();  // length
                    in.readUB4();  // chunk size
                }
                value = in.readBytesWithLength().value_or(std::string());  // locator
            }
            break;
        case oracle_type::kJson:
        case oracle_type::kVector:
            if (in.readUB4() > 0) {
                in.readUB8();  // size
                in.readUB4();  // chunk size
                value = in.readBytesWithLength();
                skipBytesChunked(in);  // locator
            }
            break;
        case oracle_type::kObject: {
            if (in.readUB4() > 0) (void)in.readBytesWithLength();  // type OID
            if (in.readUB4() > 0) (void)in.readBytesWithLength();  // OID
            if (in.readUB4() > 0) (void)in.readBytesWithLength();  // snapshot
            in.readUB2();                                          // version
            uint32_t length = in.readUB4();
            in.readUB2();  // flags
            if (length > 0) value = in.readBytesWithLength();
            break;
        }
        default:
            // Character, raw, number, date, timestamp, interval, float and
            // boolean values all travel as length-prefixed bytes.
            value = in.readBytesWithLength();
            break;
    }
    if (traits.travelsAsLong || column.maxBytes > caps_.maxStringSize) {
        in.readSB4();  // null indicator
        in.readUB4();  // return code
    }
    return value;
}

void StatementReply::readIoVector(ReadBuffer& in) {
    in.readU8();                          // flag
    uint16_t requests = in.readUB2();     // number of requests
    uint32_t iteration = in.readUB4();    // iteration number
    uint64_t binds = uint64_t{iteration} * 256 + requests;
    in.readUB4();                         // iterations this time
    in.readUB2();                         // buffer length
    in.skip(in.readUB2());                // bit vector
    in.skip(in.readUB2());                // rowid
    if (binds > kMaxParameters) {
        in.failProtocol("too many bind directions");
        return;
    }
    in.skip(static_cast<size_t>(binds));  // bind directions (no binds are sent)
}

void StatementReply::readImplicitResultSets(ReadBuffer& in) {
    // Result sets returned by a PL/SQL block: read and set aside, since the
    // export takes the statement's own result only.
    uint32_t count = in.readUB4();
    if (count > kMaxImplicitResults) {
        in.failProtocol("too many implicit result sets");
        return;
    }
    for (uint32_t i = 0; i < count && !in.failed(); ++i) {
        in.skip(in.readU8());
        StatementReply nested(caps_);
        nested.readDescribeInfo(in);
        in.readUB2();  // cursor id
    }
}

void StatementReply::handleParameters(ReadBuffer& in, CallOutcome& outcome) {
    uint16_t count = in.readUB2();  // al8o4
    uint64_t high = 0;
    uint64_t low = 0;
    for (uint16_t i = 0; i < count && !in.failed(); ++i) {
        uint32_t v = in.readUB4();
        if (i == kAl8o4QueryIdHigh) high = v;
        if (i == kAl8o4QueryIdLow) low = v;
    }
    if (count > kAl8o4QueryIdHigh) {
        uint64_t id = (high << 32) | low;
        if (id != 0) outcome.queryId = id;
    }
    in.skip(in.readUB2());  // al8txl
    uint16_t pairs = in.readUB2();
    for (uint16_t i = 0; i < pairs && !in.failed(); ++i) {
        if (in.readUB2() > 0) readText(in);          // key
        if (in.readUB2() > 0) skipBytesChunked(in);  // value
        in.readUB2();                                // keyword number
    }
    in.skip(in.readUB2());  // registration
}

}  // namespace dw::ttc
