// What one database release offers a client at connection time: the TNS
// protocol version and accept packet layout, the TTC field version, the
// runtime capabilities and the login verifiers its users can have. The
// scenario's `database.version` picks the profile; docs/test-server.md names
// the source of every choice.
#pragma once

#include <cstdint>
#include <string>

namespace dw::testserver {

struct DatabaseInfo;

struct ReleaseProfile {
    std::string name;               // "11.2", "12.1", ..., "23.4", "26ai"
    uint16_t tnsVersion = 319;      // highest TNS protocol version the listener answers
    uint8_t fieldVersion = 0;       // TTC field version in the compile capabilities
    bool largeSdu = true;           // 4-byte packet lengths, the accept packet's version 315 layout
    bool dataFlags = true;          // accept flags 2 present (version 318 and later)
    bool endOfRequest = false;      // "end of request" reply mode offered in the accept flags
    bool tzEx = true;               // TZ_EX runtime capability: the database zone in the data-types reply
    bool verifier12c = true;        // users may have the PBKDF2 (12c) verifier
    bool fastAuth = false;          // fast authentication offered in the accept flags 2
    // Extended strings (MAX_STRING_SIZE=EXTENDED, from 12.1): the 32K runtime
    // capability, and values up to 32767 bytes travel as plain strings.
    bool extendedStrings = true;
};

// The profile of the scenario's release; `fieldVersion` and `tzEx` overrides
// of the scenario are applied.
ReleaseProfile releaseProfile(const DatabaseInfo& db);

}  // namespace dw::testserver
