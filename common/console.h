// Standard output, unbuffered, behind a seam so that tests can capture it.
#pragma once

#include <string>
#include <string_view>

namespace dw {

class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
};

// Writes straight to file descriptor 1, so a line without a line end shows at once.
Console& standardOutput();

// Collects everything written, for tests.
class CapturedConsole final : public Console {
public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

}  // namespace dw
