// The program's standard output. On a Windows console the UTF-8 text is shown
// as Unicode whatever the console's code page; redirected, the bytes go out
// unchanged on every system.
#pragma once

#include <string_view>

namespace dw::platform {

// Sets the console up at program start: ignores broken pipes on POSIX; on
// Windows switches the console to UTF-8, lets Ctrl-C end the program and turns
// off the console window's QuickEdit mode, in which a click into the window
// would hold the program at its next write until a key is pressed.
void prepareConsole();
// Whether standard output is a console: a terminal on POSIX, a console window
// on Windows (not a file or a pipe).
bool standardOutputIsConsole();
// Before the program ends early: on Windows, when the console window is the
// program's own (opened by a double-click) and closes with it, keeps what was
// written in view for a while or until a key is pressed. Nothing elsewhere.
void keepOwnConsoleInView();
// Writes all of `text`; gives up silently when the output is gone.
void writeStandardOutput(std::string_view text);

}  // namespace dw::platform
