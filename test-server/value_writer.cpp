#include "test-server/value_writer.h"

#include <charconv>

#include "database/types/column_description.h"
#include "database/types/datetime.h"
#include "database/types/number.h"
#include "database/types/type_traits.h"
#include "test-server/reply_writer.h"
#include "test-server/value_encoder.h"

namespace dw::testserver {

using wire::WriteBuffer;

namespace {

// True when writeValue gives the same bytes for the same cell every time: not
// for values the server keeps (LOB locators, XML documents in LOBs) or opens
// (cursors).
bool sameBytesEachTime(const Column& column, uint8_t define, uint32_t maxStringSize) {
    ColumnType type = column.type->type;
    if (type == ColumnType::RefCursor || type == ColumnType::XmlType || type == ColumnType::Bfile) return false;
    const TypeTraits& traits = typeTraits(column.type->oracleType);
    bool inlineLong = traits.travelsAsLong || (traits.readThroughLocator && define == traits.inlineForm) ||
                      defaultColumnSize(column) > maxStringSize;
    return !traits.readThroughLocator || inlineLong;
}

// True for a column whose value travels as its bytes with a length prefix only.
bool plainValue(const Column& column, uint32_t maxStringSize) {
    const TypeTraits& traits = typeTraits(column.type->oracleType);
    return !traits.travelsAsLong && !traits.readThroughLocator && defaultColumnSize(column) <= maxStringSize;
}

}  // namespace

Result<bool> ValueWriter::writeGenerated(WriteBuffer& out, const Statement& statement, size_t column,
                                         const ColumnDefine& define, int64_t row) {
    const Generator& generator = statement.generators[column];
    const Column& col = statement.columns[column];
    ColumnType type = col.type->type;
    switch (generator.kind) {
    case Generator::Kind::Constant:
    case Generator::Kind::Cycle: {
        if (!sameBytesEachTime(col, define.type, format_.maxStringSize)) return false;
        std::vector<RepeatedValues>& columns = repeated_[&statement];
        if (columns.size() != statement.columns.size()) columns.resize(statement.columns.size());
        RepeatedValues& values = columns[column];
        int defineKey = define.type | (define.lobPrefetch ? 0x100 : 0);
        if (values.define != defineKey) {
            values.define = defineKey;
            values.bytes.assign(generator.values.size(), std::nullopt);
        }
        size_t index = static_cast<size_t>(row % static_cast<int64_t>(generator.values.size()));
        std::optional<std::string>& bytes = values.bytes[index];
        if (!bytes) {
            WriteBuffer one;
            if (Status st = writeValue(one, col, define, generator.values[index]); !st) return st.takeError();
            bytes = one.take();
        }
        out.writeBytes(*bytes);
        return true;
    }
    case Generator::Kind::Sequence: {
        if (type != ColumnType::Number || !plainValue(col, format_.maxStringSize)) return false;
        char digits[24];
        int64_t value = generator.start + row * generator.step;
        std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        Result<std::string> bytes = encodeNumber(std::string_view(digits, static_cast<size_t>(end.ptr - digits)));
        if (!bytes) return false;
        out.writeBytesWithLength(*bytes);
        return true;
    }
    case Generator::Kind::Text: {
        bool utf8 = format_.clientCharset == wire::kCharsetUtf8 || format_.clientCharset == 0;
        if (type != ColumnType::Varchar2 || !utf8 || !plainValue(col, format_.maxStringSize)) return false;
        char digits[24];
        std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, row + 1);
        text_.assign(generator.prefix);
        text_.append(digits, end.ptr);
        writeValueBytes(out, format_, text_);
        return true;
    }
    case Generator::Kind::Date: {
        if (type != ColumnType::Date || !plainValue(col, format_.maxStringSize)) return false;
        TimestampValue value = generator.dateFor(row + 1);
        if (value.year < 1 || value.year > 9999) return false;
        Result<std::string> bytes = encodeDate(value);
        if (!bytes) return false;
        out.writeBytesWithLength(*bytes);
        return true;
    }
    case Generator::Kind::Null:
        return false;
    }
    return false;
}

