// The lock that keeps a second program out of a folder: a file held locked by
// the operating system (flock on POSIX, LockFileEx on Windows) for as long as
// this process keeps it open. The system lets go of it when the process ends in
// any way, a crash or a kill included, so nothing is left that blocks the next
// start. The file itself stays; it holds the process id of the holder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dw::platform {

class FolderLock {
public:
    enum class State {
        Held,      // this process holds the lock
        Taken,     // another process holds it
        Failed,    // the file cannot be made or locked; errorNumber() says why
    };

    // Opens the file `path`, creating it when absent, and tries to lock it
    // without waiting. When the lock is this process's, the file's content
    // becomes `ownerText`; otherwise nothing is written.
    static FolderLock take(const std::string& path, const std::string& ownerText);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Lets go of the lock.
    ~FolderLock();

    State state() const { return state_; }
    int errorNumber() const { return errorNumber_; }
    // For Taken: what the holder wrote into the file (it may not have yet).
    const std::string& holderText() const { return holderText_; }

private:
    FolderLock() = default;

    // The system's part, in folder_lock_posix.cpp and folder_lock_windows.cpp;
    // folder_lock.cpp holds what both systems do with it.
    static constexpr intptr_t kNoHandle = -1;
    enum class Attempt { Locked, Busy, Failed };
    // Opens or creates the file (read-only when it may not be written);
    // kNoHandle with `errorNumber` set when neither works.
    static intptr_t openFile(const std::string& path, int& errorNumber);
    // Tries the lock without waiting; Failed sets `errorNumber`.
    static Attempt tryLock(intptr_t handle, int& errorNumber);
    static std::string readHolderText(intptr_t handle);
    // Replaces the file's content; a failure leaves the lock held all the same.
    static void writeOwnerText(intptr_t handle, const std::string& text);
    static void closeFile(intptr_t handle);

    State state_ = State::Failed;
    int errorNumber_ = 0;
    std::string holderText_;
    intptr_t handle_ = kNoHandle;  // a descriptor on POSIX, a HANDLE on Windows
};

}  // namespace dw::platform
