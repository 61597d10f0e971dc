/*
 * Asks the wide-character Windows API and hands text on as UTF-8 through narrow. The account and
 * computer names each have a second source, tried when the first call fails. No state is kept
 * between calls.
 */
#include "common/platform/process_facts.h"

#include <windows.h>
#define SECURITY_WIN32
#include <secext.h>

#include <cstdlib>

#include "common/platform/wide_text_windows.h"

namespace dw::platform {

std::optional<std::string> environmentVariable(const char* name) {
    if (const wchar_t* value = _wgetenv(widen(name).c_str())) return narrow(value);
    return std::nullopt;
}

std::optional<std::string> accountName() {
    wchar_t name[512];
    ULONG length = sizeof name / sizeof name[0];
    if (GetUserNameExW(NameSamCompatible, name, &length) && length > 0) {
        return narrow(std::wstring_view(name, length));
    }
    DWORD plainLength = sizeof name / sizeof name[0];
    // Unlike the call above, this one counts the terminating null: "bob" gives 4 and the view
    // takes 3.
    if (GetUserNameW(name, &plainLength) && plainLength > 1) {
        return narrow(std::wstring_view(name, plainLength - 1));
    }
    return std::nullopt;
}

std::string computerName() {
    wchar_t name[256];
    DWORD length = sizeof name / sizeof name[0];
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &length)) {
        return narrow(std::wstring_view(name, length));
    }
    // The failed call may have overwritten length, so the capacity is set again.
    length = sizeof name / sizeof name[0];
    if (GetComputerNameW(name, &length)) return narrow(std::wstring_view(name, length));
    return {};
}

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means a truncated path. The buffer doubles from 260 to
        // 520, 1040 and so on; truncation at 33280 gives an empty string.
        if (length < path.size()) return narrow(std::wstring_view(path.data(), length));
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

int64_t processId() { return GetCurrentProcessId(); }

}  // namespace dw::platform
