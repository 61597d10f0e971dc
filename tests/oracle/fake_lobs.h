// LOB content behind locators, served from memory, for the tests of what
// reads through locators.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/oracle/locator_resolver.h"
#include "database/wire/ttc_constants.h"

namespace dw::test {

// A locator of the usual length; `utf16` sets the flag that says its
// character content travels as UTF-16.
inline std::string lobLocator(char id, bool utf16 = false) {
    std::string bytes(20, id);
    bytes[wire::kLobLocOffsetFlag3] = static_cast<char>(utf16 ? wire::kLobLocFlagsVarLengthCharset : 0);
    return bytes;
}

// Serves the content of known locators and records what was read.
struct FakeLobs {
    std::map<std::string, std::string> content;
    std::vector<std::string> reads;
    LobReader reader() {
        return [this](const std::string& locator) -> Result<std::string> {
            reads.push_back(locator);
            auto found = content.find(locator);
            if (found == content.end()) return Error::protocol("no such LOB");
            return found->second;
        };
    }
};

}  // namespace dw::test
