#include "common/console.h"

#include <cerrno>
#include <unistd.h>

namespace dw {
namespace {

class StandardOutput final : public Console {
public:
    void write(std::string_view text) override {
        while (!text.empty()) {
            ssize_t written = ::write(1, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;  // nowhere to report a broken console
            text.remove_prefix(static_cast<size_t>(written));
        }
    }
};

}  // namespace

Console& standardOutput() {
    static StandardOutput console;
    return console;
}

}  // namespace dw
