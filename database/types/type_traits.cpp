/*
 * Builds, at compile time, the table of 256 entries that typeTraits indexes by data type code.
 * buildTable first makes each entry read as itself, then fills the known codes through three small
 * helpers and sets the remaining flags one by one. Codes not filled in keep a null name and the
 * default flags. The finished table is constant, so lookups need no locking or set-up call.
 */
#include "database/types/type_traits.h"

#include "database/types/column_description.h"

namespace dw {
namespace {

using TraitsTable = std::array<TypeTraits, 256>;

constexpr TraitsTable buildTable() {
    TraitsTable table{};
    // readAs defaults to -1, so each entry first gets its own code; fixedForm later overwrites it
    // for codes that borrow another decoder.
    for (int code = 0; code < static_cast<int>(table.size()); ++code) table[code].readAs = code;

    // The helpers return references into table, so flags set through them land in the entry
    // itself; a copy would lose them.
    auto character = [&](int code, const char* name) -> TypeTraits& {
        TypeTraits& t = table[code];
        t.name = name;
        t.characterData = true;
        return t;
    };
    // Types without an empty value: zero bytes are a null.
    auto fixedForm = [&](int code, const char* name, int readAs) -> TypeTraits& {
        TypeTraits& t = table[code];
        t.name = name;
        t.readAs = readAs;
        t.emptyIsNull = true;
        return t;
    };
    auto named = [&](int code, const char* name) -> TypeTraits& {
        table[code].name = name;
        return table[code];
    };

    character(oracle_type::kVarchar, "VARCHAR2");
    character(oracle_type::kChar, "CHAR");
    TypeTraits& longText = character(oracle_type::kLong, "LONG");
    longText.travelsAsLong = true;
    // With this cleared, a described size of 0 is not taken to mean that no value bytes follow.
    longText.noBytesAtSizeZero = false;
    longText.largeValues = true;
    TypeTraits& clob = character(oracle_type::kClob, "CLOB");
    clob.emptyIsNull = true;
    clob.needsDefine = true;
    clob.inlineForm = oracle_type::kLong;
    clob.readThroughLocator = true;
    clob.largeValues = true;

    named(oracle_type::kRaw, "RAW");
    TypeTraits& longRaw = named(oracle_type::kLongRaw, "LONG RAW");
    longRaw.travelsAsLong = true;
    longRaw.noBytesAtSizeZero = false;
    longRaw.largeValues = true;
    // emptyIsNull stays false, so unlike CLOB, a BLOB of zero bytes is not marked as null.
    TypeTraits& blob = named(oracle_type::kBlob, "BLOB");
    blob.needsDefine = true;
    blob.inlineForm = oracle_type::kLongRaw;
    blob.readThroughLocator = true;
    blob.largeValues = true;
    named(oracle_type::kBfile, "BFILE");
    for (int code : {oracle_type::kJson, oracle_type::kVector}) {
        TypeTraits& t = named(code, code == oracle_type::kJson ? "JSON" : "VECTOR");
        // inlineForm stays 0 and readThroughLocator false: these types are defined as themselves,
        // without a separate content read.
        t.needsDefine = true;
        t.largeValues = true;
    }
    named(oracle_type::kObject, "OBJECT").largeValues = true;
    named(oracle_type::kCursor, "REF CURSOR");
    named(oracle_type::kRowId, "ROWID");
    TypeTraits& urowId = named(oracle_type::kUrowId, "UROWID");
    urowId.emptyIsNull = true;
    urowId.noBytesAtSizeZero = false;

    // Only this flag changes on the entries named above; a new type with its own framing must be
    // listed here as well.
    for (int code : {oracle_type::kRowId, oracle_type::kUrowId, oracle_type::kCursor, oracle_type::kClob,
                     oracle_type::kBlob, oracle_type::kBfile, oracle_type::kJson, oracle_type::kVector,
                     oracle_type::kObject}) {
        table[code].framedValue = true;
    }

    fixedForm(oracle_type::kNumber, "NUMBER", oracle_type::kNumber);
    fixedForm(oracle_type::kBinaryFloat, "BINARY_FLOAT", oracle_type::kBinaryFloat);
    fixedForm(oracle_type::kBinaryDouble, "BINARY_DOUBLE", oracle_type::kBinaryDouble);
    fixedForm(oracle_type::kBoolean, "BOOLEAN", oracle_type::kBoolean);
    fixedForm(oracle_type::kDate, "DATE", oracle_type::kDate);
    fixedForm(oracle_type::kTimestamp, "TIMESTAMP", oracle_type::kTimestamp);
    fixedForm(oracle_type::kTimestampTz, "TIMESTAMP WITH TIME ZONE", oracle_type::kTimestampTz);
    fixedForm(oracle_type::kTimestampLtz, "TIMESTAMP WITH LOCAL TIME ZONE", oracle_type::kTimestampLtz);
    // The external forms carry the same bytes as the internal ones.
    fixedForm(oracle_type::kTimestampExternal, "TIMESTAMP", oracle_type::kTimestamp);
    fixedForm(oracle_type::kTimestampTzExternal, "TIMESTAMP WITH TIME ZONE", oracle_type::kTimestampTz);
    fixedForm(oracle_type::kTimestampLtzExternal, "TIMESTAMP WITH LOCAL TIME ZONE",
              oracle_type::kTimestampLtz);
    fixedForm(oracle_type::kIntervalYearToMonth, "INTERVAL YEAR TO MONTH", oracle_type::kIntervalYearToMonth);
    fixedForm(oracle_type::kIntervalDayToSecond, "INTERVAL DAY TO SECOND", oracle_type::kIntervalDayToSecond);
    return table;
}

}  // namespace

namespace type_traits_detail {
// constinit makes the build fail unless the table is computed at compile time, so code running
// during static initialization can already use it.
constinit const TraitsTable kTable = buildTable();
constinit const TypeTraits kUnknown{};
}  // namespace type_traits_detail

}  // namespace dw
