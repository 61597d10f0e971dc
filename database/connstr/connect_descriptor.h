// Reading what the client needs from a connect descriptor such as
// "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=x)))".
// The scans run in linear time and without recursion, whatever the input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/connstr/connection_settings.h"

namespace dw {

// `descriptor` without carriage returns and line feeds.
std::string removeLineBreaks(std::string_view descriptor);

// One entry per "(ADDRESS=...)" group made only of HOST, PORT, PROTOCOL and COMMUNITY
// parameters and holding a HOST, in the order written; the last of each parameter counts and
// the port is 1521 where none is named. A port beyond 64 bits is a fault.
Result<std::vector<ServerEntry>> readDescriptorAddresses(std::string_view descriptor);

struct DescriptorConnectData {
    std::optional<std::string> serviceName;
    std::optional<std::string> sid;
    std::optional<std::string> instanceName;
};

// The first SERVICE_NAME, SID and INSTANCE_NAME groups of `descriptor`.
DescriptorConnectData readDescriptorConnectData(std::string_view descriptor);

// The connect descriptor for `entry` when the settings give none:
// "(DESCRIPTION=(ADDRESS=...)(CONNECT_DATA=service instance client))". The
// protocol, host, service name, SID and instance name go in as they are, so
// one holding "(", ")" or "=" is a fault; in the client identification built
// from the program path, computer name and operating-system user (which come
// from the computer, such as a Windows path with "(x86)") those characters
// become "?". A given client identification is placed unchanged.
Result<std::string> buildConnectDescriptor(const ConnectionSettings& settings, const ServerEntry& entry);

}  // namespace dw
