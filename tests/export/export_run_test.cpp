#include "export/export_run.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/console.h"
#include "export/deflate_stream.h"
#include "fake_database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reader.h"

namespace dw {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeDriver;
using testing::listDir;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string kStartLine = "\n[05:07:09] 任务启动: daily\n";
const std::string kCsvName = "daily_20240315_050709.csv";

std::string summary(long long rows, const std::string& duration) {
    return "\r  >> 完成: 共计 " + std::to_string(rows) + " 行 (耗时: " + duration + ")\n";
}

std::string progress(long long rows, const std::string& speed) {
    return "\r  >> 进度: " + std::to_string(rows) + " 行 | 速度: " + speed + " 行/秒";
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

class ExportRun : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setLocal(LocalDateTime{2024, 3, 15, 5, 7, 9, 123'000'000, 8 * 3600});
        task.Name = "daily";
        task.DSN = "oracle://scott:tiger@db.example:1521/ORCL";
        task.SQLFile = dir / "query.sql";
        task.ExecTime = "05:07";
        task.OutDir = dir / "out";
        writeFile(task.SQLFile, "SELECT * FROM t;\n");
        driver.result.clock = &clock;
    }

    void run() { runExport(task, driver, clock, console); }

    std::vector<std::vector<ColumnValue>> intRows(size_t n) {
        std::vector<std::vector<ColumnValue>> rows;
        for (size_t i = 1; i <= n; ++i) rows.push_back({ColumnValue{int64_t(i)}});
        return rows;
    }

    TempDir dir;
    FakeClock clock;
    FakeDriver driver;
    CapturedConsole console;
    Task task;
};

