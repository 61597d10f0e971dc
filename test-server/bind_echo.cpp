/*
 * Answers a query of the form SELECT :a, :b FROM DUAL by sending the bound values back as its
 * result. bindEchoColumns recognises the text and yields the column names; makeBindEcho then pairs
 * those names with the bind metadata by position, picks a column type for each through
 * bindColumnType, and encodes each bound row cell by cell. LOB binds carry only a locator, so
 * their content is looked up in the LobStore passed in.
 */
#include "test-server/bind_echo.h"

#include <algorithm>
#include <cctype>

#include "database/types/charset_converter.h"
#include "database/types/column_description.h"
#include "database/wire/ttc_constants.h"
#include "database/wire/write_buffer.h"

namespace dw::testserver {
namespace {

constexpr int kUnconstrainedNumberScale = -127;

void skipSpace(std::string_view sql, size_t& i) {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
}

// Matches the keyword `word` (case-insensitive) followed by a non-word character.
bool keyword(std::string_view sql, size_t& i, std::string_view word) {
    // `i` must not be past the end: the subtraction is unsigned and would wrap to a huge length.
    if (sql.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (std::toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
    }
    // The end of the text also ends a word. "SELECT:a" matches because a colon is no word
    // character, while "SELECTED" does not.
    size_t end = i + word.size();
    if (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) return false;
    i = end;
    return true;
}


std::string hexText(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    // Reading each byte as unsigned keeps the table index from going negative for bytes of 0x80
    // and above. The byte 0x4F gives "4F".
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// The cell of one bound value in a column of `type`.
Result<Cell> echoCell(ColumnType type, const BindValue& value, const ReplyFormat& format, const LobStore& lobs) {
    // Tested before the type, so a null LOB bind never reaches the locator lookup and cannot fail
    // there.
    if (value.null) return Cell{};
    wire::WriteBuffer out;
    switch (type) {
    case ColumnType::Clob:
    case ColumnType::NClob:
    case ColumnType::Blob: {
        // The content of the client's temporary LOB, in a LOB of the reply's own.
        const LobStore::Lob* lob = lobs.find(value.bytes);
        if (!lob) return Error::generic("ORA-22275: invalid LOB locator specified");
        // The three LOB types differ only in their text: a BLOB becomes hex digits, a CLOB is
        // passed on unchanged, and an NCLOB is converted from UTF-16, which can fail.
        if (type == ColumnType::Blob) return Cell{Cell::Kind::Text, hexText(lob->content)};
        if (type == ColumnType::Clob) return Cell{Cell::Kind::Text, lob->content};
        Result<std::string> utf8 = convertToUtf8(wire::kCharsetUtf16, lob->content);
        if (!utf8) return utf8.takeError();
        return Cell{Cell::Kind::Text, *utf8};
    }
    case ColumnType::Json:
    case ColumnType::Vector:
        // The image inline, as a LOB value with its length, then an empty locator.
        out.writeUB4(static_cast<uint32_t>(value.bytes.size()));
        out.writeUB8(value.bytes.size());
        out.writeUB4(kLobChunkSize);
        writeValueBytes(out, format, value.bytes);
        writeValueBytes(out, format, std::string(kLocatorSize, '\0'));
        break;
    case ColumnType::Long:
    case ColumnType::LongRaw:
        // LONG values are followed by two more fields that the other types lack; leaving them out
        // would shift whatever is read after this cell.
        writeValueBytes(out, format, value.bytes);
        out.writeSB4(0);  // indicator
        out.writeUB4(0);  // return code
        break;
    default:
        writeValueBytes(out, format, value.bytes);
        break;
    }
    return Cell{Cell::Kind::Wire, out.take()};
}

}  // namespace

// A long bind takes precedence over the national form: a national VARCHAR bind with `isLong` set
// becomes Long, not NVarchar2. A type with no column counterpart gives nothing, which makeBindEcho
// turns into an error.
std::optional<ColumnType> bindColumnType(const BindMetadata& bind, bool isLong) {
    const bool national = bind.charsetForm == kCharsetFormNational;
    switch (bind.type) {
    case oracle_type::kVarchar:
    case oracle_type::kRowId:
    case oracle_type::kUrowId:
        return isLong ? ColumnType::Long : national ? ColumnType::NVarchar2 : ColumnType::Varchar2;
    case oracle_type::kChar:
        return isLong ? ColumnType::Long : national ? ColumnType::NChar : ColumnType::Char;
    case oracle_type::kLong: return ColumnType::Long;
    case oracle_type::kRaw: return isLong ? ColumnType::LongRaw : ColumnType::Raw;
    case oracle_type::kLongRaw: return ColumnType::LongRaw;
    case oracle_type::kNumber:
    case 3:  // binary integer
        return ColumnType::Number;
    case oracle_type::kBinaryFloat: return ColumnType::BinaryFloat;
    case oracle_type::kBinaryDouble: return ColumnType::BinaryDouble;
    case oracle_type::kDate: return ColumnType::Date;
    case oracle_type::kTimestamp: return ColumnType::Timestamp;
    case oracle_type::kTimestampTz: return ColumnType::TimestampTz;
    case oracle_type::kTimestampLtz: return ColumnType::TimestampLtz;
    case oracle_type::kIntervalYearToMonth: return ColumnType::IntervalYm;
    case oracle_type::kIntervalDayToSecond: return ColumnType::IntervalDs;
    case oracle_type::kBoolean: return ColumnType::Boolean;
    case oracle_type::kClob: return national ? ColumnType::NClob : ColumnType::Clob;
    case oracle_type::kBlob: return ColumnType::Blob;
    case oracle_type::kJson: return ColumnType::Json;
    case oracle_type::kVector: return ColumnType::Vector;
    default: return std::nullopt;
    }
}

// Gives nothing for any statement that is not exactly this shape. For example, select :a, :"b c"
// from dual gives ":A" and ":b c": the colon stays in the name, and only unquoted names are
// converted to upper case.
std::optional<std::vector<std::string>> bindEchoColumns(std::string_view sql) {
    size_t i = 0;
    skipSpace(sql, i);
    if (!keyword(sql, i, "SELECT")) return std::nullopt;
    std::vector<std::string> names;
    for (;;) {
        skipSpace(sql, i);
        if (i >= sql.size() || sql[i] != ':') return std::nullopt;
        ++i;
        std::string name = ":";
        if (i < sql.size() && sql[i] == '"') {
            size_t end = sql.find('"', i + 1);
            // Rejects both an unclosed quote and an empty quoted name.
            if (end == std::string_view::npos || end == i + 1) return std::nullopt;
            name += sql.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t start = i;
            while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                                      sql[i] == '$' || sql[i] == '#')) {
                name += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
                ++i;
            }
            if (i == start) return std::nullopt;
        }
        names.push_back(std::move(name));
        skipSpace(sql, i);
        // After a comma the loop demands another colon, so a trailing comma is rejected.
        if (i < sql.size() && sql[i] == ',') {
            ++i;
            continue;
        }
        break;
    }
    // A column alias or an expression after a bind fails here, as the next word must be FROM.
    if (!keyword(sql, i, "FROM")) return std::nullopt;
    skipSpace(sql, i);
    if (!keyword(sql, i, "DUAL")) return std::nullopt;
    skipSpace(sql, i);
    // Only white space may follow DUAL; even a closing semicolon makes the statement no bind echo.
    if (i != sql.size()) return std::nullopt;
    return names;
}

Result<Statement> makeBindEcho(const std::string& sql, const std::vector<std::string>& names,
                               const std::vector<BindMetadata>& binds,
                               const std::vector<std::vector<BindValue>>& rows, const BindLayout& layout,
                               const ReplyFormat& format, const LobStore& lobs) {
    // Names are kept once per occurrence, so :a, :a needs two binds. The equal counts also make
    // names[i] valid in the loop below.
    if (binds.size() != names.size()) return Error::generic("ORA-01008: not all variables bound");
    Statement s;
    s.sql = sql;
    s.isQuery = true;
    s.builtin = true;
    for (size_t i = 0; i < binds.size(); ++i) {
        const BindMetadata& bind = binds[i];
        const bool isLong = isLongBind(bind, layout);
        // An array bind is given no type on purpose, so that it ends in the same datatype error as
        // an unsupported one.
        std::optional<ColumnType> type = (bind.flags & kBindFlagArray) ? std::nullopt : bindColumnType(bind, isLong);
        if (!type) {
            return Error::generic("ORA-00932: inconsistent datatypes: expected - got " + std::to_string(bind.type));
        }
        Column c;
        c.name = names[i];
        c.type = &typeInfo(*type);
        if (*type == ColumnType::Number) {
            c.scale = kUnconstrainedNumberScale;
        } else if (*type == ColumnType::Timestamp || *type == ColumnType::TimestampTz ||
                   *type == ColumnType::TimestampLtz || *type == ColumnType::IntervalDs) {
            c.scale = 9;
            c.precision = 9;
        }
        const bool sized = *type == ColumnType::Varchar2 || *type == ColumnType::NVarchar2 ||
                           *type == ColumnType::Char || *type == ColumnType::NChar || *type == ColumnType::Raw;
        if (sized && bind.maxSize > 0) {
            // The client's buffer size is capped at the layout's string limit before it is halved
            // for national types. A capped size of 4000 bytes gives 2000 characters, and a size of
            // 1 byte gives 1 where the division alone would give 0.
            uint32_t size = std::min(bind.maxSize, layout.maxStringSize);
            // A national buffer counts bytes; the column counts characters.
            if (*type == ColumnType::NVarchar2 || *type == ColumnType::NChar) size = std::max<uint32_t>(1, size / 2);
            c.size = size;
        }
        s.columns.push_back(std::move(c));
    }
    // Each set of bound values becomes one result row, in order. With no sets the statement still
    // has its columns but no rows.
    for (const std::vector<BindValue>& values : rows) {
        std::vector<Cell> row;
        for (size_t i = 0; i < s.columns.size(); ++i) {
            const BindValue none;
            // A set shorter than the column list is filled up with default BindValue objects, and
            // values beyond the last column are ignored.
            Result<Cell> cell = echoCell(s.columns[i].type->type, i < values.size() ? values[i] : none, format, lobs);
            // One cell that cannot be encoded, such as an unknown LOB locator, fails the whole
            // statement; the rows built so far are dropped.
            if (!cell) return cell.takeError();
            row.push_back(std::move(*cell));
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}

}  // namespace dw::testserver
