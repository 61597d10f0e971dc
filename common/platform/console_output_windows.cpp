#include "common/platform/console_output.h"

#include <windows.h>

#include "common/platform/wide_text_windows.h"

namespace dw::platform {

namespace {

// Ctrl-C and Ctrl-Break end the program at once, as SIGINT does on Linux; the
// files of a run in progress stay as its interruption leaves them.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(130);
    return FALSE;
}

// How long a console window of the program's own stays open after an early end.
constexpr DWORD kKeepInViewMs = 15000;

}  // namespace

void prepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
        // ENABLE_EXTENDED_FLAGS makes the console take the QuickEdit bit as given.
        SetConsoleMode(in, (mode | ENABLE_EXTENDED_FLAGS) & ~DWORD{ENABLE_QUICK_EDIT_MODE});
    }
}

bool standardOutputIsConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
}

void keepOwnConsoleInView() {
    // Output to a file or a pipe has no window that anyone reads.
    if (!standardOutputIsConsole()) return;
    DWORD processes[2];
    // Only this process on the console: the window opened for it and closes with it.
    if (GetConsoleProcessList(processes, 2) != 1) return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
        Sleep(kKeepInViewMs);
        return;
    }
    FlushConsoleInputBuffer(in);
    const ULONGLONG end = GetTickCount64() + kKeepInViewMs;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        if (WaitForSingleObject(in, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0) return;
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(in, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

void writeStandardOutput(std::string_view text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        // A console shows UTF-16; each text written is whole UTF-8.
        std::wstring wide = widen(text);
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD written = 0;
            if (!WriteConsoleW(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
                written == 0) {
                return;
            }
            rest.remove_prefix(written);
        }
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

}  // namespace dw::platform
