// What the client knows of one result column, from the server's description.
#pragma once

#include <cstdint>
#include <string>

namespace dw {

// Oracle data type codes of result columns.
namespace oracle_type {
inline constexpr int kVarchar = 1;
inline constexpr int kNumber = 2;
inline constexpr int kLong = 8;
inline constexpr int kRowId = 11;
inline constexpr int kDate = 12;
inline constexpr int kRaw = 23;
inline constexpr int kLongRaw = 24;
inline constexpr int kChar = 96;
inline constexpr int kBinaryFloat = 100;
inline constexpr int kBinaryDouble = 101;
inline constexpr int kCursor = 102;
inline constexpr int kObject = 109;  // named object types, XMLTYPE among them
inline constexpr int kClob = 112;    // CLOB and NCLOB
inline constexpr int kBlob = 113;
inline constexpr int kBfile = 114;
inline constexpr int kJson = 119;
inline constexpr int kVector = 127;
inline constexpr int kTimestamp = 180;
inline constexpr int kTimestampTz = 181;
inline constexpr int kIntervalYearToMonth = 182;
inline constexpr int kIntervalDayToSecond = 183;
inline constexpr int kTimestampExternal = 187;    // read like kTimestamp
inline constexpr int kTimestampTzExternal = 188;  // read like kTimestampTz
inline constexpr int kUrowId = 208;
inline constexpr int kTimestampLtz = 231;
inline constexpr int kTimestampLtzExternal = 232;  // read like kTimestampLtz
inline constexpr int kBoolean = 252;
}  // namespace oracle_type

// Character set form of character data.
inline constexpr uint8_t kCharsetFormDatabase = 1;  // CHAR, VARCHAR2, LONG, CLOB
inline constexpr uint8_t kCharsetFormNational = 2;  // NCHAR, NVARCHAR2, NCLOB

struct ColumnDescription {
    std::string name;        // UTF-8, exactly as the server reports it
    int typeCode = 0;        // Oracle data type code (oracle_type)
    std::string typeName;    // object columns: the object type's name, upper-cased
    std::string schemaName;  // object columns: the type's schema
    uint8_t charsetForm = 0; // character data: kCharsetFormDatabase or kCharsetFormNational
    uint32_t maxBytes = 0;   // maximum length in bytes
    uint32_t maxChars = 0;   // maximum length in characters (character columns)
    int16_t precision = 0;   // NUMBER precision / fractional-second precision
    int16_t scale = 0;       // NUMBER scale
    bool nullable = true;
    bool isJson = false;     // a LOB or character column the server marks as JSON
};

}  // namespace dw
