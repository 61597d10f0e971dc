/*
 * Checks how the parser walks an XML type image to its payload and tells text, a LOB locator and
 * everything else apart. Damaged or unknown images are not errors here: they give Storage::Other
 * with an empty payload.
 */
#include "database/types/xml_type.h"

#include <gtest/gtest.h>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;
using Storage = XmlTypeImage::Storage;

TEST(XmlTypeImage, FindsThePayloadBehindTheHeader) {
    struct Case {
        const char* what;
        const char* image;
        Storage storage;
        const char* payload;
    };
    // In the second case 84 means no prefix segment, 0E is a short length, one byte is passed
    // over, and the flag word 00 00 00 04 means text. A length byte of FE announces four length
    // bytes. Flag bit 00100000 adds four bytes to skip.
    const Case cases[] = {
        {"text, no prefix segment, long length", "84 01 FE 00 00 00 10 00 00 00 00 04 3C 61 2F 3E",
         Storage::Text, "<a/>"},
        {"text, short length", "84 01 0E 00 00 00 00 04 3C 61 2F 3E", Storage::Text, "<a/>"},
        {"prefix segment of two bytes skipped", "80 01 10 02 AA BB 00 00 00 00 04 3C 61 2F 3E",
         Storage::Text, "<a/>"},
        {"four more bytes after the flag word", "84 01 12 00 00 10 00 04 01 02 03 04 3C 61 2F 3E",
         Storage::Text, "<a/>"},
        {"empty document", "84 01 0A 00 00 00 00 04", Storage::Text, ""},
        {"document in a LOB: the locator", "84 01 0E 00 00 00 00 01 AA BB", Storage::Lob, "\xAA\xBB"},
        {"LOB flag without a locator", "84 01 0A 00 00 00 00 01", Storage::Other, ""},
        {"unknown storage", "84 01 0E 00 00 00 00 02 3C 61", Storage::Other, ""},
        {"empty", "", Storage::Other, ""},
        {"long length cut short", "84 01 FE 00 00", Storage::Other, ""},
        {"prefix segment longer than the image", "80 01 10 09 AA", Storage::Other, ""},
        {"flag word cut short", "84 01 0E 00 00 00", Storage::Other, ""},
        {"skipped bytes missing", "84 01 0E 00 00 10 00 04 01 02", Storage::Other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The argument is a temporary that is gone after this statement, so the payload must own
        // its bytes for the checks below.
        XmlTypeImage image = parseXmlTypeImage(hexBytes(c.image));
        EXPECT_EQ(image.storage, c.storage);
        EXPECT_EQ(image.payload, c.payload);
    }
}

}  // namespace
}  // namespace dw
