// Paths written the Windows way: "\" separates elements as "/" does, a drive
// letter starts a path, and a network path keeps its leading "\\".
#ifdef _WIN32
#include <gtest/gtest.h>

#include "export/file_system.h"
#include "tests/support/temp_dir.h"

namespace dw {
namespace {

TEST(WindowsPaths, BackslashesSeparateElements) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    } cases[] = {
        {"D:\\data\\", "a.csv", "D:/data/a.csv"},
        {"D:\\data", "a.csv", "D:/data/a.csv"},
        {"D:\\data\\.\\old\\..\\new", "a.csv", "D:/data/new/a.csv"},
        {".\\导出", "每日报表.csv", "导出/每日报表.csv"},
        {"\\\\server\\share\\out", "a.csv", "//server/share/out/a.csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(joinPath(c.dir, c.name), c.joined) << c.dir;
    EXPECT_EQ(baseName("D:\\data\\a.csv"), "a.csv");
    EXPECT_EQ(baseName("D:\\data\\"), "data");
}

TEST(WindowsPaths, CreateDirectoriesTakesBackslashesAndDrives) {
    testing::TempDir temp;
    std::string root = temp.path().string();
    for (char& c : root) {
        if (c == '/') c = '\\';
    }
    const std::string nested = root + "\\out\\two\\three";
    ASSERT_TRUE(createDirectories(nested, 0755)) << nested;
    testing::writeFile(temp / "out/two/three/x.csv", "x");
    EXPECT_EQ(testing::readFile(temp / "out/two/three/x.csv"), "x");
    EXPECT_TRUE(createDirectories(nested + "\\", 0755));
}

}  // namespace
}  // namespace dw
#endif
