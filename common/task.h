// One line of the task file.
#pragma once

#include <string>

namespace dw {

struct Task {
    std::string Name;
    std::string DSN;
    std::string SQLFile;
    std::string ExecTime;  // compared byte for byte with the local time as HH:MM
    std::string OutDir;
    bool NeedZip = false;
};

}  // namespace dw
