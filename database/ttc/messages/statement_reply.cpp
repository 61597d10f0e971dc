#include "database/ttc/messages/statement_reply.h"

#include <algorithm>

#include "database/types/rowid.h"
#include "database/types/type_traits.h"

namespace dw::ttc {
namespace {

// Sanity caps on counts read from the wire.
constexpr uint32_t kMaxColumns = 1000;
constexpr uint32_t kMaxAnnotations = 10000;
constexpr uint32_t kMaxParameters = 100000;
constexpr uint32_t kMaxImplicitResults = 1000;
// A large value arrives in pieces of this size.
constexpr size_t kLargePieceBytes = size_t{1} << 20;
// The batch's buffer keeps at most this much capacity for the next batch.
constexpr size_t kKeptBufferBytes = size_t{4} << 20;

bool isNullLength(uint8_t length) { return length == 0 || length == wire::kNullLengthIndicator; }

// Empties a buffer that is filled again batch after batch: it keeps its
// capacity for the next batch unless one batch made it large.
void clearKeepingSmallCapacity(std::string& buffer) {
    if (buffer.capacity() > kKeptBufferBytes) {
        std::string().swap(buffer);
    } else {
        buffer.clear();
    }
}

}  // namespace

Handled StatementReply::handle(uint8_t type, wire::ReadBuffer& in, CallOutcome& outcome) {
    switch (type) {
        case wire::kMsgDescribeInfo:
            skipBytesChunked(in);
            readDescribeInfo(in);
            return Handled::Yes;
        case wire::kMsgRowHeader:
            readRowHeader(in);
            return Handled::Yes;
        case wire::kMsgRowData:
            readRowData(in);
            return Handled::Yes;
        case wire::kMsgBitVector: {
            in.readUB2();  // number of columns sent
            size_t bytes = (columns_.size() + 7) / 8;
            bitVector_ = in.readBytes(bytes);
            return Handled::Yes;
        }
        case wire::kMsgIoVector:
            readIoVector(in);
            return Handled::Yes;
        case wire::kMsgImplicitResultset:
            readImplicitResultSets(in);
            return Handled::Yes;
        case wire::kMsgFlushOutBinds:
            outcome.flushOutBinds = true;
            return Handled::Final;  // the server waits for the go-ahead
        default:
            return Handled::No;
    }
}

void StatementReply::readDescribeInfo(wire::ReadBuffer& in) {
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
    if (columns.size() != columns_.size()) cells_.clear();  // rows of another width cannot be read any more
    columns_ = std::move(columns);
    findPlainColumns();
    forgetReference();
    described_ = true;
}

void StatementReply::findPlainColumns() {
    plain_.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const TypeTraits& traits = typeTraits(wireTypes_[i]);
        const bool sizeless = columns_[i].maxBytes == 0 && traits.noBytesAtSizeZero;
        const bool trailed = traits.travelsAsLong || columns_[i].maxBytes > caps_.maxStringSize;
        plain_.push_back(!traits.framedValue && !sizeless && !trailed);
    }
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
    findPlainColumns();
    return defines;
}

bool StatementReply::carriesLocators(size_t column) const {
    return column < wireTypes_.size() && typeTraits(wireTypes_[column]).readThroughLocator;
}

