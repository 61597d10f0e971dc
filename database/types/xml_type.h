// XMLTYPE values: the object image the server sends for an XMLTYPE column,
// which holds the document either as text or as a CLOB locator.
#pragma once

#include <string>
#include <string_view>

#include "database/types/column_description.h"

namespace dw {

// True for an object column of the type XMLTYPE.
bool isXmlType(const ColumnDescription& column);

struct XmlTypeImage {
    enum class Storage {
        Text,  // `payload` is the document's bytes
        Lob,   // `payload` is a CLOB locator; the content is read separately
        Other, // a storage this client does not read, or an image it cannot parse
    };
    Storage storage = Storage::Other;
    std::string payload;
};

// Splits an XMLTYPE image: the pickle header (flags, version, length and an
// optional prefix segment), one byte, a 4-byte storage flag word (with an
// optional 4 more bytes), then the payload. Never fails: bytes that do not
// form an image, and a LOB flag without a locator, give Storage::Other.
XmlTypeImage parseXmlTypeImage(std::string_view image);

}  // namespace dw
