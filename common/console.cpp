#include "common/console.h"

#include "common/platform/console_output.h"

namespace dw {
namespace {

class StandardOutput final : public Console {
public:
    void write(std::string_view text) override { platform::writeStandardOutput(text); }
};

}  // namespace

Console& standardOutput() {
    static StandardOutput console;
    return console;
}

}  // namespace dw
