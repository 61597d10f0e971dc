// printf-style formatting of the console texts into a string.
#pragma once

#include <string>

namespace dw {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dw