TEST_F(ExportRun, WritesEveryValueKindAndReleasesInOrder) {
    task.OutDir = dir / "out/a/b";  // missing parents are created
    driver.result.columns = {"ID", "NAME,FULL", "AMOUNT", "RATIO", "OK", "AT", "RAW", "BIG"};
    driver.result.rows = {
        {int64_t{-9223372036854775807 - 1}, TextValue{"张三"}, 1234567.0, 0.1f, true,
         TimestampValue{2024, 3, 15, 5, 7, 9, 500'000'000, 8 * 3600},
         BytesValue{std::string("\x00\xFF", 2)}, uint64_t{18446744073709551615u}},
        {NullValue{}, TextValue{""}, -0.0, 1e-5f, false,
         TimestampValue{99, 1, 1, 0, 0, 0, 0, 0}, BytesValue{""}, uint64_t{0}},
        {int64_t{3}, TextValue{" lead \"q\"\nnext"}, 1.5e300, -2.5f, false,
         TimestampValue{2024, 3, 15, 5, 7, 9, 123'456'789, -(3 * 3600 + 30 * 60)},
         BytesValue{"\\."}, uint64_t{7}},
    };
    run();

    EXPECT_EQ(console.text(), kStartLine + summary(3, "0s"));
    EXPECT_EQ(readFile(dir / "out/a/b/" + kCsvName),
              "ID,\"NAME,FULL\",AMOUNT,RATIO,OK,AT,RAW,BIG\n"
              "-9223372036854775808,张三,1.234567e+06,0.1,true,2024-03-15T05:07:09.5+08:00," +
                  std::string("\x00\xFF", 2) + ",18446744073709551615\n"
              ",,-0,1e-05,false,0099-01-01T00:00:00Z,,0\n"
              "3,\" lead \"\"q\"\"\nnext\",1.5e+300,-2.5,false,"
              "2024-03-15T05:07:09.123456789-03:30,\"\\.\",7\n");
    EXPECT_EQ(driver.log.events,
              (std::vector<std::string>{"open oracle oracle://scott:tiger@db.example:1521/ORCL",
                                        "query SELECT * FROM t;\n", "names",
                                        "cursor.close (deadline open)",
                                        "handle.close (deadline released)"}));
    EXPECT_GT(driver.log.deadlineRemainingAtQuery, 2h - 1min);
    EXPECT_LE(driver.log.deadlineRemainingAtQuery, 2h);

    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info{};
    ASSERT_EQ(::stat((dir / "out/a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask);
    ASSERT_EQ(::stat((dir / "out/a/b/" + kCsvName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ExportRun, EmptyResultGivesTheHeaderAloneAndStatementsWithoutColumnsAnEmptyLine) {
    driver.result.columns = {"A", "B"};
    run();
    EXPECT_EQ(console.text(), kStartLine + summary(0, "0s"));
    EXPECT_EQ(readFile(dir / "out/" + kCsvName), "A,B\n");

    driver.result.columns = {};
    writeFile(task.SQLFile, "UPDATE t SET a = 1");
    console.clear();
    run();  // the same second: the file is truncated and written anew
    EXPECT_EQ(console.text(), kStartLine + summary(0, "0s"));
    EXPECT_EQ(readFile(dir / "out/" + kCsvName), "\n");
}

TEST_F(ExportRun, ProgressEveryThousandRows) {
    struct Case {
        size_t rows;
        std::string lines;
    };
    // Each advance takes 0.3 ms: 1000 rows in 0.3 s are 3333 rows per second.
    const Case cases[] = {
        {999, summary(999, "0s")},
        {1000, progress(1000, "3333") + summary(1000, "0s")},
        {2500, progress(1000, "3333") + progress(2000, "3333") + summary(2500, "1s")},
    };
    driver.result.columns = {"N"};
    driver.result.advanceStep = 300us;
    for (const Case& c : cases) {
        driver.result.rows = intRows(c.rows);
        console.clear();
        run();
        EXPECT_EQ(console.text(), kStartLine + c.lines) << c.rows << " rows";
        const std::string csv = readFile(dir / "out/" + kCsvName);
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(c.rows + 1));
    }
}

TEST_F(ExportRun, SpeedIsInfiniteWhenNoTimeHasPassed) {
    driver.result.columns = {"N"};
    driver.result.rows = intRows(1000);
    run();
    EXPECT_EQ(console.text(), kStartLine + progress(1000, "+Inf") + summary(1000, "0s"));
}

TEST_F(ExportRun, ElapsedTimeCountsFromTheHeaderRecord) {
    driver.result.columns = {"N"};
    // Connecting and the query take an hour, which the summary does not count.
    clock.advanceMonotonic(1h);
    driver.result.advanceStep = 89'500ms;  // one advance, no rows
    run();
    EXPECT_EQ(console.text(), kStartLine + summary(0, "1m30s"));
}

TEST_F(ExportRun, UnconvertibleValuesAreCountedAndLeaveThePartialFile) {
    task.NeedZip = true;
    driver.result.columns = {"A", "B", "C"};
    driver.result.rows = {{int64_t{1}, OtherValue{"BFILE"}, TextValue{"x"}},
                          {int64_t{2}, TextValue{"y"}, OtherValue{"CURSOR"}},
                          {int64_t{3}}};  // fewer values than columns: empty fields
    run();
    EXPECT_EQ(console.text(),
              kStartLine +
                  "[Error] 导出未完成，已写入 3 行: 2 个值无法转换为文本，第一个在第 1 行第 2 列 (B): "
                  "cannot convert BFILE to text\n"
                  "  >> 未完成的文件已保存为: " + task.OutDir + "/" + kCsvName + ".partial\n");
    // Only the failing fields are empty; the run finished but made no archive.
    EXPECT_EQ(listDir(task.OutDir), std::vector<std::string>{kCsvName + ".partial"});
    EXPECT_EQ(readFile(task.OutDir + "/" + kCsvName + ".partial"), "A,B,C\n1,,x\n2,y,\n3,,\n");
}

TEST_F(ExportRun, ColumnNamesFailureCountsAsNoNames) {
    driver.result.namesError = "names lost";
    driver.result.rows = intRows(2);
    run();
    EXPECT_EQ(readFile(dir / "out/" + kCsvName), "\n\n\n");
    EXPECT_EQ(console.text(), kStartLine + summary(2, "0s"));
}

TEST_F(ExportRun, FailuresBeforeTheCursorPrintTheirLineAndCreateNothing) {
    struct Case {
        std::string label;
        std::function<void()> arrange;
        std::string message;
        std::vector<std::string> events;
    };
    const std::string open = "open oracle " + task.DSN;
    const Case cases[] = {
        {"missing SQL file", [this] { task.SQLFile = dir / "missing.sql"; },
         "[Error] 无法读取 SQL 文件: open " + dir / "missing.sql" +
             ": no such file or directory\n",
         {}},
        {"SQL file is a directory",
         [this] {
             task.SQLFile = dir / "sqldir";
             std::filesystem::create_directory(task.SQLFile);
         },
         "[Error] 无法读取 SQL 文件: read " + dir / "sqldir" + ": is a directory\n",
         {}},
        {"handle cannot be made", [this] { driver.result.openError = "unknown driver"; },
         "[Error] 连接失败: unknown driver\n", {open}},
        {"query fails",
         [this] {
             driver.result.queryError = "ORA-00933: SQL command not properly ended";
         },
         "[Error] SQL 执行失败: ORA-00933: SQL command not properly ended\n",
         {open, "query SELECT * FROM t;\n", "handle.close (deadline released)"}},
    };
    for (const Case& c : cases) {
        SetUp();
        driver = FakeDriver();
        driver.result.clock = &clock;
        console.clear();
        c.arrange();
        run();
        EXPECT_EQ(console.text(), kStartLine + c.message) << c.label;
        EXPECT_EQ(driver.log.events, c.events) << c.label;
        EXPECT_FALSE(exists(task.OutDir)) << c.label;
    }
}

TEST_F(ExportRun, CsvFileThatCannotBeCreatedEndsTheRunBeforeAnyRow) {
    struct Case {
        std::string label;
        std::function<void()> arrange;
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"output directory is a file",
         [this] { writeFile(task.OutDir, "not a directory"); }, "daily",
         "open " + dir / "out/" + kCsvName + ".tmp: not a directory"},
        {"name in a missing subdirectory", [] {}, "sub/daily",
         "open " + dir / "out/sub/" + kCsvName + ".tmp: no such file or directory"},
        {"a directory holds the name being written",
         [this] { std::filesystem::create_directories(dir / "out/" + kCsvName + ".tmp"); }, "daily",
         "open " + dir / "out/" + kCsvName + ".tmp: is a directory"},
    };
    for (const Case& c : cases) {
        SetUp();
        std::filesystem::remove_all(task.OutDir);
        driver = FakeDriver();
        driver.result.clock = &clock;
        driver.result.columns = {"N"};
        driver.result.rows = intRows(1000);
        task.Name = c.name;
        task.NeedZip = true;
        console.clear();
        c.arrange();
        run();
        EXPECT_EQ(console.text(), "\n[05:07:09] 任务启动: " + c.name + "\n[Error] 无法创建 CSV 文件: " +
                                      c.reason + "\n")
            << c.label;
        EXPECT_EQ(driver.log.advances, 0u) << c.label;
        EXPECT_EQ(driver.log.events.back(), "handle.close (deadline released)") << c.label;
        if (std::filesystem::is_directory(task.OutDir)) {
            for (const std::string& name : listDir(task.OutDir)) {
                EXPECT_TRUE(name == "sub" || name == kCsvName + ".tmp") << c.label << ": " << name;
            }
        }
    }
}

TEST_F(ExportRun, NameWithAnExistingSubdirectoryPutsTheFileThere) {
    task.Name = "sub/daily";
    std::filesystem::create_directories(task.OutDir + "/sub");
    driver.result.columns = {"N"};
    driver.result.rows = intRows(1);
    run();
    EXPECT_EQ(readFile(task.OutDir + "/sub/" + kCsvName), "N\n1\n");
}

TEST_F(ExportRun, EmptyOutDirWritesIntoTheWorkingDirectory) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    task.OutDir = "";
    driver.result.columns = {"N"};
    run();
    std::filesystem::current_path(previous);
    EXPECT_EQ(readFile(dir / kCsvName), "N\n");
}

TEST_F(ExportRun, OutDirIsJoinedAndCleaned) {
    task.OutDir = dir.path().string() + "//x/./y/../out/";
    driver.result.columns = {"N"};
    task.NeedZip = true;
    run();
    EXPECT_EQ(listDir(dir / "x/out"), (std::vector<std::string>{kCsvName + ".zip"}));
}

TEST_F(ExportRun, ZipReplacesTheCsvFileWithAnArchiveOfTheSameBytes) {
    task.NeedZip = true;
    driver.result.columns = {"ID", "NOTE"};
    for (int i = 0; i < 3000; ++i) {
        driver.result.rows.push_back({int64_t{i}, TextValue{"note, \"" + std::to_string(i)}});
    }
    run();
    EXPECT_EQ(console.text(), kStartLine + progress(1000, "+Inf") + progress(2000, "+Inf") +
                                  progress(3000, "+Inf") + summary(3000, "0s") +
                                  "  >> 已压缩并清理原始文件。\n");
    ASSERT_EQ(listDir(task.OutDir), (std::vector<std::string>{kCsvName + ".zip"}));

    std::string expected = "ID,NOTE\n";
    for (int i = 0; i < 3000; ++i) expected += std::to_string(i) + ",\"note, \"\"" +
                                              std::to_string(i) + "\"\n";
    const std::string unpacked = dir / "unpacked";
    const std::string command = "unzip -qq '" + task.OutDir + "/" + kCsvName + ".zip' -d '" +
                                unpacked + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(listDir(unpacked), (std::vector<std::string>{kCsvName}));
    EXPECT_EQ(readFile(unpacked + "/" + kCsvName), expected);
}

TEST_F(ExportRun, ArchiveMadeAlongsideTheRowsHoldsTheCsvFileOfThePlainRun) {
    driver.result.columns = {"ID", "NAME", "AMOUNT", "AT"};
    for (int i = 0; i < 40000; ++i) {
        driver.result.rows.push_back({int64_t{i}, TextValue{"customer, " + std::to_string(i * 7919)},
                                      i * 0.25, TimestampValue{2024, 3, 15, 5, 7, 9,
                                                               static_cast<uint32_t>(i), 0}});
    }
    run();
    const std::string csv = readFile(task.OutDir + "/" + kCsvName);
    std::filesystem::remove(task.OutDir + "/" + kCsvName);

    task.NeedZip = true;
    console.clear();
    run();
    ASSERT_EQ(listDir(task.OutDir), (std::vector<std::string>{kCsvName + ".zip"}));
    // Several of the Deflate stream's blocks.
    EXPECT_GT(csv.size(), 3 * zip::DeflateStream::kDefaultBlockSize);
    const testing::UnzippedEntry entry = testing::unzipIndependently(task.OutDir + "/" + kCsvName + ".zip");
    EXPECT_EQ(entry.problem, "");
    EXPECT_EQ(entry.name, kCsvName);
    EXPECT_TRUE(entry.content == csv);
    std::string lines = kStartLine;
    for (int rows = 1000; rows <= 40000; rows += 1000) lines += progress(rows, "+Inf");
    EXPECT_EQ(console.text(), lines + summary(40000, "0s") + "  >> 已压缩并清理原始文件。\n");
}

TEST_F(ExportRun, FailedArchiveIsRemovedAndTheCsvFileStays) {
    struct Case {
        std::string label;
        std::string blocked;  // a directory of this name stands in the archive's way
        std::string reason;
        std::vector<std::string> left;
    };
    const std::string csvPath = dir / "out/" + kCsvName;
    const Case cases[] = {
        {"archive name taken by a directory", kCsvName + ".zip",
         "rename " + csvPath + ".zip.tmp: is a directory", {kCsvName, kCsvName + ".zip"}},
        {"archive cannot be written", kCsvName + ".zip.tmp",
         "open " + csvPath + ".zip.tmp: is a directory", {kCsvName, kCsvName + ".zip.tmp"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(task.OutDir);
        std::filesystem::create_directories(task.OutDir + "/" + c.blocked);
        task.NeedZip = true;
        driver.result.columns = {"N"};
        driver.result.rows = intRows(2);
        console.clear();
        run();
        EXPECT_EQ(console.text(), kStartLine + summary(2, "0s") +
                                      "[Error] 压缩失败，已删除不完整的压缩文件，CSV 文件保留: " +
                                      c.reason + "\n")
            << c.label;
        EXPECT_EQ(readFile(csvPath), "N\n1\n2\n") << c.label;
        EXPECT_EQ(listDir(task.OutDir), c.left) << c.label;
    }
}

TEST_F(ExportRun, RowsAreWrittenUnderATemporaryNameUntilTheFileIsWhole) {
    driver.result.columns = {"N"};
    driver.result.rows = intRows(3);
    std::vector<std::vector<std::string>> seen;
    driver.result.onRow = [&](size_t) { seen.push_back(listDir(task.OutDir)); };
    task.NeedZip = true;
    run();
    const std::vector<std::string> writing{kCsvName + ".tmp"};
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{writing, writing, writing}));
    EXPECT_EQ(listDir(task.OutDir), std::vector<std::string>{kCsvName + ".zip"});
}

TEST_F(ExportRun, FetchThatStopsEarlyLeavesThePartialFileAndNoArchive) {
    struct Case {
        Error error;
        size_t rows;
        std::string progressLines;
    };
    const Case cases[] = {
        {Error::broken("connection lost while fetching rows: EOF"), 2500,
         progress(1000, "+Inf") + progress(2000, "+Inf") + "\n"},
        {Error::timeout("read tcp 127.0.0.1:1521: i/o timeout"), 999, ""},
        {Error::timeout("the query deadline passed while fetching rows"), 1000,
         progress(1000, "+Inf") + "\n"},
        {Error::protocol("invalid NUMBER"), 0, ""},
    };
    const std::string partial = dir / "out/" + kCsvName + ".partial";
    for (const Case& c : cases) {
        std::filesystem::remove_all(task.OutDir);
        task.NeedZip = true;
        driver.result.columns = {"N"};
        driver.result.rows = intRows(c.rows);
        driver.result.fetchError = c.error;
        console.clear();
        run();
        EXPECT_EQ(console.text(), kStartLine + c.progressLines + "[Error] 导出未完成，已写入 " +
                                      std::to_string(c.rows) + " 行: " + c.error.text +
                                      "\n  >> 未完成的文件已保存为: " + partial + "\n")
            << c.error.text;
        EXPECT_EQ(listDir(task.OutDir), std::vector<std::string>{kCsvName + ".partial"});
        std::string expected = "N\n";
        for (size_t i = 1; i <= c.rows; ++i) expected += std::to_string(i) + "\n";
        EXPECT_EQ(readFile(partial), expected) << c.error.text;
    }
}

TEST_F(ExportRun, FileThatCannotTakeItsNameIsReportedWhereItStays) {
    struct Case {
        std::vector<std::string> blocked;  // directories standing in the way
        std::string keptAs;
    };
    const std::string csvPath = dir / "out/" + kCsvName;
    const Case cases[] = {
        {{kCsvName}, kCsvName + ".partial"},
        {{kCsvName, kCsvName + ".partial"}, kCsvName + ".tmp"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(task.OutDir);
        for (const std::string& name : c.blocked) {
            std::filesystem::create_directories(task.OutDir + "/" + name);
        }
        task.NeedZip = true;
        driver.result.columns = {"N"};
        driver.result.rows = intRows(2);
        console.clear();
        run();
        EXPECT_EQ(console.text(), kStartLine + "[Error] 导出未完成，已写入 2 行: rename " + csvPath +
                                      ".tmp: is a directory\n  >> 未完成的文件已保存为: " +
                                      dir / "out/" + c.keptAs + "\n")
            << c.keptAs;
        EXPECT_EQ(readFile(dir / "out/" + c.keptAs), "N\n1\n2\n") << c.keptAs;
    }
}

TEST_F(ExportRun, FullDiskStopsTheFetchAtOnce) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
    std::filesystem::create_directories(task.OutDir);
    ASSERT_EQ(::symlink("/dev/full", (task.OutDir + "/" + kCsvName + ".tmp").c_str()), 0);
    driver.result.columns = {"N"};
    driver.result.rows = intRows(5000);
    task.NeedZip = true;
    run();
    // The 4096-byte buffer first fills during row 1041; not one byte reached the "disk".
    EXPECT_EQ(driver.log.advances, 1041u);
    EXPECT_EQ(console.text(), kStartLine + progress(1000, "+Inf") +
                                  "\n[Error] 导出未完成，已写入 0 行: write: no space left on device\n"
                                  "  >> 未完成的文件已保存为: " + task.OutDir + "/" + kCsvName +
                                  ".partial\n");
    EXPECT_EQ(listDir(task.OutDir), std::vector<std::string>{kCsvName + ".partial"});
    EXPECT_EQ(driver.log.events.back(), "handle.close (deadline released)");
}

}  // namespace
}  // namespace dw
