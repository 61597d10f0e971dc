// From a column's raw value bytes to the ColumnValue the export receives.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/column_value.h"
#include "common/result.h"
#include "common/value_sink.h"
#include "database/types/charset_converter.h"
#include "database/types/column_description.h"
#include "database/types/lob_fetch_mode.h"
#include "database/types/time_zone.h"
#include "database/types/charset_table.h"

namespace dw {

// Open converters per character set id, opened on first use. Copying gives an empty
// cache (converters are not shared).
class CharsetConverterCache {
public:
    CharsetConverterCache() = default;
    CharsetConverterCache(const CharsetConverterCache&) {}
    CharsetConverterCache& operator=(const CharsetConverterCache&) {
        converters_.clear();
        last_ = nullptr;
        return *this;
    }
    CharsetConverterCache(CharsetConverterCache&& other) noexcept
        : converters_(std::move(other.converters_)), lastId_(other.lastId_), last_(other.last_) {
        other.converters_.clear();
        other.last_ = nullptr;
    }
    CharsetConverterCache& operator=(CharsetConverterCache&& other) noexcept {
        converters_ = std::move(other.converters_);
        lastId_ = other.lastId_;
        last_ = other.last_;
        other.converters_.clear();
        other.last_ = nullptr;
        return *this;
    }

    // The converter for `oracleCharsetId`, or the error of opening it.
    Result<CharsetConverter*> get(int oracleCharsetId) {
        // Values of one character set follow each other: the last one found is tried first.
        if (last_ && lastId_ == oracleCharsetId) return last_;
        return find(oracleCharsetId);
    }

private:
    Result<CharsetConverter*> find(int oracleCharsetId);

    std::map<int, std::unique_ptr<CharsetConverter>> converters_;
    int lastId_ = 0;
    CharsetConverter* last_ = nullptr;  // owned by converters_
};

// Connection state that decoding needs; fixed at connection set-up. The one
// context of a connection: each cursor decodes with a copy of it.
struct DecodeContext {
    TimeZone serverZone;      // DATE and TIMESTAMP
    TimeZone databaseZone;    // TIMESTAMP WITH LOCAL TIME ZONE
    int databaseCharsetId = kCharsetIdAl32Utf8;
    int nationalCharsetId = kCharsetIdAl16Utf16;
    int clientCharsetId = 0;      // non-zero: the connection string's CHARSET, used for
                                  // data in the database character set
    int nameCharsetId = kCharsetIdAl32Utf8;  // column names and server messages arrive in it
    LobFetchMode lobFetchMode = LobFetchMode::Inline;
    mutable CharsetConverterCache converters;

    // The character set of data in `charsetForm` (client set overrides the database set).
    int charsetIdForForm(uint8_t charsetForm) const;
};

// The value of one non-null column value of one row, from `bytes` as the decoders take
// them: inline bytes as the row carries them, or what
// the locators of the row were resolved to (for LOB and LONG columns the whole content;
// for ROWID the packed fields of rowid.h; for UROWID the address bytes; for a VECTOR in
// post mode the whole vector image; for XMLTYPE the document itself; for a cursor or
// BFILE anything). `contentCharsetId`, when non-zero, is the character set of character
// data among the bytes (content read through a locator in another set); otherwise the
// column's charset form names it (XMLTYPE: the database form).
//
// Kinds: VARCHAR2/CHAR/LONG/CLOB/NCLOB/XMLTYPE text; NUMBER text (exact decimal);
// BINARY_FLOAT float; BINARY_DOUBLE double; DATE/TIMESTAMP/TSTZ/TSLTZ timestamp;
// intervals, ROWID and UROWID text; RAW/LONG RAW/BLOB bytes; BOOLEAN bool; BFILE,
// cursor and other object types other; VECTOR bytes (inline) or per format (post).
//
// Null without conversion (a null cell never reaches the decoders): CHAR and
// VARCHAR2 columns of maximum length 0 characters and RAW of 0 bytes; zero bytes of a
// fixed-form type (NUMBER, floats, dates, intervals, BOOLEAN); an all-zero ROWID; a
// zero-length UROWID; an empty CLOB / NCLOB.
//
// Errors: "invalid NUMBER", "abnormal data representation for date", the vector
// errors, an unsupported character set, and for any other type code "unable to decode
// oracle type TYPE(<code>) to its primitive value".
//
// The value goes into `out`, reusing the storage of a text or bytes value that
// `out` holds (character data in AL32UTF8 and raw bytes are copied into it).
// `owned`, when not null, holds the same bytes and may be taken instead of
// copied (it is then left unspecified).
Status decodeInto(const ColumnDescription& column, std::string_view bytes, std::string* owned,
                  const DecodeContext& context, int contentCharsetId, ColumnValue& out);

// Text and byte values up to this size keep their storage in a slot reused
// from row to row; holdsLargeStorage tells a slot whose storage is larger.
inline constexpr size_t kSlotKeptBytes = 4096;
bool holdsLargeStorage(const ColumnValue& value);

// How the values of a column reach a sink, found once for the column under
// a decoding context: from the bytes where they lie (text already in UTF-8,
// byte values, numbers and intervals as their text, dates and timestamps),
// text converted into a slot's storage, or decoded into a ColumnValue first
// (every other kind).
struct SinkRoute {
    enum class Kind : uint8_t {
        Null, Text, Converted, Bytes, Number, IntervalYearToMonth, IntervalDayToSecond,
        Date, Timestamp, TimestampTz, TimestampLtz, Decoded
    };
    Kind kind = Kind::Decoded;
    bool emptyIsNull = false;                // zero value bytes are a null
    CharsetConverter* converter = nullptr;  // for Converted: the context's own
};
SinkRoute sinkRoute(const ColumnDescription& column, const DecodeContext& context);

// Decodes as decodeInto does and hands the value to `sink` the way `route`
// (sinkRoute of `column` under `context`) says. Values decoded first go
// through `slot`, which keeps its storage for the next row (a large one is
// let go once handed over). On failure `sink` is not called.
Status decodeTo(SinkRoute route, const ColumnDescription& column, std::string_view bytes, std::string* owned,
                const DecodeContext& context, ColumnValue& slot, ValueSink& sink);

// The text "unable to decode oracle type TYPE(<code>) to its primitive value".
std::string undecodableTypeText(int typeCode);

}  // namespace dw
