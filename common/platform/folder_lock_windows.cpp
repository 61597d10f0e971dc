#include "common/platform/folder_lock.h"

#include <chrono>
#include <thread>

#include <windows.h>

#include "common/platform/wide_text_windows.h"

namespace dw::platform {

namespace {

constexpr int kHolderTextTries = 50;  // 10 ms apart
constexpr DWORD kMaxHolderText = 256;

// Windows locks keep other processes from reading the bytes they cover, so the
// lock covers one byte far past the process id, which stays readable.
constexpr DWORD kLockedOffsetHigh = 1;  // 4 GiB

std::string readHolderText(HANDLE file) {
    char text[kMaxHolderText];
    OVERLAPPED at{};
    DWORD got = 0;
    if (!ReadFile(file, text, sizeof text, &got, &at)) return std::string();
    return std::string(text, got);
}

}  // namespace

FolderLock FolderLock::take(const std::string& path, const std::string& ownerText) {
    FolderLock lock;
    const std::wstring wide = widen(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    // A file that is there but may not be written still takes a lock.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        file = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) SetLastError(ERROR_ACCESS_DENIED);
    }
    if (file == INVALID_HANDLE_VALUE) {
        lock.errorNumber_ = errnoOfWindowsError(GetLastError());
        return lock;
    }
    lock.handle_ = reinterpret_cast<intptr_t>(file);
    OVERLAPPED range{};
    range.OffsetHigh = kLockedOffsetHigh;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            lock.state_ = State::Taken;
            // The holder writes its id right after it locks: a start that
            // comes in between waits a moment for it.
            for (int tries = 0; tries < kHolderTextTries; ++tries) {
                lock.holderText_ = readHolderText(file);
                if (!lock.holderText_.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else {
            lock.errorNumber_ = errnoOfWindowsError(error);
        }
        return lock;
    }
    lock.state_ = State::Held;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file)) {
        DWORD written = 0;
        (void)WriteFile(file, ownerText.data(), static_cast<DWORD>(ownerText.size()), &written,
                        nullptr);
    }
    return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_),
      errorNumber_(other.errorNumber_),
      holderText_(std::move(other.holderText_)),
      handle_(other.handle_) {
    other.handle_ = -1;
}

FolderLock::~FolderLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace dw::platform
