// The folder lock of the operating system: one holder at a time, the holder's
// text readable by the others, and the lock gone with its holder.
#include "common/platform/folder_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/platform/files.h"
#include "tests/support/temp_dir.h"

namespace dw::platform {
namespace {

// The test's directory with forward slashes, as the program writes paths.
std::string slashed(const std::filesystem::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

TEST(FolderLock, OneHolderAtATimeAndTheLockEndsWithIt) {
    const testing::TempDir dir("dw-lock");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = slashed(dir.path());
    const std::string path = folder + "/目录/.dumpwell.lock";
    ASSERT_EQ(makeDirectory(folder + "/目录", 0755), 0);
    {
        FolderLock first = FolderLock::take(path, "4242\n");
        ASSERT_EQ(first.state(), FolderLock::State::Held) << errorText(first.errorNumber());
        // Another open of the file (as another process makes it) finds the lock
        // taken, reads the holder's text and writes nothing.
        FolderLock second = FolderLock::take(path, "7\n");
        EXPECT_EQ(second.state(), FolderLock::State::Taken);
        EXPECT_EQ(second.holderText(), "4242\n");
        FolderLock third = FolderLock::take(path, "8\n");
        EXPECT_EQ(third.state(), FolderLock::State::Taken);
        EXPECT_EQ(third.holderText(), "4242\n");
    }
    {
        // The holder gone, the file left behind blocks nothing; its text is replaced.
        FolderLock next = FolderLock::take(path, "99\n");
        EXPECT_EQ(next.state(), FolderLock::State::Held);
        FolderLock after = FolderLock::take(path, "1\n");
        EXPECT_EQ(after.holderText(), "99\n");
    }

    FolderLock missing = FolderLock::take(folder + "/缺少/.dumpwell.lock", "1\n");
    EXPECT_EQ(missing.state(), FolderLock::State::Failed);
    EXPECT_EQ(missing.errorNumber(), ENOENT);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(folder), ignored);
}

}  // namespace
}  // namespace dw::platform
