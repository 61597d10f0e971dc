// File calls on UTF-8 paths: Chinese folder and file names, replacing renames
// and the system's error texts, the same on Linux and on Windows.
#include "common/platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace dw::platform {
namespace {

void writeAll(const std::string& path, const std::string& content) {
    int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << errorText(errno);
    EXPECT_EQ(writeFile(fd, content.data(), content.size()), long(content.size()));
    EXPECT_EQ(syncFile(fd), 0);
    EXPECT_EQ(closeFile(fd), 0);
}

std::string readAll(const std::string& path) {
    int fd = openFile(path, O_RDONLY);
    if (fd < 0) return "<" + errorText(errno) + ">";
    std::string content;
    char chunk[64];
    long got;
    while ((got = readFile(fd, chunk, sizeof chunk)) > 0) content.append(chunk, size_t(got));
    closeFile(fd);
    return content;
}

TEST(PlatformFiles, ChineseNamesBytesKeptAndRenameNeverReplaces) {
    testing::TempDir temp("dw-files");
    ASSERT_FALSE(temp.path().empty());
    const std::string folder = temp / "导出";
    ASSERT_EQ(makeDirectory(folder, 0755), 0) << errorText(errno);
    EXPECT_TRUE(isDirectory(folder));
    EXPECT_NE(makeDirectory(folder, 0755), 0);
    EXPECT_EQ(errno, EEXIST);

    // Line ends and a byte 0x1A stay as they are (no text mode on Windows).
    const std::string bytes = "a,b\r\n\n\x1A\xE4\xB8\xAD\n";
    const std::string named = folder + "/每日报表.csv";
    writeAll(named + ".writing", bytes);
    writeAll(named, "old");
    // A taken name stays as it is, and so does the file that wanted it.
    EXPECT_EQ(renameNoReplace(named + ".writing", named), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readAll(named), "old");
    EXPECT_EQ(readAll(named + ".writing"), bytes);
    EXPECT_EQ(openFile(named, O_RDWR | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(removeFile(named), 0);
    ASSERT_EQ(renameNoReplace(named + ".writing", named), 0) << errorText(errno);
    EXPECT_EQ(readAll(named), bytes);
    EXPECT_FALSE(pathExists(named + ".writing"));

    int fd = openFile(named, O_RDWR);
    ASSERT_GE(fd, 0);
    uint64_t size = 0;
    EXPECT_TRUE(isRegularFile(fd, &size));
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(truncateFile(fd, 3), 0);
    closeFile(fd);
    EXPECT_EQ(readAll(named), "a,b");
    EXPECT_EQ(removeFile(named), 0);
    EXPECT_FALSE(pathExists(named));
}

// An open file is told from another file, from a missing name and (where an
// open file can be renamed) from a newer file of its name.
TEST(PlatformFiles, SameFileOnlyWhileTheNameIsTheOpenFiles) {
    testing::TempDir temp("dw-files");
    const std::string path = temp / "导出.csv.tmp";
    int fd = openFile(path, O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << errorText(errno);
    EXPECT_TRUE(isSameFile(fd, path));
    writeAll(path + ".other", "another file");
    EXPECT_FALSE(isSameFile(fd, path + ".other"));
    EXPECT_FALSE(isSameFile(fd, temp / "缺少/导出.csv.tmp"));
    closeFile(fd);
#ifndef _WIN32
    fd = openFile(path, O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(renameNoReplace(path, path + ".moved"), 0) << errorText(errno);
    EXPECT_FALSE(isSameFile(fd, path));
    writeAll(path, "a newer file of that name");
    EXPECT_FALSE(isSameFile(fd, path));
    EXPECT_TRUE(isSameFile(fd, path + ".moved"));
    closeFile(fd);
#endif
}

TEST(PlatformFiles, FailuresGiveTheSameErrorAndText) {
    testing::TempDir temp("dw-files");
    const std::string missing = temp / "缺少/x.csv";
    struct Case {
        int result;
        int error;
    } cases[] = {
        {openFile(missing, O_RDONLY), errno},
        {makeDirectory(missing, 0755), errno},
        {renameNoReplace(missing, temp / "y"), errno},
        {removeFile(missing), errno},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, -1);
        EXPECT_EQ(c.error, ENOENT);
    }
    // A path through a file: "not a directory" on every system.
    writeAll(temp / "file", "x");
    EXPECT_EQ(openFile(temp / "file/x.csv", O_RDWR | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(makeDirectory(temp / "file/sub", 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);

    EXPECT_EQ(errorText(ENOENT), "No such file or directory");
    EXPECT_EQ(errorText(ENOTDIR), "Not a directory");
    EXPECT_EQ(errorText(EACCES), "Permission denied");
    EXPECT_EQ(errorText(ENOSPC), "No space left on device");
    EXPECT_EQ(errorText(ECONNREFUSED), "Connection refused");
}

}  // namespace
}  // namespace dw::platform
