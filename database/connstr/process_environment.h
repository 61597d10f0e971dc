// The facts about the running process that a connection string's reading takes in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dw {

struct ProcessEnvironment {
    std::optional<std::string> userVariable;  // environment variable "USER", when set
    std::optional<std::string> accountName;   // name of the account running the program
    std::string computerName;
    std::string executablePath;
    std::int64_t processId = 0;
};

// The environment of this process, as the system tells it (common/platform/process_facts.h).
ProcessEnvironment currentProcessEnvironment();

}  // namespace dw
