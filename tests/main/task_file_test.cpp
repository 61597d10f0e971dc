#include "main/task_file.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/main/unprivileged.h"

namespace dw {
namespace {

using testing::TempDir;
using testing::writeFile;

// A task as one line of text, so a whole list compares at once.
std::string describe(const Task& t) {
    return t.Name + "|" + t.DSN + "|" + t.SQLFile + "|" + t.ExecTime + "|" + t.OutDir + "|" +
           (t.NeedZip ? "zip" : "nozip");
}

std::vector<std::string> tasksOf(const std::string& content) {
    TempDir dir;
    writeFile(dir.file("tasks.txt"), content);
    std::vector<std::string> out;
    for (const Task& task : parseTasks(dir.file("tasks.txt"))) out.push_back(describe(task));
    return out;
}

using Lines = std::vector<std::string>;

TEST(ParseTasks, TemplateGivesTheSampleTask) {
    EXPECT_EQ(tasksOf("# 任务名 | 数据库DSN | SQL文件路径 | 执行时间(HH:MM) | 输出目录 | "
                      "压缩(true/false)\n"
                      "每日报表 | oracle://user:pass@127.0.0.1:1521/orcl | query.sql | 01:00 | "
                      "./exports | true\n"),
              Lines{"每日报表|oracle://user:pass@127.0.0.1:1521/orcl|query.sql|01:00|./exports|zip"});
}

struct Case {
    const char* what;
    std::string content;
    Lines expected;
};

TEST(ParseTasks, LinesFieldsAndTrimming) {
    const Case cases[] = {
        {"LF, CRLF and a last line without LF", "a|b|c|d|e|true\nf|g|h|i|j|k\r\nl|m|n|o|p|true",
         {"a|b|c|d|e|zip", "f|g|h|i|j|nozip", "l|m|n|o|p|zip"}},
        {"CR alone does not end a line", "a|b|c|d|e|true\rf|g|h|i|j|true\r",
         {"a|b|c|d|e|nozip"}},
        {"empty and blank lines", "\n   \n\t\r\n", {}},
        {"comments only when # comes first after trimming",
         "# x|x|x|x|x|x\n \t# y|y|y|y|y|y\na # z|b|c|d|e|f\n",
         {"a # z|b|c|d|e|nozip"}},
        {"# after the fields belongs to the last field", "a|b|c|d|e|true # daily\n",
         {"a|b|c|d|e|nozip"}},
        {"five bars give six empty fields", "|||||\n||||\n", {"|||||nozip"}},
        {"five fields are skipped, extra fields ignored",
         "a|b|c|d|e\nf|g|h|i|j|true|\nk|l|m|n|o|true|x|y\n",
         {"f|g|h|i|j|zip", "k|l|m|n|o|zip"}},
        {"a bar inside a value splits it", "n|oracle://u:p|w@h/s|q.sql|01:00|out|true\n",
         {"n|oracle://u:p|w@h/s|q.sql|01:00|nozip"}},
        {"fields are trimmed of the whole white-space set",
         "\xE3\x80\x80 n \xC2\xA0|\td\x0B| s\x0C |\xE2\x80\x80" "01:00\xE2\x80\xAF|"
         "\xC2\x85o\xE2\x81\x9F|\xE2\x80\xA8true\xE2\x80\xA9\n",
         {"n|d|s|01:00|o|zip"}},
        {"zero-width space and invalid bytes are not white space",
         "\xE2\x80\x8Bn|d|s|t|o|true\xE2\x80\x8B\n\xFFm|d|s|t|o|true\n",
         {"\xE2\x80\x8Bn|d|s|t|o|nozip", "\xFFm|d|s|t|o|zip"}},
        {"NeedZip only for exactly true",
         "a|b|c|d|e| true \na|b|c|d|e|True\na|b|c|d|e|TRUE\na|b|c|d|e|1\na|b|c|d|e|yes\n"
         "a|b|c|d|e|\n",
         {"a|b|c|d|e|zip", "a|b|c|d|e|nozip", "a|b|c|d|e|nozip", "a|b|c|d|e|nozip",
          "a|b|c|d|e|nozip", "a|b|c|d|e|nozip"}},
        {"a byte-order mark stays: the comment becomes a task",
         "\xEF\xBB\xBF# c|c|c|c|c|c\n", {"\xEF\xBB\xBF# c|c|c|c|c|nozip"}},
        {"a byte-order mark starts the first Name", "\xEF\xBB\xBFn|d|s|01:00|o|true\n",
         {"\xEF\xBB\xBFn|d|s|01:00|o|zip"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tasksOf(c.content), c.expected) << c.what;
}

TEST(ParseTasks, Utf16FileNeverMatchesATime) {
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("n|d|s|01:00|o|true\r\n")) utf16 += {c, '\0'};
    TempDir dir;
    writeFile(dir.file("tasks.txt"), utf16);
    // The bars are still 0x7C bytes, so the line splits, but into garbled fields.
    auto tasks = parseTasks(dir.file("tasks.txt"));
    EXPECT_EQ(tasks.size(), 1u);
    for (const Task& task : tasks) {
        EXPECT_NE(task.ExecTime, "01:00");
        EXPECT_FALSE(task.NeedZip);
    }
}

// A task line padded with spaces to exactly `length` bytes before its line end.
std::string taskLineOf(size_t length, const std::string& name) {
    std::string line = name + "|d|s|t|o|true";
    line.append(length - line.size(), ' ');
    return line;
}

TEST(ParseTasks, LineLengthLimit) {
    const size_t max = kMaxTaskLineLength;
    ASSERT_EQ(max, 65535u);
    const Case cases[] = {
        {"65,535 bytes are read", "a|b|c|d|e|f\n" + taskLineOf(max, "long") + "\nz|b|c|d|e|f\n",
         {"a|b|c|d|e|nozip", "long|d|s|t|o|zip", "z|b|c|d|e|nozip"}},
        {"65,536 bytes stop the reading", "a|b|c|d|e|f\n" + taskLineOf(max + 1, "long") +
                                              "\nz|b|c|d|e|f\n",
         {"a|b|c|d|e|nozip"}},
        {"the CR before LF counts: 65,534 + CR is read",
         taskLineOf(max - 1, "long") + "\r\nz|b|c|d|e|f\r\n",
         {"long|d|s|t|o|zip", "z|b|c|d|e|nozip"}},
        {"the CR before LF counts: 65,535 + CR stops",
         "a|b|c|d|e|f\r\n" + taskLineOf(max, "long") + "\r\nz|b|c|d|e|f\r\n",
         {"a|b|c|d|e|nozip"}},
        {"a last line without LF of 65,535 bytes is read", taskLineOf(max, "last"),
         {"last|d|s|t|o|zip"}},
        {"a last line without LF of 65,536 bytes is not", taskLineOf(max + 1, "last"), {}},
        {"a huge line without any LF stops at once", "a|b|c|d|e|f\n" + std::string(1 << 20, '|'),
         {"a|b|c|d|e|nozip"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tasksOf(c.content), c.expected) << c.what;
}

TEST(ParseTasks, FilesThatGiveNoTasks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    EXPECT_TRUE(parseTasks(dir.file("missing.txt")).empty());
    EXPECT_TRUE(parseTasks(dir.file("no/such/path/tasks.txt")).empty());

    ASSERT_EQ(::mkdir(dir.file("tasks.txt").c_str(), 0755), 0);
    EXPECT_TRUE(parseTasks(dir.file("tasks.txt")).empty()) << "a directory";

    // Files that never end or never deliver data must not stall the loop.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    EXPECT_TRUE(parseTasks(dir.file("fifo")).empty()) << "a pipe";
    EXPECT_TRUE(parseTasks("/dev/zero").empty());
    EXPECT_TRUE(parseTasks("/dev/urandom").empty());
}

TEST(ParseTasks, UnreadableFileGivesNoTasks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.file("tasks.txt");
    writeFile(path, "a|b|c|d|e|f\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(testing::runUnprivileged([&] { return parseTasks(path).empty(); }));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_TRUE(testing::runUnprivileged([&] { return parseTasks(path).size() == 1; }))
        << "the same file once it is readable";
}

TEST(ParseTasks, FilterKeepsOnlyAcceptedTasksInOrder) {
    TempDir dir;
    writeFile(dir.file("tasks.txt"), "a|d|s|01:00|o|f\nb|d|s|02:00|o|f\nc|d|s|01:00|o|f\n");
    auto kept = parseTasks(dir.file("tasks.txt"),
                           [](const Task& t) { return t.ExecTime == "01:00"; });
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Name, "a");
    EXPECT_EQ(kept[1].Name, "c");
}

}  // namespace
}  // namespace dw
