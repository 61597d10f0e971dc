// printf-style formatting of a fixed text into a string, checked by the
// compiler against its arguments.
#pragma once

#include <string>

namespace dw {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dw
