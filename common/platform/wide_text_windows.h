// UTF-8 <-> UTF-16 for the wide-character Windows API (Windows build only).
#pragma once

#include <string>
#include <string_view>

namespace dw::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// errno for the Windows error code `error` (GetLastError, WSAGetLastError).
int errnoOfWindowsError(unsigned long error);

}  // namespace dw::platform
