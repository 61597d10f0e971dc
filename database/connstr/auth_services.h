// The check of the authentication service names a connection string asks for.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace dw {

// Checks the authentication service names: NTS, KERBEROS5 and TCPS, or a
// single ALL or NONE. An empty name is reported before an unknown one.
Status checkAuthServices(const std::vector<std::string>& services);

}  // namespace dw