ColumnDescription StatementReply::readColumnInfo(wire::ReadBuffer& in) {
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
    if (caps_.fieldVersion >= wire::kFieldVersion12_2) in.readUB4();  // oaccolid
    c.nullable = in.readU8() != 0;                         // nullable
    in.readU8();                                           // v7 length of name
    if (in.readUB4() > 0) c.name = readText(in);           // name
    if (in.readUB4() > 0) c.schemaName = readText(in);     // schema
    if (in.readUB4() > 0) c.typeName = readText(in);       // type name
    in.readUB2();                                          // column position
    uint32_t udsFlags = in.readUB4();                      // uds flags
    c.isJson = (udsFlags & wire::kUdsFlagIsJson) != 0;
    if (caps_.fieldVersion >= wire::kFieldVersion23_1) {
        if (in.readUB4() > 0) readText(in);  // domain schema
        if (in.readUB4() > 0) readText(in);  // domain name
    }
    if (caps_.fieldVersion >= wire::kFieldVersion23_1Ext3) {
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
    if (caps_.fieldVersion >= wire::kFieldVersion23_4) {
        in.readUB4();  // vector dimensions
        in.readU8();   // vector format
        in.readU8();   // vector flags
    }
    return c;
}

void StatementReply::readRowHeader(wire::ReadBuffer& in) {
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

void StatementReply::readRowData(wire::ReadBuffer& in) {
    if (!described_) {
        in.failProtocol("row data before the column description");
        return;
    }
    if (rowCount() >= rowLimit_) {
        in.failProtocol("more rows than asked for");
        return;
    }
    const size_t firstCell = cells_.size();
    const size_t bytesBefore = bytes_.size();
    const size_t largeBefore = large_.size();
    size_t bytes = 0;
    for (size_t i = 0; i < columns_.size() && !in.failed(); ++i) {
        const Cell cell = isDuplicate(i) ? repeatedValue(firstCell, i)
                          : plain_[i]    ? readLengthPrefixed(in)
                                         : readColumnValue(in, columns_[i], wireTypes_[i]);
        cells_.push_back(cell);
        bytes += sizeof(Cell) + this->bytes(cell).size();
    }
    if (columns_.empty()) cells_.emplace_back();
    if (bytes_.size() > kMaxBatchBytes) in.failProtocol("batch of rows is too large");
    if (in.failed()) {
        // A row that did not arrive whole leaves nothing behind.
        cells_.resize(firstCell);
        bytes_.resize(bytesBefore);
        large_.resize(largeBefore);
        return;
    }
    bitVector_.reset();
    ++callRows_;
    callBytes_ += bytes;
}

// Repeated columns take the value of the newest row: the last one here, or
// the last one of the earlier batch once those rows were let go.
// `rowStart` is where the row being read begins among the cells.
Cell StatementReply::repeatedValue(size_t rowStart, size_t column) {
    if (rowStart == 0) {
        if (column >= previousCells_.size()) return Cell{};
        const Cell& cell = previousCells_[column];
        if (cell.kind() == Cell::Kind::Large) return storeLarge(previousLarge_[cell.at()]);
        if (cell.kind() == Cell::Kind::Inline) {
            return storeInline(std::string_view(previousBytes_).substr(cell.at(), cell.size()));
        }
        return Cell{};
    }
    const Cell cell = cells_[rowStart - width() + column];
    // A large value is taken by whoever decodes it, so each row gets its own.
    if (cell.kind() == Cell::Kind::Large) return storeLarge(large_[cell.at()]);
    return cell;
}

Cell StatementReply::storeInline(std::string_view value) {
    const Cell cell = Cell::inlined(bytes_.size(), value.size());
    bytes_.append(value);
    return cell;
}

Cell StatementReply::storeLarge(std::string value) {
    large_.push_back(std::move(value));
    return Cell::large(large_.size() - 1);
}

void StatementReply::forgetReference() {
    previousCells_.assign(columns_.size(), Cell{});
    previousBytes_.clear();
    previousLarge_.clear();
}

void StatementReply::keepNewestAndClear(bool keep) {
    if (keep && rowCount() > 0) {
        // The newest row's bytes move to storage of their own, its large
        // values moved rather than copied.
        previousCells_.clear();
        clearKeepingSmallCapacity(previousBytes_);
        previousLarge_.clear();
        for (const Cell& cell : rowCells(rowCount() - 1)) {
            if (cell.kind() == Cell::Kind::Large) {
                previousLarge_.push_back(std::move(large_[cell.at()]));
                previousCells_.push_back(Cell::large(previousLarge_.size() - 1));
            } else if (cell.kind() == Cell::Kind::Inline) {
                previousCells_.push_back(Cell::inlined(previousBytes_.size(), cell.size()));
                previousBytes_.append(bytes(cell));
            } else {
                previousCells_.emplace_back();
            }
        }
        previousCells_.resize(columns_.size());
    }
    cells_.clear();
    large_.clear();
    clearKeepingSmallCapacity(bytes_);
}

void StatementReply::dropRows() { keepNewestAndClear(true); }

void StatementReply::releaseRows(bool moreToCome) {
    keepNewestAndClear(moreToCome);
    if (!moreToCome) forgetReference();
}

// Values of columns that are not plain (see findPlainColumns) have framing of
// their own around the bytes, or none at all.
Cell StatementReply::readColumnValue(wire::ReadBuffer& in, const ColumnDescription& column, int type) {
    Cell value;
    const TypeTraits& traits = typeTraits(type);
    if (column.maxBytes == 0 && traits.noBytesAtSizeZero) return value;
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
            value = storeInline(packRowId(id));
            break;
        }
        case oracle_type::kUrowId:
            if (in.readBytesWithLength()) value = readLengthPrefixed(in);
            break;
        case oracle_type::kCursor: {
            // A cursor expression: the nested cursor's description and id. Its
            // value has no text, so its rows are never fetched; the marker
            // value only tells it apart from a null cursor.
            if (isNullLength(in.readU8())) break;
            StatementReply nested(caps_);
            nested.readDescribeInfo(in);
            in.readUB2();  // cursor id
            value = storeInline({});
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
                value = readLengthPrefixed(in);  // locator
                if (value.kind() == Cell::Kind::Null) value = storeInline({});
            }
            break;
        case oracle_type::kJson:
        case oracle_type::kVector:
            if (in.readUB4() > 0) {
                in.readUB8();  // size
                in.readUB4();  // chunk size
                value = readLengthPrefixed(in);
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
            if (length > 0) value = readLengthPrefixed(in);
            break;
        }
        default:
            // Character, raw, number, date, timestamp, interval, float and
            // boolean values all travel as length-prefixed bytes (types
            // without framedValue).
            value = readLengthPrefixed(in);
            break;
    }
    if (traits.travelsAsLong || column.maxBytes > caps_.maxStringSize) {
        in.readSB4();  // null indicator
        in.readUB4();  // return code
    }
    return value;
}

