/*
 * Converts text between UTF-8 and UTF-16 and maps Windows and Winsock error codes to errno values.
 * Each conversion calls the API twice, first to measure and then to fill a string of exactly that
 * size. The error mapping is one switch over file system and socket codes, which lets the socket
 * functions report failures under POSIX names.
 */
#include "common/platform/wide_text_windows.h"

#include <windows.h>
#include <winsock2.h>

#include <cerrno>

namespace dw::platform {

std::wstring widen(std::string_view utf8) {
    // The API treats a zero length as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The size is passed explicitly, so the view needs no terminating null and the count includes
    // none. With flags 0, malformed UTF-8 is replaced by U+FFFD instead of being refused.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    // The count is in bytes and can exceed the number of UTF-16 units: the single unit U+20AC
    // takes three.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

int errnoOfWindowsError(unsigned long error) {
    // Several codes share one errno, so the original cannot be recovered from the result.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_NAME: return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case WSAEINTR: return EINTR;
        // Must stay distinct from EINPROGRESS: startConnect and isRetryable both test for this
        // value.
        case WSAEWOULDBLOCK: return EWOULDBLOCK;
        case WSAEINPROGRESS: return EINPROGRESS;
        case WSAECONNREFUSED: return ECONNREFUSED;
        case WSAECONNRESET: return ECONNRESET;
        case WSAECONNABORTED: return ECONNABORTED;
        case WSAENETUNREACH: return ENETUNREACH;
        case WSAEHOSTUNREACH: return EHOSTUNREACH;
        case WSAETIMEDOUT: return ETIMEDOUT;
        // On a TCP connection: keepalive found the peer gone, as ETIMEDOUT on Linux.
        case WSAENETRESET: return ETIMEDOUT;
        case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
        case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
        case WSAENOTCONN: return ENOTCONN;
        case WSAESHUTDOWN: return EPIPE;
        case WSAENOTSOCK: return ENOTSOCK;
        case WSAEINVAL: return EINVAL;
        case WSAEACCES: return EACCES;
        case WSAEMFILE: return EMFILE;
        case WSAENOBUFS: return ENOBUFS;
        // Zero lands here too, so callers must rule out success first. isRetryable does not accept
        // EIO, so an unlisted failure is not taken for a passing one.
        default: return EIO;
    }
}

}  // namespace dw::platform
