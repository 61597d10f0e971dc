/*
 * Supplies the Windows side of FolderLock with a Win32 file handle and a byte-range lock. The lock
 * and the holder's text use separate parts of the file, so a process that finds the lock taken can
 * still read the text.
 */
#include "common/platform/folder_lock.h"

#include <windows.h>

#include "common/platform/wide_text_windows.h"

namespace dw::platform {

namespace {

// A longer text is cut to this many bytes when read.
constexpr DWORD kMaxHolderText = 256;

// Windows locks keep other processes from reading the bytes they cover, so the
// lock covers one byte far past the process id, which stays readable.
constexpr DWORD kLockedOffsetHigh = 1;  // 4 GiB

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

intptr_t FolderLock::openFile(const std::string& path, int& errorNumber) {
    const std::wstring wide = widen(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Full sharing lets a second program open the file too, so that the lock, not a sharing error,
    // decides who holds the folder.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    // A file that is there but may not be written still takes a lock.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        file = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        // Reports the first failure, whatever error the read-only attempt ended with.
        if (file == INVALID_HANDLE_VALUE) SetLastError(ERROR_ACCESS_DENIED);
    }
    if (file == INVALID_HANDLE_VALUE) {
        errorNumber = errnoOfWindowsError(GetLastError());
        return kNoHandle;
    }
    return reinterpret_cast<intptr_t>(file);
}

FolderLock::Attempt FolderLock::tryLock(intptr_t handle, int& errorNumber) {
    OVERLAPPED range{};
    // The high half counts units of 4 GiB, so the range is the single byte at offset 4294967296.
    // Windows allows locking beyond the end of a file, and the file does not grow.
    range.OffsetHigh = kLockedOffsetHigh;
    if (LockFileEx(asHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        return Attempt::Locked;
    }
    const DWORD error = GetLastError();
    // Both codes count as held by someone else; other errors mean that locking itself failed.
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Attempt::Busy;
    errorNumber = errnoOfWindowsError(error);
    return Attempt::Failed;
}

std::string FolderLock::readHolderText(intptr_t handle) {
    char text[kMaxHolderText];
    // The zeroed offset makes the read start at byte 0. On a file still empty the read fails at
    // its end, which gives an empty text and makes take try again.
    OVERLAPPED at{};
    DWORD got = 0;
    if (!ReadFile(asHandle(handle), text, sizeof text, &got, &at)) return std::string();
    return std::string(text, got);
}

void FolderLock::writeOwnerText(intptr_t handle, const std::string& text) {
    HANDLE file = asHandle(handle);
    // SetFilePointer returns the new position, so 0 is success. The old text is cut off first:
    // "678" written over "12345" would otherwise read "67845".
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(file)) return;
    DWORD written = 0;
    (void)WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void FolderLock::closeFile(intptr_t handle) { CloseHandle(asHandle(handle)); }

}  // namespace dw::platform
