/*
 * Wraps the platform's file calls so that failures come back as an error text naming the
 * operation, the path and the system's reason. An open file travels as a UniqueFd, which has one
 * owner at a time. The numbered functions try one name after another and let the creating,
 * renaming or linking call itself find out whether a name is free, so no gap lies between test and
 * use. A caller can thus write under a working name, sync, and then rename to the final one. The
 * path functions at the end work on text alone and do not look at the disk.
 */
#include "export/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/platform/files.h"

namespace dw {

// Closes the descriptor held so far, dropping the result, before taking over the other one. The
// self-check matters: without it, assigning an object to itself would close its own file.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        (void)close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Status UniqueFd::close() {
    if (fd_ < 0) return Status::success();
    int fd = fd_;
    // Cleared before the close call, so a second close() returns success and cannot hit a number
    // the system has since given to another file.
    fd_ = -1;
    // The descriptor is gone after close even when it reports EINTR; never retry.
    if (platform::closeFile(fd) != 0 && errno != EINTR) return fileError("close", "", errno);
    return Status::success();
}

// Takes the error number as a value, so building the text cannot change it. The result reads like
// "open out/a.csv: permission denied"; an empty path is left out together with its space.
Error fileError(std::string_view operation, std::string_view path, int errorNumber) {
    std::string reason = platform::errorText(errorNumber);
    // System messages read as part of a sentence: "no such file or directory".
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
        !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
        // Reached only when the second character is not a capital, so a reason starting with an
        // abbreviation keeps its case.
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    std::string text(operation);
    if (!path.empty()) {
        text += ' ';
        text += path;
    }
    text += ": ";
    text += reason;
    return Error::generic(std::move(text));
}

