#include "export/archive_stream.h"

#include <sys/types.h>
#include <system_error>
#include <utility>

namespace dw {
namespace {

constexpr mode_t kArchiveMode = 0666;
// Bytes handed to the compressing thread at once, and how many such blocks may
// wait for it before the writer waits in turn; this bounds the memory.
constexpr size_t kBlockSize = 64 * 1024;
constexpr size_t kMaxQueuedBlocks = 4;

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
    std::unique_ptr<ArchiveStream> stream(new ArchiveStream(std::move(created.value()), limits));
    if (Status begun = stream->begin(baseName(csvPath)); !begun) return begun.takeError();
    return stream;
}

ArchiveStream::ArchiveStream(UniqueFd file, zip::Limits limits)
    : file_(std::move(file)), archive_(std::make_unique<zip::ArchiveWriter>(file_.get(), limits)) {}

ArchiveStream::~ArchiveStream() { stop(); }

Status ArchiveStream::begin(std::string_view entryName) {
    entryName_ = entryName;
    if (Status begun = archive_->beginEntry(entryName); !begun) return begun;
    filling_.reserve(kBlockSize);
    try {
        compressor_ = std::thread([this] { compressQueued(); });
    } catch (const std::system_error& error) {
        return Error::generic(std::string("zip: cannot start the compressing thread: ") + error.what());
    }
    return Status::success();
}

void ArchiveStream::taken(std::string_view bytes) {
    if (givenUp_) return;
    while (!bytes.empty()) {
        const size_t room = kBlockSize - filling_.size();
        const size_t take = bytes.size() < room ? bytes.size() : room;
        filling_.append(bytes.data(), take);
        bytes.remove_prefix(take);
        if (filling_.size() == kBlockSize) handOver();
    }
}

void ArchiveStream::handOver() {
    std::string next;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queued_.size() < kMaxQueuedBlocks || !outcome_; });
        if (!outcome_) {
            // The compression failed: the bytes have nowhere to go.
            filling_.clear();
            return;
        }
        queued_.push_back(std::move(filling_));
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    changed_.notify_all();
    next.clear();
    if (next.capacity() < kBlockSize) next.reserve(kBlockSize);
    filling_ = std::move(next);
}

void ArchiveStream::compressQueued() {
    for (;;) {
        std::string block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || ending_ || !queued_.empty(); });
            if (stopping_ || queued_.empty()) return;
            block = std::move(queued_.front());
            queued_.pop_front();
        }
        Status compressed = archive_->writeEntryData(block);
        {
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(block));
            if (!compressed) {
                outcome_ = std::move(compressed);
                queued_.clear();
            }
        }
        changed_.notify_all();
        // Only this thread changes the outcome, so it may read it unlocked.
        if (!outcome_) return;
    }
}

void ArchiveStream::stop() {
    if (compressor_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        compressor_.join();
    }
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
    if (!finished_) return Error::generic("zip: the archive is not finished");
    return linkNumbered(file_.get(), stem, suffix, first);
}

Status ArchiveStream::finish() {
    if (givenUp_) return Error::generic("zip: the archive was given up to free disk room");
    if (!compressor_.joinable()) return Error::generic("zip: the archive is already finished");
    if (!filling_.empty()) handOver();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    compressor_.join();
    // The compressing thread has ended: what it shared is this thread's alone now.
    if (!outcome_) return outcome_;
    if (Status finished = archive_->finish(); !finished) return finished;
    if (Status synced = syncFile(file_.get(), entryName_ + ".zip"); !synced) return synced;
    finished_ = true;
    return Status::success();
}

}  // namespace dw
