// What the client does with each Oracle data type code, in one table: how
// values travel, whether the column must be defined before rows come, and how
// the decoders read them. Every yes/no decision by type code asks here; only
// the wire reader and the decoders switch on the code, to pick a format.
#pragma once

#include <array>
#include <cstddef>

namespace dw {

struct TypeTraits {
    const char* name = nullptr;  // the SQL name; nullptr for a code the client does not know
    int readAs = -1;             // the code whose decoder reads the value (itself for most)
    // Zero value bytes are a null: types without an empty value, and CLOB /
    // NCLOB, whose empty content exports as null.
    bool emptyIsNull = false;
    // A column described with maximum size 0 sends no value bytes at all.
    bool noBytesAtSizeZero = true;
    // LONG / LONG RAW: unbounded data sent in chunks, followed by an indicator
    // and a return code; defined with the largest long size.
    bool travelsAsLong = false;
    // The rows of a query with such a column come only once the client has
    // defined how it wants the column (LOB-like types).
    bool needsDefine = false;
    // When LOB content is fetched inline, the column is defined as this type
    // (LONG for CLOB, LONG RAW for BLOB); 0 when it is defined as itself.
    int inlineForm = 0;
    // Defined as itself, each value is a LOB locator whose content the client
    // reads apart (with a LOB READ call).
    bool readThroughLocator = false;
    // A single value may be large (LOB content, long data, object images):
    // batches of rows holding such columns are not enlarged.
    bool largeValues = false;
    // Values are character data in the column's character set form.
    bool characterData = false;
    // A value has framing of its own around (or instead of) length-prefixed
    // bytes: a locator's header, ROWID parts, a nested description, an
    // object's header. Other values are length-prefixed bytes alone.
    bool framedValue = false;
};

namespace type_traits_detail {
// Codes 0-255: every code the wire can carry in a column description.
extern const std::array<TypeTraits, 256> kTable;
extern const TypeTraits kUnknown;
}  // namespace type_traits_detail

// The traits of `typeCode`. A code the client does not know has no name and
// nothing special; it is read as itself, which the decoders reject. Inline:
// the decoders ask once per value.
inline const TypeTraits& typeTraits(int typeCode) {
    if (typeCode < 0 || typeCode >= static_cast<int>(type_traits_detail::kTable.size())) {
        return type_traits_detail::kUnknown;
    }
    return type_traits_detail::kTable[static_cast<size_t>(typeCode)];
}

}  // namespace dw
