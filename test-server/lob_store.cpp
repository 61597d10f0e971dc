/*
 * Keeps LOB contents in a map under rising ids and hands out locators that carry the id in bytes
 * 10 to 17. keep writes the id there and idOf reads it back for find and drop, so both must agree
 * on the offset and byte order. Reads and writes then work on the Lob that find returns.
 */
#include "test-server/lob_store.h"

#include <algorithm>

#include "database/types/charset_converter.h"
#include "database/wire/ttc_constants.h"
#include "test-server/value_encoder.h"

namespace dw::testserver {
namespace {

constexpr size_t kLocatorIdOffset = 10;
constexpr size_t kMaxLobsKept = 10000;

}  // namespace

// An NCLOB counts UTF-16 units, so a surrogate pair counts as 2.
uint64_t LobStore::Lob::length() const {
    return type == ColumnType::Clob    ? utf8Length(content)
           : type == ColumnType::NClob ? content.size() / 2
                                       : content.size();
}

// CLOB positions are characters and have to be turned into byte offsets first. The other types
// scale by the unit: offset 3, count 2 of an NCLOB takes 4 bytes from byte 4. The charset matters
// only for a CLOB, where 0 means no conversion.
Result<std::string> LobStore::Lob::read(uint64_t offset, uint64_t count, uint16_t clientCharset) const {
    uint64_t start = offset == 0 ? 0 : offset - 1;
    if (type == ColumnType::Clob) {
        size_t from = utf8Offset(content, start);
        size_t to = from + utf8Offset(std::string_view(content).substr(from), count);
        std::string piece = content.substr(from, to - from);
        if (clientCharset != wire::kCharsetUtf8 && clientCharset != 0) return convertFromUtf8(clientCharset, piece);
        return piece;
    }
    size_t unit = type == ColumnType::NClob ? 2 : 1;
    return content.substr(static_cast<size_t>(start * unit), static_cast<size_t>(count * unit));
}

std::string LobStore::keep(std::string content, ColumnType type) {
    uint64_t id = nextId_++;
    std::string locator(kLocatorSize, '\0');
    locator[1] = static_cast<char>(kLocatorSize - 2);  // internal length
    locator[3] = 4;                                    // version
    if (type == ColumnType::NClob) locator[wire::kLobLocOffsetFlag3] = static_cast<char>(wire::kLobLocFlagsVarLengthCharset);
    for (int i = 0; i < 8; ++i) locator[kLocatorIdOffset + i] = static_cast<char>(id >> (56 - 8 * i));
    // Ids only rise and the map is sorted by them, so begin() is the oldest LOB. Evicting it
    // leaves its locator unknown to find and any pointer to it dangling.
    lobs_[id] = Lob{std::move(content), type};
    while (lobs_.size() > kMaxLobsKept) lobs_.erase(lobs_.begin());
    return locator;
}

void LobStore::Lob::write(uint64_t offset, std::string_view data) {
    uint64_t start = offset == 0 ? 0 : offset - 1;
    size_t from = 0;
    if (type == ColumnType::Clob) {
        uint64_t length = utf8Length(content);
        if (start > length) content.append(static_cast<size_t>(start - length), '\0');
        from = utf8Offset(content, static_cast<size_t>(start));
        // The span replaced is as many characters as data has, not bytes, so the content may
        // shrink or grow in bytes.
        size_t to = from + utf8Offset(std::string_view(content).substr(from), utf8Length(data));
        content.replace(from, to - from, data);
        return;
    }
    from = static_cast<size_t>(start * (type == ColumnType::NClob ? 2 : 1));
    if (from > content.size()) content.resize(from, '\0');
    // Only bytes that exist are replaced and the rest extends the content: 4 bytes at offset 4 of
    // a 5-byte BLOB replace 2 and leave 7.
    content.replace(from, std::min(data.size(), content.size() - from), data);
}

std::optional<uint64_t> LobStore::idOf(std::string_view locator) {
    if (locator.size() < kLocatorIdOffset + 8) return std::nullopt;
    uint64_t id = 0;
    // The cast to uint8_t stops a byte above 0x7F from being sign-extended over the higher bits.
    for (int i = 0; i < 8; ++i) id = (id << 8) | static_cast<uint8_t>(locator[kLocatorIdOffset + i]);
    return id;
}

const LobStore::Lob* LobStore::find(std::string_view locator) const {
    std::optional<uint64_t> id = idOf(locator);
    auto it = id ? lobs_.find(*id) : lobs_.end();
    return it == lobs_.end() ? nullptr : &it->second;
}

LobStore::Lob* LobStore::find(std::string_view locator) {
    std::optional<uint64_t> id = idOf(locator);
    auto it = id ? lobs_.find(*id) : lobs_.end();
    return it == lobs_.end() ? nullptr : &it->second;
}

// A locator that is too short or already dropped is ignored.
void LobStore::drop(std::string_view locator) {
    if (std::optional<uint64_t> id = idOf(locator)) lobs_.erase(*id);
}

}  // namespace dw::testserver
