#include "common/platform/console_output.h"

#include <unistd.h>

#include <cerrno>

#include "common/platform/sockets.h"

namespace dw::platform {

void prepareConsole() {
    // A peer that closes its end makes a write fail with an error instead of
    // ending the program (TLS writes go straight to the socket).
    ignoreBrokenPipes();
}

bool standardOutputIsConsole() { return ::isatty(1) == 1; }

void keepOwnConsoleInView() {}

void writeStandardOutput(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(1, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere to report a broken console
        text.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace dw::platform
