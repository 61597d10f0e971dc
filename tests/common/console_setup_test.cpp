// The console set up at start: on Windows the console window's QuickEdit mode
// is turned off (a click into the window would otherwise hold the program at
// its next write); elsewhere a pipe is no console.
#include "common/platform/console_output.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace dw::platform {
namespace {

#ifdef _WIN32

TEST(ConsoleSetUp, QuickEditIsTurnedOffOnTheConsoleInput) {
    const auto openInput = [] {
        return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE in = openInput();
    if (in == INVALID_HANDLE_VALUE && AllocConsole()) in = openInput();
    if (in == INVALID_HANDLE_VALUE) {
        // scripts/test-windows.sh runs this under a terminal, of which Wine makes a console.
        if (std::getenv("DUMPWELL_TEST_CONSOLE") != nullptr) FAIL() << "no console";
        GTEST_SKIP() << "no console to be had";
    }
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) GTEST_SKIP() << "the console input has no mode here";
    ASSERT_TRUE(SetConsoleMode(in, mode | ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE));
    HANDLE previous = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in);
    prepareConsole();
    SetStdHandle(STD_INPUT_HANDLE, previous);
    DWORD after = 0;
    ASSERT_TRUE(GetConsoleMode(in, &after));
    EXPECT_EQ(after & ENABLE_QUICK_EDIT_MODE, 0u);
    EXPECT_NE(after & ENABLE_EXTENDED_FLAGS, 0u);
    // The other input modes stay as they were.
    EXPECT_EQ(after & ~DWORD{ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS},
              mode & ~DWORD{ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS});
    CloseHandle(in);
}

#else

TEST(ConsoleSetUp, APipeIsNoConsole) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(1);
    ::dup2(fds[1], 1);
    const bool console = standardOutputIsConsole();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(console);
}

#endif

}  // namespace
}  // namespace dw::platform
