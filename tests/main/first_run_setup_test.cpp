#include "main/first_run_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/main/temp_dir.h"
#include "tests/main/unprivileged.h"

namespace dw {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string kExpectedTemplate =
    "# \xE4\xBB\xBB\xE5\x8A\xA1\xE5\x90\x8D | \xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93" "DSN | "
    "SQL\xE6\x96\x87\xE4\xBB\xB6\xE8\xB7\xAF\xE5\xBE\x84 | "
    "\xE6\x89\xA7\xE8\xA1\x8C\xE6\x97\xB6\xE9\x97\xB4(HH:MM) | "
    "\xE8\xBE\x93\xE5\x87\xBA\xE7\x9B\xAE\xE5\xBD\x95 | \xE5\x8E\x8B\xE7\xBC\xA9(true/false)\n"
    "\xE6\xAF\x8F\xE6\x97\xA5\xE6\x8A\xA5\xE8\xA1\xA8 | oracle://user:pass@127.0.0.1:1521/orcl | "
    "query.sql | 01:00 | ./exports | true\n";
const std::string kInitLine =
    "[Init] \xE5\xB7\xB2\xE8\x87\xAA\xE5\x8A\xA8\xE7\x94\x9F\xE6\x88\x90 tasks.txt"
    "\xEF\xBC\x8C\xE8\xAF\xB7\xE4\xBF\xAE\xE6\x94\xB9\xE9\x85\x8D\xE7\xBD\xAE\xE3\x80\x82\n";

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
