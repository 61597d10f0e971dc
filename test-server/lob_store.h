// The LOBs of the rows sent so far, kept for the client's LOB reads: each
// value gets a locator that carries its id. Only recent LOBs are kept, so
// that long results stay in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "test-server/scenario.h"

namespace dw::testserver {

inline constexpr size_t kLocatorSize = 40;
inline constexpr uint32_t kLobChunkSize = 8132;

class LobStore {
public:
    struct Lob {
        std::string content;  // UTF-8 (CLOB), UTF-16BE (NCLOB) or bytes
        ColumnType type = ColumnType::Blob;

        // In characters for CLOB, 2-byte units for NCLOB, else bytes.
        uint64_t length() const;
        // `count` units from the 1-based `offset` (0 counts as 1); CLOB text
        // converted to `clientCharset`.
        Result<std::string> read(uint64_t offset, uint64_t count, uint16_t clientCharset) const;
        // Writes `data` (in the content's own form) at the 1-based `offset`
        // in the units of length(), past the end padded with zero bytes.
        void write(uint64_t offset, std::string_view data);
    };

    // Keeps `content` and returns its locator.
    std::string keep(std::string content, ColumnType type);
    // The LOB a locator names; null for an unknown or dropped one.
    const Lob* find(std::string_view locator) const;
    Lob* find(std::string_view locator);
    // Frees the LOB a locator names (a temporary LOB the client is done with).
    void drop(std::string_view locator);

private:
    static std::optional<uint64_t> idOf(std::string_view locator);

    uint64_t nextId_ = 1;
    std::map<uint64_t, Lob> lobs_;
};

}  // namespace dw::testserver
