// The step between the rows as they arrive and the decoders: values that
// stand for content kept elsewhere (a LOB locator, an XMLTYPE image) become
// that content plus the character set it is in, so that the decoders read
// them exactly like inline values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/types/column_description.h"

namespace dw {

// How the values of a column reach the decoders.
enum class ValueSource : uint8_t {
    Inline,    // the row's bytes are the value
    Locator,   // the row carries a LOB locator; the content is read through it
    XmlImage,  // the row carries an XMLTYPE image holding the document or a CLOB locator
};

// The source of `column`'s values; `carriesLocators`: the column was defined
// so that its values are locators.
ValueSource valueSource(const ColumnDescription& column, bool carriesLocators);

// Reads the whole content behind a LOB locator.
using LobReader = std::function<Result<std::string>(const std::string& locator)>;

// What a value whose source is not inline stands for, as the decoders take it.
struct ResolvedValue {
    bool null = false;  // no value: an XMLTYPE image of a storage this client does not read
    std::string bytes;  // the content, or the document of an XMLTYPE image
    // The character set of character content that arrived in another set than
    // the column's form names (AL16UTF16 for CLOB or NCLOB content of a
    // variable-width character set), else 0.
    int charsetId = 0;
};

// Resolves the non-null `value` of `column`, whose source is `source`, into
// `out`: the content behind a locator, the document of an XMLTYPE image, or
// (inline) the value itself. A failure to read content is returned as it is.
Status resolveValue(const ColumnDescription& column, ValueSource source, std::string_view value,
                    const LobReader& readLob, ResolvedValue& out);

}  // namespace dw
