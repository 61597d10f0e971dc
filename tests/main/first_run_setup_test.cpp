#include "main/first_run_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tests/main/unprivileged.h"

namespace dw {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string kExpectedTemplate =
    "# 任务名 | 数据库DSN | "
    "SQL文件路径 | "
    "执行时间(HH:MM) | "
    "输出目录 | 压缩(true/false)\n"
    "每日报表 | oracle://user:pass@127.0.0.1:1521/orcl | "
    "query.sql | 01:00 | ./exports | true\n";
const std::string kInitLine =
    "[Init] 已自动生成 tasks.txt"
    "，请修改配置。\n";

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

mode_t permissionsOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The process umask, set for one test and restored afterwards.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(saved_); }

private:
    mode_t saved_;
};

TEST(EnsureConfig, WritesBothFilesByteForByteInAFreshDirectory) {
    UmaskGuard umask(0);
    TempDir dir;
    CapturedConsole console;
    ensureConfig(console, dir.path());

    EXPECT_EQ(kExpectedTemplate.size(), 196u);
    EXPECT_EQ(readFile(dir.file("tasks.txt")), kExpectedTemplate);
    EXPECT_EQ(readFile(dir.file("query.sql")), "SELECT * FROM DUAL");
    EXPECT_EQ(permissionsOf(dir.file("tasks.txt")), 0644u);
    EXPECT_EQ(permissionsOf(dir.file("query.sql")), 0644u);
    EXPECT_EQ(console.text(), kInitLine);
}

TEST(EnsureConfig, ExistingTaskFileIsLeftAloneAndNothingIsPrinted) {
    TempDir dir;
    writeFile(dir.file("tasks.txt"), "mine|d|s|01:00|o|true\n");
    CapturedConsole console;
    ensureConfig(console, dir.path());

    EXPECT_EQ(readFile(dir.file("tasks.txt")), "mine|d|s|01:00|o|true\n");
    EXPECT_FALSE(exists(dir.file("query.sql")));
    EXPECT_EQ(console.text(), "");

    // Even an empty task file, or a directory of that name, counts as existing.
    TempDir other;
    ASSERT_EQ(::mkdir(other.file("tasks.txt").c_str(), 0755), 0);
    ensureConfig(console, other.path());
    EXPECT_FALSE(exists(other.file("query.sql")));
    EXPECT_EQ(console.text(), "");
}

TEST(EnsureConfig, ExistingQueryFileIsKept) {
    TempDir dir;
    writeFile(dir.file("query.sql"), "SELECT owner FROM all_tables");
    CapturedConsole console;
    ensureConfig(console, dir.path());

    EXPECT_EQ(readFile(dir.file("query.sql")), "SELECT owner FROM all_tables");
    EXPECT_EQ(readFile(dir.file("tasks.txt")), kExpectedTemplate);
    EXPECT_EQ(console.text(), kInitLine);
}

TEST(EnsureConfig, FailedWritesStillPrintTheInitLine) {
    TempDir dir;
    CapturedConsole console;
    // No such path: the status query says "does not exist", the writes fail.
    ensureConfig(console, dir.file("gone"));
    EXPECT_EQ(console.text(), kInitLine);
    EXPECT_FALSE(exists(dir.file("gone")));

    // A file where a directory should be: "not a directory" counts as absent too.
    console.clear();
    writeFile(dir.file("plain"), "x");
    ensureConfig(console, dir.file("plain"));
    EXPECT_EQ(console.text(), kInitLine);
    EXPECT_EQ(readFile(dir.file("plain")), "x");
}

TEST(EnsureConfig, DanglingLinkIsNotFollowed) {
    TempDir dir;
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("tasks.txt").c_str()), 0);
    CapturedConsole console;
    ensureConfig(console, dir.path());
    EXPECT_FALSE(exists(dir.file("elsewhere")));
    EXPECT_EQ(console.text(), kInitLine);
}

TEST(EnsureConfig, AccessDeniedDoesNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string locked = dir.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0), 0);  // no search permission: EACCES

    EXPECT_TRUE(testing::runUnprivileged([&] {
        CapturedConsole console;
        ensureConfig(console, locked);
        return console.text().empty();
    }));
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    EXPECT_FALSE(exists(locked + "/tasks.txt"));
    EXPECT_FALSE(exists(locked + "/query.sql"));
}

}  // namespace
}  // namespace dw
