/*
 * Gives Windows calls the shape of the POSIX ones: paths are widened from UTF-8, and failures come
 * back as -1 with errno set. Descriptors are those of the C runtime, which reports errors as errno
 * values itself; Win32 errors are translated by errnoOfWindowsError. Unnamed files are refused
 * with ENOSYS, while early write-back and permission changes do nothing.
 */
#include "common/platform/files.h"

#include <windows.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/platform/wide_text_windows.h"

namespace dw::platform {

namespace {

// Windows reports a path through a file as missing; POSIX says "not a
// directory", and so does this, for the same messages on both systems.
int missingOrNotDirectory(const std::string& path, int error) {
    // Only ENOENT is ambiguous; other errors pass through unchanged.
    if (error != ENOENT) return error;
    // Tests each leading part of the path in turn. For "a/b.txt/c" with b.txt a file, "a" is a
    // directory, then "a/b.txt" is not, which gives ENOTDIR. The search starts at 1 so that a
    // leading separator does not yield an empty part.
    for (size_t end = path.find_first_of(kPathSeparators, 1); end != std::string::npos;
         end = path.find_first_of(kPathSeparators, end + 1)) {
        const DWORD attributes = GetFileAttributesW(widen(path.substr(0, end)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    }
    return ENOENT;
}

}  // namespace

int openFile(const std::string& path, int flags, int mode) {
    int fd = -1;
    // Only the owner's write bit counts: 0644 creates a writable file, 0444 a read-only one.
    const int permission = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    // _O_BINARY stops the runtime from translating line ends, _O_NOINHERIT keeps the descriptor
    // out of child processes, and _SH_DENYNO lets others open the file meanwhile.
    const errno_t rc = _wsopen_s(&fd, widen(path).c_str(), flags | _O_BINARY | _O_NOINHERIT,
                                 _SH_DENYNO, permission);
    if (rc != 0) {
        // _wsopen_s returns the error number, which is refined here before it goes into errno.
        errno = missingOrNotDirectory(path, rc);
        return -1;
    }
    return fd;
}

long readFile(int fd, void* data, size_t size) {
    // _read returns an int, so one call is capped at 1 GiB, which fits. A request for 3 GiB gets
    // at most 1 GiB, and the caller has to ask again for the rest.
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return _read(fd, data, chunk);
}

long writeFile(int fd, const void* data, size_t size) {
    // The same cap as in readFile: a large write comes back short, and the caller continues from
    // the count returned.
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return _write(fd, data, chunk);
}

int closeFile(int fd) { return _close(fd); }

int makeDirectory(const std::string& path, int) {
    if (CreateDirectoryW(widen(path).c_str(), nullptr)) return 0;
    // The argument is evaluated first, so GetLastError is read before the path check makes system
    // calls that could overwrite it.
    errno = missingOrNotDirectory(path, errnoOfWindowsError(GetLastError()));
    return -1;
}

int removeFile(const std::string& path) {
    if (DeleteFileW(widen(path).c_str())) return 0;
    errno = errnoOfWindowsError(GetLastError());
    return -1;
}

int renameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    errno = errnoOfWindowsError(GetLastError());
    return -1;
}

int syncFile(int fd) { return _commit(fd); }

void startWriteback(int, uint64_t, uint64_t) {}

int truncateFile(int fd, uint64_t size) {
    // Returns the error number instead of -1, hence the conversion. A size beyond the end extends
    // the file with zeros.
    const errno_t rc = _chsize_s(fd, static_cast<long long>(size));
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return 0;
}

int openUnnamedFile(const std::string&, int) {
    errno = ENOSYS;
    return -1;
}

int linkUnnamedFile(int, const std::string&) {
    errno = ENOSYS;
    return -1;
}

void narrowFileMode(int, int) {}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out as well.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isSameFile(int fd, const std::string& path) {
    // The handle still belongs to the descriptor and must not be closed here.
    const intptr_t openHandle = _get_osfhandle(fd);
    if (openHandle == -1) return false;
    BY_HANDLE_FILE_INFORMATION open{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(openHandle), &open)) return false;
    // Opening for no access at all is allowed whatever the file's sharing.
    HANDLE named = CreateFileW(widen(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // FILE_FLAG_BACKUP_SEMANTICS lets the open succeed for a directory too, so failure here means
    // that the name is gone or cannot be opened.
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION namedInfo{};
    const bool known = GetFileInformationByHandle(named, &namedInfo);
    // Closed before the comparison, so that neither result leaks the handle.
    CloseHandle(named);
    // The file index comes in two halves and is unique only within a volume, so all three numbers
    // must match.
    return known && open.dwVolumeSerialNumber == namedInfo.dwVolumeSerialNumber &&
           open.nFileIndexHigh == namedInfo.nFileIndexHigh &&
           open.nFileIndexLow == namedInfo.nFileIndexLow;
}

std::string currentDirectory() {
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it. For "C:\ab" these are 6 and 5.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return ".";
    std::wstring path(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, path.data());
    // Another thread may have changed to a longer directory between the calls; the result is then
    // the size needed, not a length.
    if (length == 0 || length >= size) return ".";
    path.resize(length);
    return narrow(path);
}

bool pathExists(const std::string& path) {
    if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Lets the caller tell a missing path from one that could not be examined, as stat does on
    // POSIX.
    errno = errnoOfWindowsError(GetLastError());
    return false;
}

bool isRegularFile(int fd, uint64_t* size) {
    struct _stat64 info{};
    // The file type is a field of several bits, so it is masked and compared whole.
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
    if (size) *size = static_cast<uint64_t>(info.st_size);
    return true;
}

std::string errorText(int errorNumber) {
    // The texts of the GNU C library, so that messages read the same as on Linux.
    switch (errorNumber) {
        case EPERM: return "Operation not permitted";
        case ENOENT: return "No such file or directory";
        case EINTR: return "Interrupted system call";
        case EIO: return "Input/output error";
        case EBADF: return "Bad file descriptor";
        case ENOMEM: return "Cannot allocate memory";
        case EACCES: return "Permission denied";
        case EEXIST: return "File exists";
        case ENOTDIR: return "Not a directory";
        case EISDIR: return "Is a directory";
        case EINVAL: return "Invalid argument";
        case EMFILE: return "Too many open files";
        case EFBIG: return "File too large";
        case ENOSPC: return "No space left on device";
        case EROFS: return "Read-only file system";
        case EPIPE: return "Broken pipe";
        case ENAMETOOLONG: return "File name too long";
        case ENOTEMPTY: return "Directory not empty";
        case EWOULDBLOCK: return "Resource temporarily unavailable";
        case EINPROGRESS: return "Operation now in progress";
        case ENOTSOCK: return "Socket operation on non-socket";
        case EAFNOSUPPORT: return "Address family not supported by protocol";
        case EADDRNOTAVAIL: return "Cannot assign requested address";
        case ENETUNREACH: return "Network is unreachable";
        case ECONNABORTED: return "Software caused connection abort";
        case ECONNRESET: return "Connection reset by peer";
        case ENOBUFS: return "No buffer space available";
        case ENOTCONN: return "Transport endpoint is not connected";
        case ETIMEDOUT: return "Connection timed out";
        case ECONNREFUSED: return "Connection refused";
        case EHOSTUNREACH: return "No route to host";
        // Numbers not listed get the C runtime's own text.
        default: return std::strerror(errorNumber);
    }
}

}  // namespace dw::platform
