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

// The content behind `locator` and the character set it arrived in when the
// locator says so (0 otherwise: the set `charsetForm` names). A character LOB
// of a variable-width set, database or national (a CLOB of AL32UTF8, an NCLOB
// of UTF8), is kept and sent in UTF-16, and its locator is flagged. `document`:
// an XMLTYPE document, which is character data whatever the column's type says.
Result<std::string> readContent(const std::string& locator, const ColumnDescription& column, bool document,
                                const LobReader& readLob, int& charsetId) {
    Result<std::string> content = readLob(locator);
    if (!content) return content;
    const bool characterData = document || typeTraits(column.typeCode).characterData;
    charsetId = characterData && ttc::lobContentIsUtf16(locator) ? wire::kCharsetUtf16 : 0;
    return content;
}

}  // namespace

Status resolveLocators(const std::vector<ColumnDescription>& columns, std::span<const ValueSource> sources,
                       std::vector<std::optional<std::string>>& row, std::vector<int>& contentCharsets,
                       const LobReader& readLob) {
    contentCharsets.assign(row.size(), 0);
    for (size_t i = 0; i < row.size() && i < sources.size() && i < columns.size(); ++i) {
        std::optional<std::string>& value = row[i];
        if (!value || sources[i] == ValueSource::Inline) continue;
        std::string locator;
        if (sources[i] == ValueSource::Locator) {
            locator = std::move(*value);
        } else {
            XmlTypeImage image = parseXmlTypeImage(*value);
            if (image.storage == XmlTypeImage::Storage::Text) {
                value = std::move(image.payload);
                continue;
            }
            if (image.storage != XmlTypeImage::Storage::Lob) {
                value.reset();
                continue;
            }
            locator = std::move(image.payload);
        }
        value.reset();
        Result<std::string> content = readContent(locator, columns[i], sources[i] == ValueSource::XmlImage,
                                                  readLob, contentCharsets[i]);
        if (!content) return content.takeError();
        value = std::move(content.value());
    }
    return {};
}

}  // namespace dw
