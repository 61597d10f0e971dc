#include "database/oracle/locator_resolver.h"

#include "database/wire/ttc_constants.h"
#include "database/ttc/messages/lob_message.h"
#include "database/types/type_traits.h"
#include "database/types/xml_type.h"

namespace dw {

ValueSource valueSource(const ColumnDescription& column, bool carriesLocators) {
    if (carriesLocators) return ValueSource::Locator;
    if (isXmlType(column)) return ValueSource::XmlImage;
    return ValueSource::Inline;
}

namespace {

// Reads the content behind `locator` into `out`, with the character set it
// arrived in when the locator says so (0 otherwise: the set the column's form
// names). A character LOB of a variable-width set, database or national (a
// CLOB of AL32UTF8, an NCLOB of UTF8), is kept and sent in UTF-16, and its
// locator is flagged. `document`: an XMLTYPE document, which is character
// data whatever the column's type says.
Status readContent(const std::string& locator, const ColumnDescription& column, bool document,
                   const LobReader& readLob, ResolvedValue& out) {
    Result<std::string> content = readLob(locator);
    if (!content) return content.takeError();
    const bool characterData = document || typeTraits(column.typeCode).characterData;
    out.charsetId = characterData && ttc::lobContentIsUtf16(locator) ? wire::kCharsetUtf16 : 0;
    out.bytes = std::move(content.value());
    return {};
}

}  // namespace

Status resolveValue(const ColumnDescription& column, ValueSource source, std::string_view value,
                    const LobReader& readLob, ResolvedValue& out) {
    out.null = false;
    out.charsetId = 0;
    out.bytes.clear();
    if (source == ValueSource::Inline) {
        out.bytes.assign(value);
        return {};
    }
    if (source == ValueSource::Locator) return readContent(std::string(value), column, false, readLob, out);
    XmlTypeImage image = parseXmlTypeImage(value);
    if (image.storage == XmlTypeImage::Storage::Text) {
        out.bytes = std::move(image.payload);
        return {};
    }
    if (image.storage != XmlTypeImage::Storage::Lob) {
        out.null = true;
        return {};
    }
    return readContent(image.payload, column, true, readLob, out);
}

}  // namespace dw
