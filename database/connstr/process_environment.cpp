#include "database/connstr/process_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace dw {

namespace {

std::optional<std::string> accountOfThisProcess() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string executablePath() {
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return {};
    return std::string(path, static_cast<size_t>(length));
}

}  // namespace

ProcessEnvironment currentProcessEnvironment() {
    ProcessEnvironment environment;
    if (const char* user = std::getenv("USER")) environment.userVariable = user;
    environment.accountName = accountOfThisProcess();
    environment.computerName = hostName();
    environment.executablePath = executablePath();
    environment.processId = getpid();
    return environment;
}

}  // namespace dw
