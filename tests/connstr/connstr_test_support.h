// Shared pieces of the connection-string tests.
#pragma once

#include <ostream>

#include "database/connstr/connection_settings.h"
#include "database/connstr/process_environment.h"

namespace dw {

// Readable server entries in assertion failures.
inline void PrintTo(const ServerEntry& entry, std::ostream* out) {
    *out << '{' << entry.protocol << ' ' << entry.host << ' ' << entry.port << '}';
}

}  // namespace dw

namespace dw::testing_support {

// A fixed process: USER unset, account "tester", computer "box", started as /opt/bin/dumpwell.
inline ProcessEnvironment fixedEnvironment() {
    ProcessEnvironment environment;
    environment.accountName = "tester";
    environment.computerName = "box";
    environment.executablePath = "/opt/bin/dumpwell";
    environment.processId = 4242;
    return environment;
}

}  // namespace dw::testing_support
