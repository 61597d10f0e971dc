/*
 * Turns the raw bytes of a column value into a typed value or hands them to a sink. sinkRoute
 * picks a route from the column's description and the context, without seeing a value; decodeTo
 * then follows that route for the bytes it is given. Types without a direct route go through
 * decodeInto, which builds a ColumnValue in a slot that the sink then reads. Both paths use the
 * context for character sets and time zones, and its converter cache opens each character set
 * once. The slot's string storage is reused between values unless it has grown too large.
 */
#include "database/types/column_value_decoder.h"

#include "database/types/binary_float.h"
#include "database/types/boolean.h"
#include "database/types/datetime.h"
#include "database/types/interval.h"
#include "database/types/number.h"
#include "database/types/rowid.h"
#include "database/types/type_traits.h"
#include "database/types/vector.h"
#include "database/types/xml_type.h"

#include <type_traits>
#include <variant>

namespace dw {

// Opens the converter on first use and keeps it for later calls. A failed open is not stored, so
// the next call for that id tries again, and lastId_ and last_ stay as they were.
Result<CharsetConverter*> CharsetConverterCache::find(int oracleCharsetId) {
    auto found = converters_.find(oracleCharsetId);
    if (found == converters_.end()) {
        auto opened = CharsetConverter::open(oracleCharsetId);
        if (!opened) return opened.takeError();
        // Holding the converter by unique_ptr keeps its address fixed however the container
        // arranges its entries, so pointers already handed out, such as last_, stay valid.
        found = converters_.emplace(oracleCharsetId, std::make_unique<CharsetConverter>(std::move(opened.value()))).first;
    }
    lastId_ = oracleCharsetId;
    last_ = found->second.get();
    return last_;
}

// Any form other than national, including 0 for none, takes the client set when one is named and
// the database set otherwise. The client set never replaces the national one.
int DecodeContext::charsetIdForForm(uint8_t charsetForm) const {
    if (charsetForm == kCharsetFormNational) return nationalCharsetId;
    return clientCharsetId != 0 ? clientCharsetId : databaseCharsetId;
}

std::string undecodableTypeText(int typeCode) {
    return "unable to decode oracle type TYPE(" + std::to_string(typeCode) +
           ") to its primitive value";
}

namespace {

// Makes `out` hold a `Kind` and gives its string, keeping the storage of one it
// held already.
template <class Kind>
std::string& stringOf(ColumnValue& out) {
    // Assigning a fresh Kind would throw away the string's capacity, so it is done just when
    // another alternative is held. The returned string may still contain the previous value, and
    // the caller has to overwrite it.
    if (!std::holds_alternative<Kind>(out)) out = Kind{};
    if constexpr (std::is_same_v<Kind, TextValue>) {
        return std::get<TextValue>(out).utf8;
    } else {
        return std::get<BytesValue>(out).bytes;
    }
}

// `bytes` as a `Kind` (text or bytes) in `out`: taken from `owned` when given,
// else copied into the storage `out` has.
template <class Kind>
void assignBytes(ColumnValue& out, std::string_view bytes, std::string* owned) {
    // With `owned` the value is moved from there and `bytes` is not read, so both must describe
    // the same data. Afterwards the caller cannot rely on what `owned` contains.
    if (owned) {
        out = Kind{std::move(*owned)};
    } else {
        stringOf<Kind>(out).assign(bytes);
    }
}

template <class T>
Status assignDecoded(ColumnValue& out, Result<T> decoded) {
    // On an error `out` keeps its former value, so the caller must look at the status before using
    // it.
    if (!decoded) return decoded.takeError();
    out = std::move(decoded.value());
    return {};
}

Status assignText(ColumnValue& out, Result<std::string> decoded) {
    if (!decoded) return decoded.takeError();
    out = TextValue{std::move(decoded.value())};
    return {};
}

Status assignNull(ColumnValue& out) {
    out = NullValue{};
    return {};
}

// Character data in `charsetId` as text: AL32UTF8 is copied (or taken from
// `owned`) as it is, other sets are converted.
Status characterData(ColumnValue& out, std::string_view bytes, std::string* owned, const DecodeContext& context,
                     int charsetId) {
    auto converter = context.converters.get(charsetId);
    if (!converter) return converter.takeError();
    if ((*converter)->passesThrough()) {
        assignBytes<TextValue>(out, bytes, owned);
        return {};
    }
    // The converter is not a pass-through one at this point, so both calls convert and neither
    // takes over the buffer.
    if (owned) return assignText(out, (*converter)->toUtf8Moved(std::move(*owned)));
    return assignText(out, (*converter)->toUtf8(bytes));
}

Status rowIdValue(ColumnValue& out, std::string_view packed) {
    auto rowId = unpackRowId(packed);
    if (!rowId) return rowId.takeError();
    auto text = rowIdText(*rowId);
    // A row id that unpacks but has no text form is reported as null, while bytes that cannot be
    // unpacked are an error.
    if (!text) return assignNull(out);
    out = TextValue{std::move(*text)};
    return {};
}

// Shared by the date and timestamp routes, which all reach the sink through its timestamp call.
template <class T>
Status sinkDecoded(ValueSink& sink, const Result<T>& decoded) {
    if (!decoded) return decoded.error();
    sink.timestamp(decoded.value());
    return {};
}

}  // namespace

// Looks at capacity, not length, because a short value may sit in a large buffer left by an
// earlier one. Alternatives other than text and bytes count as small.
bool holdsLargeStorage(const ColumnValue& v) {
    if (const TextValue* t = std::get_if<TextValue>(&v)) return t->utf8.capacity() > kSlotKeptBytes;
    if (const BytesValue* b = std::get_if<BytesValue>(&v)) return b->bytes.capacity() > kSlotKeptBytes;
    return false;
}

SinkRoute sinkRoute(const ColumnDescription& column, const DecodeContext& context) {
    using Kind = SinkRoute::Kind;
    // readAs folds type codes that share a decoding into one, so the switch needs no case for the
    // external variants of the timestamp types.
    const TypeTraits& traits = typeTraits(column.typeCode);
    const auto route = [&traits](Kind kind) { return SinkRoute{kind, traits.emptyIsNull}; };
    switch (traits.readAs) {
        case oracle_type::kVarchar:
        case oracle_type::kChar:
            // A character column with a maximum of zero characters can hold nothing but null, so
            // its bytes are never looked at. LONG and CLOB enter below this test, since the limit
            // is not applied to them.
            if (column.maxChars == 0) return route(Kind::Null);
            [[fallthrough]];
        case oracle_type::kLong:
        case oracle_type::kClob: {
            // Text already in UTF-8 goes as it is; other sets are converted.
            // A set without a converter fails each value as decodeInto does.
            auto converter = context.converters.get(context.charsetIdForForm(column.charsetForm));
            if (!converter) return route(Kind::Decoded);
            if ((*converter)->passesThrough()) return route(Kind::Text);
            SinkRoute converted = route(Kind::Converted);
            // The route borrows the converter from the context's cache and must not outlive it.
            converted.converter = *converter;
            return converted;
        }
        case oracle_type::kNumber:
            return route(Kind::Number);
        case oracle_type::kIntervalYearToMonth:
            return route(Kind::IntervalYearToMonth);
        case oracle_type::kIntervalDayToSecond:
            return route(Kind::IntervalDayToSecond);
        case oracle_type::kDate:
            return route(Kind::Date);
        case oracle_type::kTimestamp:
            return route(Kind::Timestamp);
        case oracle_type::kTimestampTz:
            return route(Kind::TimestampTz);
        case oracle_type::kTimestampLtz:
            return route(Kind::TimestampLtz);
        case oracle_type::kRaw:
            return route(column.maxBytes == 0 ? Kind::Null : Kind::Bytes);
        case oracle_type::kLongRaw:
        case oracle_type::kBlob:
            return route(Kind::Bytes);
        // Everything else, such as the binary floats, row ids, objects and vectors, is built as a
        // ColumnValue first. Unknown type codes come here too and get their error from decodeInto.
        default:
            return route(Kind::Decoded);
    }
}

// `route` must come from sinkRoute for the same column and context. `slot` is scratch space for
// the Converted and Decoded routes, and `owned` is used by the Decoded route alone; the others
// read `bytes`.
Status decodeTo(SinkRoute route, const ColumnDescription& column, std::string_view bytes, std::string* owned,
                const DecodeContext& context, ColumnValue& slot, ValueSink& sink) {
    using Kind = SinkRoute::Kind;
    // Tested before the route, so the decoders below do not see empty input for types where empty
    // means null.
    if (route.emptyIsNull && bytes.empty()) {
        sink.null();
        return {};
    }
    switch (route.kind) {
        case Kind::Null:
            sink.null();
            return {};
        case Kind::Text:
            sink.text(bytes);
            return {};
        case Kind::Converted: {
            // The slot's string serves as the conversion buffer, so a run of similar values needs
            // few allocations.
            std::string& text = stringOf<TextValue>(slot);
            if (Status converted = route.converter->toUtf8Into(bytes, text); !converted) return converted;
            sink.text(text);
            // Done after the sink call, because the text handed over lives in the slot. The sink
            // must have taken what it needs by then.
            if (holdsLargeStorage(slot)) slot = NullValue{};
            return {};
        }
        case Kind::Bytes:
            sink.bytes(bytes);
            return {};
        case Kind::Number: {
            // The text is built in this stack buffer, so the sink must use or copy it before its
            // call returns.
            char room[kNumberTextRoom];
            Result<std::string_view> text = decodeNumberText(bytes, room);
            if (!text) return text.takeError();
            sink.number(*text);
            return {};
        }
        case Kind::IntervalYearToMonth:
        case Kind::IntervalDayToSecond: {
            char room[kIntervalTextRoom];
            Result<std::string_view> text = route.kind == Kind::IntervalYearToMonth
                                                ? intervalYearToMonthText(bytes, room)
                                                : intervalDayToSecondText(bytes, room);
            if (!text) return text.takeError();
            sink.text(*text);
            return {};
        }
        case Kind::Date:
            // A DATE carries no zone of its own, so the server's zone is supplied.
            return sinkDecoded(sink, decodeDate(bytes, context.serverZone));
        case Kind::Timestamp:
            return sinkDecoded(sink, decodeTimestamp(bytes, context.serverZone));
        case Kind::TimestampTz:
            return sinkDecoded(sink, decodeTimestampTz(bytes));
        case Kind::TimestampLtz:
            // Same decoder as for a plain timestamp, but read in the database zone instead of the
            // server zone.
            return sinkDecoded(sink, decodeTimestamp(bytes, context.databaseZone));
        case Kind::Decoded:
            break;
    }
    // The 0 means no content character set was given, so character data is read in the set its
    // form names.
    if (Status decoded = decodeInto(column, bytes, owned, context, 0, slot); !decoded) return decoded;
    sink.value(slot);
    if (holdsLargeStorage(slot)) slot = NullValue{};
    return {};
}

// Decodes one value into `out`. A nonzero contentCharsetId overrides the set named by the column's
// form. When `owned` is given, text and bytes may be moved out of it, so the caller should treat
// it as used up.
Status decodeInto(const ColumnDescription& column, std::string_view bytes, std::string* owned,
                  const DecodeContext& context, int contentCharsetId, ColumnValue& out) {
    const TypeTraits& traits = typeTraits(column.typeCode);
    if (traits.emptyIsNull && bytes.empty()) return assignNull(out);
    // Character data: in the set it was read in, else the one its form names.
    auto charsetFor = [&](uint8_t charsetForm) {
        return contentCharsetId != 0 ? contentCharsetId : context.charsetIdForForm(charsetForm);
    };

    switch (traits.readAs) {
        case oracle_type::kVarchar:
        case oracle_type::kChar:
            if (column.maxChars == 0) return assignNull(out);
            return characterData(out, bytes, owned, context, charsetFor(column.charsetForm));
        case oracle_type::kLong:
        case oracle_type::kClob:
            return characterData(out, bytes, owned, context, charsetFor(column.charsetForm));
        case oracle_type::kNumber:
            // The text goes straight into the string `out` already has. Unlike the assign helpers,
            // this makes `out` a TextValue even if decoding then fails.
            return decodeNumberInto(bytes, stringOf<TextValue>(out));
        case oracle_type::kBinaryFloat:
            return assignDecoded(out, decodeBinaryFloat(bytes));
        case oracle_type::kBinaryDouble:
            return assignDecoded(out, decodeBinaryDouble(bytes));
        case oracle_type::kDate:
            return assignDecoded(out, decodeDate(bytes, context.serverZone));
        case oracle_type::kTimestamp:
            return assignDecoded(out, decodeTimestamp(bytes, context.serverZone));
        case oracle_type::kTimestampTz:
            return assignDecoded(out, decodeTimestampTz(bytes));
        case oracle_type::kTimestampLtz:
            return assignDecoded(out, decodeTimestamp(bytes, context.databaseZone));
        case oracle_type::kIntervalYearToMonth:
            return assignText(out, decodeIntervalYearToMonth(bytes));
        case oracle_type::kIntervalDayToSecond:
            return assignText(out, decodeIntervalDayToSecond(bytes));
        case oracle_type::kRaw:
            // A RAW column of maximum length zero is null whatever bytes arrive, matching the Null
            // route chosen by sinkRoute. LONG RAW and BLOB have no such test.
            if (column.maxBytes == 0) return assignNull(out);
            assignBytes<BytesValue>(out, bytes, owned);
            return {};
        case oracle_type::kLongRaw:
        case oracle_type::kBlob:
            assignBytes<BytesValue>(out, bytes, owned);
            return {};
        case oracle_type::kBfile:
            // BFILE, cursors and objects other than XMLTYPE are not decoded: the value is a label,
            // and the bytes are ignored.
            out = OtherValue{"BFILE"};
            return {};
        case oracle_type::kRowId:
            return rowIdValue(out, bytes);
        case oracle_type::kUrowId: {
            auto text = urowIdText(bytes);
            if (!text) return assignNull(out);
            out = TextValue{std::move(*text)};
            return {};
        }
        case oracle_type::kBoolean:
            return assignDecoded(out, decodeBoolean(bytes));
        case oracle_type::kObject:
            // An XMLTYPE document is text in the database character set (or
            // the client set when one is named).
            if (isXmlType(column)) return characterData(out, bytes, owned, context, charsetFor(kCharsetFormDatabase));
            // Other object types would need their attribute descriptions.
            out = OtherValue{"OBJECT " + column.typeName};
            return {};
        case oracle_type::kCursor:
            out = OtherValue{"CURSOR"};
            return {};
        case oracle_type::kVector:
            // In Inline mode the caller gets the vector's undecoded image, and an empty one stays
            // an empty byte value. In the other modes empty means null and the image is decoded.
            if (context.lobFetchMode == LobFetchMode::Inline) {
                assignBytes<BytesValue>(out, bytes, owned);
                return {};
            }
            if (bytes.empty()) return assignNull(out);
            return assignDecoded(out, decodeVectorImage(bytes));
        default:
            // Reports the code the server sent, not the folded readAs, so the message names the
            // column's actual type.
            return Error::generic(undecodableTypeText(column.typeCode));
    }
}

}  // namespace dw