Result<UniqueFd> openForReading(const std::string& path) {
    int fd;
    do {
        fd = platform::openFile(path, O_RDONLY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fileError("open", path, errno);
    return UniqueFd(fd);
}

// Empties a file that already has this name; createNumbered is the one that leaves existing files
// alone.
Result<UniqueFd> createOrTruncate(const std::string& path, mode_t mode) {
    int fd;
    do {
        fd = platform::openFile(path, O_RDWR | O_CREAT | O_TRUNC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fileError("open", path, errno);
    return UniqueFd(fd);
}

// The file has no name until linkUnnamed or linkNumbered gives it one. An empty `dir` means the
// current folder.
Result<UniqueFd> createUnnamed(const std::string& dir, mode_t mode) {
    const std::string where = dir.empty() ? "." : dir;
    int fd;
    do {
        fd = platform::openUnnamedFile(where, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fileError("open", where, errno);
    return UniqueFd(fd);
}

Status linkUnnamed(int fd, const std::string& path) {
    if (platform::linkUnnamedFile(fd, path) == 0) return Status::success();
    return fileError("link", path, errno);
}

Result<std::string> readWholeFile(const std::string& path, size_t maxBytes) {
    auto opened = openForReading(path);
    if (!opened) return opened.takeError();
    UniqueFd file = std::move(opened.value());
    std::string content;
    char chunk[16384];
    for (;;) {
        long got = platform::readFile(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fileError("read", path, errno);
        if (got == 0) break;
        // Checked before the append, so `content` never grows past maxBytes and a source without
        // an end still stops. A file of exactly maxBytes passes. With a limit of 20000, a second
        // full chunk would make 32768 and fails.
        if (content.size() + static_cast<size_t>(got) > maxBytes) {
            return Error::generic("read " + path + ": file too large (more than " +
                                  std::to_string(maxBytes) + " bytes)");
        }
        content.append(chunk, static_cast<size_t>(got));
    }
    return content;
}

namespace {

bool isDirectory(const std::string& path) { return platform::isDirectory(path); }

}  // namespace

Status createDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return fileError("mkdir", path, ENOENT);
    if (isDirectory(path)) return Status::success();
    // Create each prefix that ends before a separator, then the whole path. A
    // prefix that is a directory already (a drive such as "D:") is passed by.
    const std::string_view separators = platform::kPathSeparators;
    // A Windows network path starts with its server, which is no folder to create.
    size_t from = 1;
    if (separators.size() > 1 && path.size() > 2 && platform::isPathSeparator(path[0]) &&
        platform::isPathSeparator(path[1])) {
        const size_t serverEnd = path.find_first_of(separators, 2);
        // For "//server/share/out" the search starts at 9, after "//server/", so the first prefix
        // tried is "//server/share".
        from = serverEnd == std::string::npos ? path.size() : serverEnd + 1;
    }
    // Starting at 1 passes over a leading separator. "a/b/c" gives "a", "a/b" and, when no
    // separator is left, the whole path.
    for (size_t end = path.find_first_of(separators, from); ;
         end = path.find_first_of(separators, end + 1)) {
        std::string prefix = path.substr(0, end);
        // A prefix ending in a separator comes from a doubled or trailing one, as "a/" in "a//b",
        // and names a folder already handled. EEXIST is accepted because another program may
        // create the folder between the check and the call.
        if (!prefix.empty() && !platform::isPathSeparator(prefix.back()) && !isDirectory(prefix) &&
            platform::makeDirectory(prefix, mode) != 0 && errno != EEXIST) {
            return fileError("mkdir", prefix, errno);
        }
        if (end == std::string::npos) break;
    }
    // EEXIST also comes when a plain file has the name, so the result is checked once more here.
    if (!isDirectory(path)) return fileError("mkdir", path, ENOTDIR);
    return Status::success();
}

Status removeFile(const std::string& path) {
    if (platform::removeFile(path) != 0) return fileError("remove", path, errno);
    return Status::success();
}

Status renameNoReplace(const std::string& from, const std::string& to) {
    if (platform::renameNoReplace(from, to) != 0) {
        return fileError("rename", from + " to " + to, errno);
    }
    return Status::success();
}

bool isSameFile(int fd, const std::string& path) { return platform::isSameFile(fd, path); }

std::string numberedName(std::string_view stem, int number, std::string_view suffix) {
    std::string name(stem);
    if (number > 1) {
        name += '_';
        name += std::to_string(number);
    }
    name += suffix;
    return name;
}

Status syncFile(int fd, const std::string& path) {
    int rc;
    do {
        rc = platform::syncFile(fd);
    } while (rc != 0 && errno == EINTR);
    // A file that cannot be synced at all (a pipe, a device) has nothing to lose.
    if (rc != 0 && errno != EINVAL && errno != EROFS) return fileError("sync", path, errno);
    return Status::success();
}

Status truncateFile(int fd, const std::string& path, uint64_t size) {
    int rc;
    do {
        rc = platform::truncateFile(fd, size);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fileError("truncate", path, errno);
    return Status::success();
}

// Creates the file under the first free number from `first` on. O_EXCL makes the system refuse an
// existing name, so two programs trying the same name cannot both get it. `taken` lets the caller
// pass by numbers for reasons of its own, such as a related file with another suffix. Only EEXIST
// leads to the next number; other errors would likely meet every name and end the search.
Result<NumberedFile> createNumbered(std::string_view stem, std::string_view suffix, int first,
                                    mode_t mode, const std::function<bool(int)>& taken) {
    std::string path;
    for (int number = first; number <= kMaxNameNumber; ++number) {
        // Set before the `taken` check, so the error after the loop names the last path even when
        // every number was passed by.
        path = numberedName(stem, number, suffix);
        if (taken && taken(number)) continue;
        int fd;
        do {
            fd = platform::openFile(path, O_RDWR | O_CREAT | O_EXCL | platform::kOpenNoFollow, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return NumberedFile{UniqueFd(fd), number, path};
        if (errno != EEXIST) return fileError("open", path, errno);
    }
    return fileError("open", path, EEXIST);
}

namespace {

// Names a file by `nameAs(path)` (0, or -1 with errno) under the first free numbered name.
template <class NameAs>
Result<std::string> nameNumbered(std::string_view operation, std::string_view from,
                                 std::string_view stem, std::string_view suffix, int first,
                                 NameAs nameAs, int* used = nullptr) {
    std::string path;
    for (int number = first; number <= kMaxNameNumber; ++number) {
        path = numberedName(stem, number, suffix);
        // `nameAs` must fail with EEXIST on a taken name instead of replacing the file; the search
        // relies on that to move on. `used` is written only on success.
        if (nameAs(path) == 0) {
            if (used) *used = number;
            return path;
        }
        if (errno != EEXIST) break;
    }
    // Saved first, because building the strings below may allocate and change errno.
    const int error = errno;
    std::string what(from);
    // A rename reads "rename a to b: ..."; a link has no source name and reads "link b: ...".
    what += (what.empty() ? "" : " to ") + path;
    return fileError(operation, what, error);
}

}  // namespace

// The file may end up under a higher number than `first`. `used` reports which, so that a
// companion file can start from the same number.
Result<std::string> renameNumbered(const std::string& from, std::string_view stem,
                                   std::string_view suffix, int first, int* used) {
    return nameNumbered(
        "rename", from, stem, suffix, first,
        [&](const std::string& to) { return platform::renameNoReplace(from, to); }, used);
}

Result<std::string> linkNumbered(int fd, std::string_view stem, std::string_view suffix, int first) {
    return nameNumbered("link", "", stem, suffix, first, [&](const std::string& to) {
        return platform::linkUnnamedFile(fd, to);
    });
}

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string joined(dir);
    if (!joined.empty() && !platform::isPathSeparator(joined.back())) joined += '/';
    joined += name;
    return cleanPath(joined);
}

// Resolves ".", ".." and repeated separators by keeping the elements as a stack: "a/./b//../c"
// pushes a and b, drops b at "..", pushes c and gives "a/c". Symbolic links are not followed. The
// elements are views into `path`, joined before the function returns.
std::string cleanPath(std::string_view path) {
    const bool rooted = !path.empty() && platform::isPathSeparator(path.front());
    std::vector<std::string_view> elements;
    size_t leadingParents = 0;  // ".." elements that nothing before them can cancel
    size_t position = 0;
    // `<=` lets an empty last element through, which is skipped; position then becomes size + 1
    // and ends the loop.
    while (position <= path.size()) {
        size_t end = path.find_first_of(platform::kPathSeparators, position);
        if (end == std::string_view::npos) end = path.size();
        std::string_view element = path.substr(position, end - position);
        position = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // Only a real name can be cancelled. "../a/.." drops a and leaves "..", while
            // "../../a" keeps both parents. In a rooted path a ".." at the top is dropped, so
            // "/../a" gives "/a".
            if (elements.size() > leadingParents) {
                elements.pop_back();
            } else if (!rooted) {
                elements.push_back(element);
                ++leadingParents;
            }
            continue;
        }
        elements.push_back(element);
    }
    // A Windows network path (\\server\share) keeps its two leading separators.
    const bool network = platform::kPathSeparators.size() > 1 && path.size() > 1 &&
                         platform::isPathSeparator(path[0]) && platform::isPathSeparator(path[1]);
    // Whatever separators came in, the result is joined with '/'.
    std::string cleaned = network ? "//" : rooted ? "/" : "";
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) cleaned += '/';
        cleaned += elements[i];
    }
    // Nothing is left of "" or "a/..", and both give ".".
    return cleaned.empty() ? "." : cleaned;
}

// Trailing separators are dropped first, so "out/a.csv/" gives "a.csv". One character is kept, so
// "/" does not become empty.
std::string baseName(std::string_view path) {
    while (path.size() > 1 && platform::isPathSeparator(path.back())) path.remove_suffix(1);
    if (path.empty()) return ".";
    if (path == "/") return "/";
    size_t slash = path.find_last_of(platform::kPathSeparators);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace dw
