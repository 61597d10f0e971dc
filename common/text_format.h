// printf-style formatting of a fixed text into a string, checked by the
// compiler against its arguments.
#pragma once

#include <string>

// MinGW's own printf check knows the Microsoft printf; the Windows build uses
// the GNU-style stdio (__USE_MINGW_ANSI_STDIO), with %zu and %llu.
#if defined(__MINGW32__)
#define DW_PRINTF_CHECK gnu_printf
#else
#define DW_PRINTF_CHECK printf
#endif

namespace dw {

std::string formatText(const char* format, ...) __attribute__((format(DW_PRINTF_CHECK, 1, 2)));

}  // namespace dw
