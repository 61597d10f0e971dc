/*
 * Turns an attempt on the folder's lock file into a go-ahead or a refusal for the caller. The lock
 * is requested with this process's id as its text, and the text of a holder already there is
 * parsed back to name that process in the message. Only a lock held elsewhere gives an empty
 * result.
 */
#include "main/folder_guard.h"

#include <string_view>

#include "common/console_texts.h"
#include "common/platform/files.h"
#include "common/platform/process_facts.h"
#include "common/text_format.h"

namespace dw {
namespace {

// The process id at the start of the holder's text ("1234\n"), when there is one.
std::optional<long long> holderId(std::string_view text) {
    long long id = 0;
    size_t digits = 0;
    // Stopping at 18 digits keeps the sum within long long. A 19th digit then fails the newline
    // test below, so an overlong number is rejected, not cut short.
    while (digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9') {
        id = id * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || id == 0 || (digits < text.size() && text[digits] != '\n')) return std::nullopt;
    return id;
}

}  // namespace

std::optional<platform::FolderLock> guardFolder(Console& console, const std::string& directory) {
    const std::string folder = directory == "." ? platform::currentDirectory() : directory;
    const std::string path = directory.empty() || directory == "."
                                 ? std::string(kLockFileName)
                                 : directory + "/" + kLockFileName;
    platform::FolderLock lock =
        platform::FolderLock::take(path, std::to_string(platform::processId()) + "\n");
    switch (lock.state()) {
        case platform::FolderLock::State::Held: break;
        case platform::FolderLock::State::Taken:
            if (auto id = holderId(lock.holderText())) {
                console.write(formatText(texts::kAlreadyRunning, folder.c_str(), *id));
            } else {
                console.write(formatText(texts::kAlreadyRunningUnknown, folder.c_str()));
            }
            return std::nullopt;
        case platform::FolderLock::State::Failed:
            console.write(formatText(texts::kLockUnavailable, folder.c_str(),
                                     platform::errorText(lock.errorNumber()).c_str()));
            break;
    }
    // After a failure this is still a non-empty optional, so the caller's test passes.
    return lock;
}

}  // namespace dw
