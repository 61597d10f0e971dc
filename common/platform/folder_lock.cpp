/*
 * Takes the lock in a fixed order: open the file, try the lock, then write the owner's text or
 * read the holder's. A FolderLock comes back in every case. Its state starts as Failed, so the
 * error paths only fill in errorNumber_.
 */
#include "common/platform/folder_lock.h"

#include <chrono>
#include <thread>

namespace dw::platform {

namespace {

// So a start that finds the lock taken waits about half a second at most.
constexpr int kHolderTextTries = 50;  // 10 ms apart

}  // namespace

FolderLock FolderLock::take(const std::string& path, const std::string& ownerText) {
    FolderLock lock;
    lock.handle_ = openFile(path, lock.errorNumber_);
    if (lock.handle_ == kNoHandle) return lock;
    switch (tryLock(lock.handle_, lock.errorNumber_)) {
        case Attempt::Locked:
            lock.state_ = State::Held;
            // Only after locking, so that a losing start cannot overwrite the holder's text.
            writeOwnerText(lock.handle_, ownerText);
            break;
        case Attempt::Busy:
            lock.state_ = State::Taken;
            // The holder writes its id right after it locks: a start that
            // comes in between waits a moment for it.
            for (int tries = 0; tries < kHolderTextTries; ++tries) {
                lock.holderText_ = readHolderText(lock.handle_);
                if (!lock.holderText_.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            break;
        case Attempt::Failed:
            break;
    }
    return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_),
      errorNumber_(other.errorNumber_),
      holderText_(std::move(other.holderText_)),
      handle_(other.handle_) {
    // Leaves one owner of the handle; otherwise the moved-from object's destructor would close it
    // and end the lock.
    other.handle_ = kNoHandle;
}

FolderLock::~FolderLock() {
    if (handle_ != kNoHandle) closeFile(handle_);
}

}  // namespace dw::platform
