// The program's standard output. On a Windows console the UTF-8 text is shown
// as Unicode whatever the console's code page; redirected, the bytes go out
// unchanged on every system.
#pragma once

#include <string_view>

namespace dw::platform {

// Sets the console up at program start: ignores broken pipes on POSIX; on
// Windows switches the console to UTF-8 and lets Ctrl-C end the program.
void prepareConsole();
// Writes all of `text`; gives up silently when the output is gone.
void writeStandardOutput(std::string_view text);

}  // namespace dw::platform
