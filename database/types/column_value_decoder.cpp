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

namespace {

template <class T>
Result<ColumnValue> wrap(Result<T> decoded) {
    if (!decoded) return decoded.takeError();
    return ColumnValue(std::move(decoded.value()));
}

Result<ColumnValue> asText(Result<std::string> decoded) {
    if (!decoded) return decoded.takeError();
    return ColumnValue(TextValue{std::move(decoded.value())});
}

// Character data in `charsetId`. `owned`, when given, holds `bytes` and may be
// taken: UTF-8 data then becomes the text without a copy.
Result<ColumnValue> characterData(std::string_view bytes, const DecodeContext& context, int charsetId,
                                  std::string* owned) {
    auto converter = context.converters.get(charsetId);
    if (!converter) return converter.takeError();
    if (owned) return asText((*converter)->toUtf8Moved(std::move(*owned)));
    return asText((*converter)->toUtf8(bytes));
}

// Raw bytes as a value, taken from `owned` when given.
ColumnValue bytesValue(std::string_view bytes, std::string* owned) {
    return ColumnValue(BytesValue{owned ? std::move(*owned) : std::string(bytes)});
}

Result<ColumnValue> rowIdValue(std::string_view packed) {
    auto rowId = unpackRowId(packed);
    if (!rowId) return rowId.takeError();
    auto text = rowIdText(*rowId);
    if (!text) return ColumnValue(NullValue{});
    return ColumnValue(TextValue{std::move(*text)});
}

}  // namespace

Result<CharsetConverter*> CharsetConverterCache::find(int oracleCharsetId) {
    auto found = converters_.find(oracleCharsetId);
    if (found == converters_.end()) {
        auto opened = CharsetConverter::open(oracleCharsetId);
        if (!opened) return opened.takeError();
        found = converters_.emplace(oracleCharsetId, std::make_unique<CharsetConverter>(std::move(opened.value()))).first;
    }
    lastId_ = oracleCharsetId;
    last_ = found->second.get();
    return last_;
}

int DecodeContext::charsetIdForForm(uint8_t charsetForm) const {
    if (charsetForm == kCharsetFormNational) return nationalCharsetId;
    return clientCharsetId != 0 ? clientCharsetId : databaseCharsetId;
}

std::string undecodableTypeText(int typeCode) {
    return "unable to decode oracle type TYPE(" + std::to_string(typeCode) +
           ") to its primitive value";
}

namespace {

// The value of `bytes`; `owned` (the same string, or null) may be taken for
// text and byte values instead of copying them.
Result<ColumnValue> decodeValue(const ColumnDescription& column, std::string_view bytes,
                                std::string* owned, const DecodeContext& context, int contentCharsetId) {
    const TypeTraits& traits = typeTraits(column.typeCode);
    if (traits.emptyIsNull && bytes.empty()) return ColumnValue(NullValue{});
    // Character data: in the set it was read in, else the one its form names.
    auto charsetFor = [&](uint8_t charsetForm) {
        return contentCharsetId != 0 ? contentCharsetId : context.charsetIdForForm(charsetForm);
    };

    switch (traits.readAs) {
        case oracle_type::kVarchar:
        case oracle_type::kChar:
            if (column.maxChars == 0) return ColumnValue(NullValue{});
            return characterData(bytes, context, charsetFor(column.charsetForm), owned);
        case oracle_type::kLong:
        case oracle_type::kClob:
            return characterData(bytes, context, charsetFor(column.charsetForm), owned);
        case oracle_type::kNumber:
            return asText(decodeNumber(bytes));
        case oracle_type::kBinaryFloat:
            return wrap(decodeBinaryFloat(bytes));
        case oracle_type::kBinaryDouble:
            return wrap(decodeBinaryDouble(bytes));
        case oracle_type::kDate:
            return wrap(decodeDate(bytes, context.serverZone));
        case oracle_type::kTimestamp:
            return wrap(decodeTimestamp(bytes, context.serverZone));
        case oracle_type::kTimestampTz:
            return wrap(decodeTimestampTz(bytes));
        case oracle_type::kTimestampLtz:
            return wrap(decodeTimestamp(bytes, context.databaseZone));
        case oracle_type::kIntervalYearToMonth:
            return asText(decodeIntervalYearToMonth(bytes));
        case oracle_type::kIntervalDayToSecond:
            return asText(decodeIntervalDayToSecond(bytes));
        case oracle_type::kRaw:
            if (column.maxBytes == 0) return ColumnValue(NullValue{});
            return bytesValue(bytes, owned);
        case oracle_type::kLongRaw:
        case oracle_type::kBlob:
            return bytesValue(bytes, owned);
        case oracle_type::kBfile:
            return ColumnValue(OtherValue{"BFILE"});
        case oracle_type::kRowId:
            return rowIdValue(bytes);
        case oracle_type::kUrowId: {
            auto text = urowIdText(bytes);
            if (!text) return ColumnValue(NullValue{});
            return ColumnValue(TextValue{std::move(*text)});
        }
        case oracle_type::kBoolean:
            return wrap(decodeBoolean(bytes));
        case oracle_type::kObject:
            // An XMLTYPE document is text in the database character set (or
            // the client set when one is named).
            if (isXmlType(column)) return characterData(bytes, context, charsetFor(kCharsetFormDatabase), owned);
            // Other object types would need their attribute descriptions.
            return ColumnValue(OtherValue{"OBJECT " + column.typeName});
        case oracle_type::kCursor:
            return ColumnValue(OtherValue{"CURSOR"});
        case oracle_type::kVector:
            if (context.lobFetchMode == LobFetchMode::Inline) return bytesValue(bytes, owned);
            if (bytes.empty()) return ColumnValue(NullValue{});
            return decodeVectorImage(bytes);
        default:
            return Error::generic(undecodableTypeText(column.typeCode));
    }
}

// Copies `bytes` into the string of `out` when it holds a `Kind` already.
template <class Kind>
void assignInto(ColumnValue& out, std::string_view bytes) {
    if (Kind* held = std::get_if<Kind>(&out)) {
        if constexpr (std::is_same_v<Kind, TextValue>) {
            held->utf8.assign(bytes);
        } else {
            held->bytes.assign(bytes);
        }
    } else {
        out = Kind{std::string(bytes)};
    }
}

Status assignTimestamp(ColumnValue& out, Result<TimestampValue> decoded) {
    if (!decoded) return decoded.takeError();
    out = decoded.value();
    return {};
}

}  // namespace

