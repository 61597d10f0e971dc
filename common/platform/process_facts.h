// What the login reports about the running process and its user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dw::platform {

// The environment variable `name` in UTF-8, when set.
std::optional<std::string> environmentVariable(const char* name);
// The account running the program ("DOMAIN\user" on Windows), when known.
std::optional<std::string> accountName();
std::string computerName();
std::string executablePath();
int64_t processId();

}  // namespace dw::platform
