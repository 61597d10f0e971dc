// Standard output, unbuffered, behind a seam so that tests can capture it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dw {

class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
};

// Writes straight to file descriptor 1, so a line without a line end shows at
// once. On a console a line written over a longer one is cleared to its end
// (LineClearing); to a file or a pipe the bytes go out as given.
Console& standardOutput();

// The columns a console gives the UTF-8 `text`: two for a wide (East Asian)
// character, none for a combining mark or a control character, one otherwise.
size_t displayWidth(std::string_view text);

// What a console needs so that a line written over a longer one (after a
// carriage return) leaves nothing of that one in view: blanks over the rest of
// the longer line, before the line end or at the end of the text, and, at the
// end of the text, backspaces back to where the text ends. It follows the
// columns of the current line across the texts it is given.
class LineClearing {
public:
    std::string pass(std::string_view text);

private:
    void clearRest(std::string& out, bool returnCursor);

    size_t column_ = 0;    // where the cursor is on the line
    size_t lineEnd_ = 0;   // columns of the line that show something
};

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
