#include "export/file_system.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace dw {
namespace {

TEST(FileSystemPaths, CleanJoinAndBaseName) {
    const std::pair<std::string, std::string> cleaned[] = {
        {"", "."},
        {".", "."},
        {"a//b/./c/", "a/b/c"},
        {"./a", "a"},
        {"a/..", "."},
        {"a/../../b", "../b"},
        {"../..", "../.."},
        {"/../a", "/a"},
        {"/", "/"},
#ifndef _WIN32  // Windows paths: windows_paths_test.cpp
        {"//x///y", "/x/y"},
        {"a\\b", "a\\b"},  // a backslash is an ordinary character here
#endif
    };
    for (const auto& [path, expected] : cleaned) EXPECT_EQ(cleanPath(path), expected) << path;

    EXPECT_EQ(joinPath("", "x.csv"), "x.csv");
    EXPECT_EQ(joinPath("out", "x.csv"), "out/x.csv");
    EXPECT_EQ(joinPath("out/", "x.csv"), "out/x.csv");
    EXPECT_EQ(joinPath("/data/./out", "sub/x.csv"), "/data/out/sub/x.csv");
    EXPECT_EQ(joinPath("out", "../x.csv"), "x.csv");

    EXPECT_EQ(baseName("a/b.csv"), "b.csv");
    EXPECT_EQ(baseName("b.csv"), "b.csv");
    EXPECT_EQ(baseName("a/b/"), "b");
}

TEST(FileSystemFiles, ReadWholeFileIsBounded) {
    testing::TempDir dir;
    testing::writeFile(dir / "q.sql", std::string(3000, 'x'));
    auto whole = readWholeFile(dir / "q.sql", 3000);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value().size(), 3000u);
    EXPECT_FALSE(readWholeFile(dir / "q.sql", 2999).ok());
    EXPECT_FALSE(readWholeFile("/dev/zero", 1 << 20).ok());  // never ends: refused
}

TEST(FileSystemFiles, CreateDirectoriesMakesParentsAndFailsOverAFile) {
    testing::TempDir dir;
    EXPECT_TRUE(createDirectories(dir / "a/b/c", 0755).ok());
    EXPECT_TRUE(createDirectories(dir / "a/b/c", 0755).ok());  // already there
    testing::writeFile(dir / "file", "");
    EXPECT_FALSE(createDirectories(dir / "file", 0755).ok());
    EXPECT_FALSE(createDirectories(dir / "file/sub", 0755).ok());
    EXPECT_FALSE(createDirectories("", 0755).ok());
}

}  // namespace
}  // namespace dw
