// Runs a check as an ordinary user, so that permission tests also hold when the
// test program runs as root (who may read and search everything).
#pragma once

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace dw::testing {

inline constexpr uid_t kNobody = 65534;

// The result of `check`, run in a child process without root's rights when needed.
inline bool runUnprivileged(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace dw::testing