// A length-prefixed byte string (short or chunked form) into the batch's storage.
Cell StatementReply::readLengthPrefixed(wire::ReadBuffer& in) {
    const uint8_t length = in.readU8();
    if (in.failed() || isNullLength(length)) return Cell{};
    if (length == wire::kLongLengthIndicator) return readChunked(in);
    // The cell is made after the copy, from values kept whole across it.
    const size_t at = bytes_.size();
    if (!in.appendBytes(bytes_, length)) return Cell{};
    return Cell::inlined(at, length);
}

// The chunks of a value whose total length is not sent ahead. Up to
// kLargeValueBytes they go into the batch's buffer; a value that grows past
// that continues in pieces of kLargePieceBytes, which are joined into one
// string of the exact size once the value is whole, each piece freed as soon
// as it is copied, so that the value is never resident twice.
Cell StatementReply::readChunked(wire::ReadBuffer& in) {
    const size_t start = bytes_.size();
    std::vector<std::string> pieces;
    size_t total = 0;
    while (!in.failed()) {
        const uint32_t chunk = in.readUB4();
        if (chunk == 0 || in.failed()) break;
        if (total + chunk > wire::kMaxValueSize) {
            in.failProtocol("chunked value is too large");
            break;
        }
        if (pieces.empty() && total + chunk <= kLargeValueBytes) {
            in.appendBytes(bytes_, chunk);
        } else {
            if (pieces.empty()) {
                // Past the inline size: what is here becomes the first piece.
                pieces.emplace_back().reserve(kLargePieceBytes);
                pieces.back().assign(bytes_, start, total);
                bytes_.resize(start);
            }
            for (size_t left = chunk; left > 0 && !in.failed();) {
                std::string* piece = &pieces.back();
                if (piece->size() == kLargePieceBytes) {
                    piece = &pieces.emplace_back();
                    piece->reserve(kLargePieceBytes);
                }
                const size_t take = std::min(left, kLargePieceBytes - piece->size());
                in.appendBytes(*piece, take);
                left -= take;
            }
        }
        total += chunk;
    }
    if (in.failed()) {
        bytes_.resize(start);
        return Cell{};
    }
    if (pieces.empty()) return Cell::inlined(start, total);
    std::string whole;
    whole.reserve(total);
    for (std::string& piece : pieces) {
        whole.append(piece);
        std::string().swap(piece);
    }
    return storeLarge(std::move(whole));
}

void StatementReply::readIoVector(wire::ReadBuffer& in) {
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

void StatementReply::readImplicitResultSets(wire::ReadBuffer& in) {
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

void StatementReply::handleParameters(wire::ReadBuffer& in, CallOutcome& outcome) {
    uint16_t count = in.readUB2();  // al8o4
    uint64_t high = 0;
    uint64_t low = 0;
    for (uint16_t i = 0; i < count && !in.failed(); ++i) {
        uint32_t v = in.readUB4();
        if (i == wire::kAl8o4QueryIdHigh) high = v;
        if (i == wire::kAl8o4QueryIdLow) low = v;
    }
    if (count > wire::kAl8o4QueryIdHigh) {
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