Status ValueWriter::writeValue(WriteBuffer& out, const Column& column, const ColumnDefine& define, const Cell& cell) {
    ColumnType type = column.type->type;
    const TypeTraits& traits = typeTraits(column.type->oracleType);
    // LOBs travel as locators unless the client defined them as their inline form.
    bool isLob = traits.readThroughLocator;
    bool inlineLong = traits.travelsAsLong || (isLob && define.type == traits.inlineForm) ||
                      defaultColumnSize(column) > format_.maxStringSize;

    if (cell.kind == Cell::Kind::XmlLob && type != ColumnType::XmlType) {
        return Error::generic("column " + column.name + ": an xml_lob cell needs an XMLTYPE column");
    }
    std::optional<std::string> bytes;
    if (cell.kind == Cell::Kind::Text && type != ColumnType::RefCursor) {
        // CLOB contents stay UTF-8 behind a locator (lengths and offsets count
        // characters); each piece read is converted.
        CharsetTarget charsets{type == ColumnType::Clob && !inlineLong ? uint16_t{wire::kCharsetUtf8} : format_.clientCharset,
                               scenario_.database.ncharsetId};
        if (type == ColumnType::NClob && !inlineLong) {
            // A national character LOB is kept in UTF-16 whatever the national
            // character set (as the database keeps LOBs of a variable-width
            // set): its locator says so and lengths count 2-byte units.
            Result<std::string> utf16 = utf8ToUtf16Be(cell.text);
            if (!utf16) return Error::generic("column " + column.name + ": " + utf16.error().text);
            bytes = std::move(utf16.value());
        } else {
            Result<std::string> encoded = encodeCellText(column, cell.text, charsets);
            if (!encoded) return encoded.takeError();
            bytes = std::move(encoded.value());
        }
    }

    if (cell.kind == Cell::Kind::Wire) {
        out.writeBytes(cell.text);
    } else if ((isLob || type == ColumnType::Bfile) && !inlineLong) {
        if (!bytes) {
            out.writeUB4(0);
        } else {
            uint64_t length = type == ColumnType::Clob    ? utf8Length(*bytes)
                              : type == ColumnType::NClob ? bytes->size() / 2
                                                          : bytes->size();
            std::string locator = lobs_.keep(std::move(*bytes), type);
            out.writeUB4(static_cast<uint32_t>(kLocatorSize));
            // The length and chunk size for a column the client defined: the
            // thin drivers define LOBs with the prefetch flag and read the
            // locator next. The JDBC driver defines them without it only when
            // the query needs a define call (a VECTOR column) and then reads
            // a character-set flag (0: none follows) and the locator in a
            // block led by its 2-byte length; when it fetches without
            // defining, it reads the locator right after its size.
            bool defined = define.lobPrefetch || define.type != 0;
            if (type != ColumnType::Bfile && defined) {
                out.writeUB8(length);
                out.writeUB4(kLobChunkSize);
            }
            if (type != ColumnType::Bfile && defined && !define.lobPrefetch) {
                out.writeU8(0);
                std::string block{static_cast<char>(locator.size() >> 8), static_cast<char>(locator.size() & 0xFF)};
                writeValueBytes(out, format_, block + locator);
            } else {
                writeValueBytes(out, format_, locator);
            }
        }
    } else if (type == ColumnType::Vector || type == ColumnType::Json) {
        // Vectors and JSON travel like LOB values with their image inline.
        if (!bytes) {
            out.writeUB4(0);
        } else {
            out.writeUB4(static_cast<uint32_t>(bytes->size()));
            out.writeUB8(bytes->size());
            out.writeUB4(kLobChunkSize);
            writeValueBytes(out, format_, *bytes);
            writeValueBytes(out, format_, std::string(kLocatorSize, '\0'));
        }
    } else if (type == ColumnType::XmlType) {
        // An object value: type id, object id, snapshot, version, then the image:
        // flags (8.1 image, no prefix segment), version, long length, a skipped
        // byte, the XML flags and the payload: the text (flag 4), or the locator
        // of a character LOB holding the document (flag 1).
        std::string image;
        char xmlFlag = '\x04';
        if (cell.kind == Cell::Kind::XmlLob) {
            // Kept like a CLOB (UTF-8, each piece read converted) or, flagged
            // in the locator, like an NCLOB in UTF-16.
            xmlFlag = '\x01';
            if (cell.utf16) {
                Result<std::string> utf16 = utf8ToUtf16Be(cell.text);
                if (!utf16) return Error::generic("column " + column.name + ": " + utf16.error().text);
                bytes = lobs_.keep(std::move(utf16.value()), ColumnType::NClob);
            } else {
                bytes = lobs_.keep(cell.text, ColumnType::Clob);
            }
        }
        if (bytes) {
            uint32_t length = static_cast<uint32_t>(bytes->size() + 12);
            image = {'\x84', '\x01', '\xFE', static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                     static_cast<char>(length >> 8), static_cast<char>(length), '\0', '\0', '\0', '\0', xmlFlag};
            image += *bytes;
        }
        out.writeUB4(0);                                // type id
        out.writeUB4(0);                                // object id
        out.writeUB4(0);                                // snapshot
        out.writeUB2(0);                                // version
        out.writeUB4(static_cast<uint32_t>(image.size()));
        out.writeUB2(1);                                // flags: top level
        if (!image.empty()) writeValueBytes(out, format_, image);
    } else if (type == ColumnType::RefCursor && cell.kind == Cell::Kind::Text) {
        // A cursor over another query of the scenario, named by its SQL text.
        const Statement* inner = scenario_.findStatement(cell.text);
        if (!inner || !inner->isQuery) {
            return Error::generic("column " + column.name + ": no query \"" + cell.text + "\" for the cursor");
        }
        uint32_t id = openCursor_(*inner);
        out.writeU8(1);
        writeDescribeBody(out, format_, inner->columns);
        out.writeUB2(static_cast<uint16_t>(id));
    } else if (type == ColumnType::Rowid) {
        if (!bytes) {
            out.writeU8(0);
        } else {
            out.writeU8(static_cast<uint8_t>(bytes->size()));
            out.writeBytes(*bytes);
        }
    } else if (type == ColumnType::Urowid) {
        if (!bytes) {
            out.writeU8(0);
        } else {
            writeValueBytes(out, format_, std::string(1, static_cast<char>(bytes->size())));
            writeValueBytes(out, format_, *bytes);
        }
    } else if (!bytes) {
        out.writeU8(0);
    } else {
        writeValueBytes(out, format_, *bytes);
    }
    if (inlineLong && cell.kind != Cell::Kind::Wire) {
        out.writeSB4(bytes ? 0 : -1);  // indicator
        out.writeUB4(0);               // return code
    }
    return {};
}

Status ValueWriter::writeRow(WriteBuffer& out, const Statement& statement, const std::vector<ColumnDefine>& defines,
                             int64_t row) {
    out.writeU8(wire::kMsgRowData);
    for (size_t i = 0; i < statement.columns.size(); ++i) {
        ColumnDefine define = i < defines.size() ? defines[i] : ColumnDefine{};
        if (statement.generatedCount) {
            Result<bool> written = writeGenerated(out, statement, i, define, row);
            if (!written) return written.takeError();
            if (*written) continue;
        }
        Cell cell = statement.generatedCount ? statement.generators[i].cellFor(row + 1)
                                             : statement.rows[static_cast<size_t>(row)][i];
        if (Status st = writeValue(out, statement.columns[i], define, cell); !st) return st;
    }
    return {};
}

}  // namespace dw::testserver
