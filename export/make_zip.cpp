#include "export/make_zip.h"

#include <cerrno>
#include <vector>

#include "common/platform/files.h"
#include "export/file_system.h"

namespace dw {
namespace {

constexpr mode_t kArchiveMode = 0666;
constexpr size_t kCopyChunkSize = 32 * 1024;

// Streams the whole of `source` into the archive's entry. Only a regular file has an
// end: a device such as /dev/zero would never stop giving bytes.
Status copyInto(zip::ArchiveWriter& archive, int source, const std::string& sourcePath) {
    if (!platform::isRegularFile(source)) {
        return Error::generic("read " + sourcePath + ": not a regular file");
    }
    std::vector<char> chunk(kCopyChunkSize);
    for (;;) {
        long got = platform::readFile(source, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fileError("read", sourcePath, errno);
        if (got == 0) return Status::success();
        Status written =
            archive.writeEntryData(std::string_view(chunk.data(), static_cast<size_t>(got)));
        if (!written) return written;
    }
}

}  // namespace

Status makeZip(const std::string& src, const std::string& dst) {
    return makeZip(src, dst, zip::Limits{});
}

Status makeZip(const std::string& src, const std::string& dst, zip::Limits limits) {
    auto created = createOrTruncate(dst, kArchiveMode);
    if (!created) return created.takeError();
    return makeZipInto(src, std::move(created.value()), dst, limits);
}

Status makeZipInto(const std::string& src, UniqueFd archiveFile, const std::string& dst,
                   zip::Limits limits) {
    Status copied;
    Status finished;
    {
        zip::ArchiveWriter archive(archiveFile.get(), limits);
        auto opened = openForReading(src);
        Status begun = archive.beginEntry(baseName(src));
        if (!opened) {
            copied = opened.takeError();
        } else if (!begun) {
            copied = begun;
        } else {
            copied = copyInto(archive, opened->get(), src);
        }
        // Release in reverse order: the source, then the archive, then its file.
        if (opened) (void)opened->close();
        finished = archive.finish();
    }
    // The archive reaches the disk before anyone may take it for whole.
    Status synced = copied && finished ? syncFile(archiveFile.get(), dst) : Status::success();
    Status closed = archiveFile.close();

    if (!copied) return copied;
    if (!finished) return finished;
    if (!synced) return synced;
    return closed;
}

}  // namespace dw