Status decodeInto(const ColumnDescription& column, std::string_view bytes, std::string* owned,
                  const DecodeContext& context, int contentCharsetId, ColumnValue& out) {
    const TypeTraits& traits = typeTraits(column.typeCode);
    if (!owned && !(traits.emptyIsNull && bytes.empty())) {
        bool text = false;
        bool raw = false;
        switch (traits.readAs) {
            case oracle_type::kVarchar:
            case oracle_type::kChar:
                text = column.maxChars != 0;
                break;
            case oracle_type::kLong:
            case oracle_type::kClob:
                text = true;
                break;
            case oracle_type::kRaw:
                raw = column.maxBytes != 0;
                break;
            case oracle_type::kLongRaw:
            case oracle_type::kBlob:
                raw = true;
                break;
            case oracle_type::kNumber:
                if (!std::holds_alternative<TextValue>(out)) out = TextValue{};
                return decodeNumberInto(bytes, std::get<TextValue>(out).utf8);
            case oracle_type::kDate:
                return assignTimestamp(out, decodeDate(bytes, context.serverZone));
            case oracle_type::kTimestamp:
                return assignTimestamp(out, decodeTimestamp(bytes, context.serverZone));
            case oracle_type::kTimestampTz:
                return assignTimestamp(out, decodeTimestampTz(bytes));
            default:
                break;
        }
        if (raw) {
            assignInto<BytesValue>(out, bytes);
            return {};
        }
        if (text) {
            const int charsetId = contentCharsetId != 0 ? contentCharsetId : context.charsetIdForForm(column.charsetForm);
            auto converter = context.converters.get(charsetId);
            if (!converter) return converter.takeError();
            if ((*converter)->passesThrough()) {
                assignInto<TextValue>(out, bytes);
                return {};
            }
        }
    }
    Result<ColumnValue> value = decodeValue(column, bytes, owned, context, contentCharsetId);
    if (!value) return value.takeError();
    out = std::move(value.value());
    return {};
}

Result<ColumnValue> toColumnValue(const ColumnDescription& column,
                                  const std::optional<std::string>& rawBytes,
                                  const DecodeContext& context, int contentCharsetId) {
    if (!rawBytes) return ColumnValue(NullValue{});
    return decodeValue(column, *rawBytes, nullptr, context, contentCharsetId);
}

Result<ColumnValue> toColumnValue(const ColumnDescription& column, std::optional<std::string>&& rawBytes,
                                  const DecodeContext& context, int contentCharsetId) {
    if (!rawBytes) return ColumnValue(NullValue{});
    return decodeValue(column, *rawBytes, &*rawBytes, context, contentCharsetId);
}

}  // namespace dw
