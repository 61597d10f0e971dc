/*
 * Compresses a CSV file's bytes as they arrive and gives the result a name only at the end. start
 * makes the unnamed file and opens the entry, taken feeds it, and finish completes and syncs it
 * before it is linked. A null archive_ means that compression has stopped, while outcome_ keeps
 * the failure that finish reports.
 */
#include "export/archive_stream.h"

#include <sys/types.h>
#include <utility>

namespace dw {
namespace {

constexpr mode_t kArchiveMode = 0666;

// "/a/x.csv" gives "/a", "/x.csv" gives "/", and a bare "x.csv" gives an empty string.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<std::unique_ptr<ArchiveStream>> ArchiveStream::start(const std::string& csvPath,
                                                            zip::Limits limits) {
    auto created = createUnnamed(directoryOf(csvPath), kArchiveMode);
    if (!created) return created.takeError();
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<ArchiveStream> stream(new ArchiveStream(std::move(created.value()), limits));
    stream->entryName_ = baseName(csvPath);
    if (Status begun = stream->archive_->beginEntry(baseName(csvPath)); !begun) {
        return begun.takeError();
    }
    return stream;
}

// archive_ is built from file_'s descriptor, so file_ must stay declared before it.
ArchiveStream::ArchiveStream(UniqueFd file, zip::Limits limits)
    : file_(std::move(file)), archive_(std::make_unique<zip::ArchiveWriter>(file_.get(), limits)) {}

ArchiveStream::~ArchiveStream() { stop(); }

void ArchiveStream::taken(std::string_view bytes) {
    if (!archive_) return;
    Status compressed = archive_->writeEntryData(bytes);
    if (!compressed) {
        // The bytes have nowhere to go: the workers and their blocks go now.
        outcome_ = std::move(compressed);
        archive_.reset();
    }
}

void ArchiveStream::stop() {
    // The writer works on file_'s descriptor, so it goes before that is closed.
    archive_.reset();
    (void)file_.close();
}

bool ArchiveStream::giveUpRoom() {
    if (givenUp_) return false;
    givenUp_ = true;
    stop();
    return true;
}

Status ArchiveStream::finishAs(const std::string& path) {
    if (Status finished = finish(); !finished) return finished;
    return linkUnnamed(file_.get(), path);
}

Result<std::string> ArchiveStream::nameNumbered(std::string_view stem, std::string_view suffix,
                                                int first) {
    // finished_ is set even when finishing fails, so outcome_ has to be checked too.
    if (!finished_ || !outcome_) return Error::generic("zip: the archive is not finished");
    return linkNumbered(file_.get(), stem, suffix, first);
}

Status ArchiveStream::finish() {
    // Giving up resets archive_ but leaves outcome_ alone, so without this check the call to
    // archive_->finish() below could go through a null pointer.
    if (givenUp_) return Error::generic("zip: the archive was given up to free disk room");
    if (finished_) return Error::generic("zip: the archive is already finished");
    // Set before the work, so a failed finish cannot be run again.
    finished_ = true;
    if (!outcome_) return outcome_;
    Status finished = archive_->finish();
    // Synced before the caller links it, so the name is not given to contents still waiting to be
    // written.
    if (finished) finished = syncFile(file_.get(), entryName_ + ".zip");
    if (!finished) {
        outcome_ = finished;
        stop();
    }
    return finished;
}

}  // namespace dw
