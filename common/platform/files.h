// File-system calls on UTF-8 paths with POSIX error numbers in errno. On
// Windows the wide-character API is used underneath and every file is opened in
// binary mode, so the bytes written are the bytes given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <cerrno>
#include <fcntl.h>

namespace dw::platform {

// Open flags that only POSIX has count as none on Windows (where handles are
// not inherited anyway).
#ifdef _WIN32
inline constexpr int kOpenCloseOnExec = 0;
inline constexpr int kOpenNoTerminal = 0;
inline constexpr int kOpenNoFollow = 0;
inline constexpr int kOpenNonBlocking = 0;
#else
inline constexpr int kOpenCloseOnExec = O_CLOEXEC;
inline constexpr int kOpenNoTerminal = O_NOCTTY;
inline constexpr int kOpenNoFollow = O_NOFOLLOW;
inline constexpr int kOpenNonBlocking = O_NONBLOCK;
#endif

// The error of a write beyond the user's disk quota (none on Windows).
#ifdef _WIN32
inline constexpr int kErrorQuotaExceeded = -1;
#else
inline constexpr int kErrorQuotaExceeded = EDQUOT;
#endif

// What separates the elements of a path: "/", and on Windows "\" as well.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif
inline bool isPathSeparator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

// open(2): a descriptor, or -1 with errno set.
int openFile(const std::string& path, int flags, int mode = 0);
// read(2), write(2), close(2) on such a descriptor.
long readFile(int fd, void* data, size_t size);
long writeFile(int fd, const void* data, size_t size);
int closeFile(int fd);
// 0 on success, else -1 with errno set.
int makeDirectory(const std::string& path, int mode);
int removeFile(const std::string& path);
// Gives the file `from` the name `to`, never replacing a file: -1 with errno
// EEXIST when `to` exists. Atomic where the system can (renameat2 with
// RENAME_NOREPLACE, else a hard link and the removal of `from`; MoveFileExW
// without replacing on Windows).
int renameNoReplace(const std::string& from, const std::string& to);
int syncFile(int fd);
// Starts writing the bytes [offset, offset + size) of `fd` to the disk
// without waiting for them (Linux; nothing elsewhere), so that a large file's
// final sync has little left to do. Failures are of no consequence: the
// final sync reports what matters.
void startWriteback(int fd, uint64_t offset, uint64_t size);
int truncateFile(int fd, uint64_t size);
// Sets the permission bits of the open regular file `fd` (nothing on Windows).
void narrowFileMode(int fd, int mode);

// A file without a name in `dir`, open for reading and writing, or -1 with
// errno (always on Windows, which has no such files).
int openUnnamedFile(const std::string& dir, int mode);
// Names the unnamed file `fd`; -1 with errno when `path` exists.
int linkUnnamedFile(int fd, const std::string& path);

bool isDirectory(const std::string& path);
// Whether `path` names the open file `fd` itself (not a copy or a newer file of
// that name): false when the file was removed, moved away or replaced.
bool isSameFile(int fd, const std::string& path);
// The absolute path of the working directory, or "." when it cannot be told.
std::string currentDirectory();
bool pathExists(const std::string& path);
// Whether the open `fd` is a regular file, and its size.
bool isRegularFile(int fd, uint64_t* size = nullptr);

// The system's text for a POSIX error number ("No such file or directory"), the
// same on every system.
std::string errorText(int errorNumber);

}  // namespace dw::platform
