#include "export/export_run.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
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

std::string savedAs(const std::string& path) {
    return "  >> 同名文件已存在，本次结果已保存为: " + path + "\n";
}

std::string progress(long long rows, const std::string& speed) {
    return "\r  >> 进度: " + std::to_string(rows) + " 行 | 速度: " + speed + " 行/秒";
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Files of this process may not grow past `bytes` while it lives: a write
// beyond fails with "file too large", as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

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
    run();  // the same second: the file of the first run stays, this one is numbered
    const std::string second = dir / "out/daily_20240315_050709_2.csv";
    EXPECT_EQ(console.text(), kStartLine + summary(0, "0s") + savedAs(second));
    EXPECT_EQ(readFile(dir / "out/" + kCsvName), "A,B\n");
    EXPECT_EQ(readFile(second), "\n");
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
        std::filesystem::remove_all(task.OutDir);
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
    // The archive of two rows is larger than the file size limit; the CSV file is not.
    task.NeedZip = true;
    driver.result.columns = {"N"};
    driver.result.rows = intRows(2);
    {
        FileSizeLimit limit(64);
        run();
    }
    EXPECT_EQ(console.text(), kStartLine + summary(2, "0s") +
                                  "[Error] 压缩失败，已删除不完整的压缩文件，CSV 文件保留: write: "
                                  "file too large\n");
    EXPECT_EQ(readFile(dir / "out/" + kCsvName), "N\n1\n2\n");
    EXPECT_EQ(listDir(task.OutDir), std::vector<std::string>{kCsvName});
}

// Names of other runs (a second program, a task of the same name in the same
// second, a crashed run) are passed by, and every file of the run shares its number.
TEST_F(ExportRun, TakenNamesAreNeverReplaced) {
    struct Case {
        std::string label;
        std::vector<std::string> taken;  // files of other runs, holding "other"
        bool zip;
        std::string keptAs;
    };
    const std::string stem = "daily_20240315_050709";
    const Case cases[] = {
        {"final name", {kCsvName}, false, stem + "_2.csv"},
        {"final and second name", {kCsvName, stem + "_2.csv"}, false, stem + "_3.csv"},
        {"a leftover of a killed run", {kCsvName + ".tmp"}, false, stem + "_2.csv"},
        {"the archive of an earlier run", {kCsvName + ".zip"}, true, stem + "_2.csv.zip"},
        {"an earlier partial file", {kCsvName + ".partial"}, true, stem + "_2.csv.zip"},
        {"an archive being written by another run", {kCsvName + ".zip.tmp"}, true, kCsvName + ".zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(task.OutDir);
        std::filesystem::create_directories(task.OutDir);
        for (const std::string& name : c.taken) writeFile(task.OutDir + "/" + name, "other");
        task.NeedZip = c.zip;
        driver.result.columns = {"N"};
        driver.result.rows = intRows(2);
        console.clear();
        run();
        const std::string kept = task.OutDir + "/" + c.keptAs;
        std::string lines = kStartLine + summary(2, "0s");
        if (c.zip) lines += "  >> 已压缩并清理原始文件。\n";
        if (c.keptAs != kCsvName && c.keptAs != kCsvName + ".zip") lines += savedAs(kept);
        EXPECT_EQ(console.text(), lines);
        for (const std::string& name : c.taken) EXPECT_EQ(readFile(task.OutDir + "/" + name), "other");
        std::vector<std::string> expected = c.taken;
        expected.push_back(c.keptAs);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listDir(task.OutDir), expected);
        if (!c.zip) {
            EXPECT_EQ(readFile(kept), "N\n1\n2\n");
        }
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

// A batch the client could not decode whole is taken back: the file keeps the
// rows of the earlier batches, and the line counts those alone.
TEST_F(ExportRun, WithdrawnBatchIsTakenBackOutOfTheFile) {
    struct Case {
        std::string label;
        std::vector<std::vector<ColumnValue>> rows;
        std::vector<size_t> batchStarts;
        size_t rowsKept;
        std::string progressLines;
    };
    // The last row of each is the one that cannot be decoded.
    std::vector<std::vector<ColumnValue>> withUnconvertible = intRows(4);
    withUnconvertible[2] = {OtherValue{"CURSOR"}};  // in the batch taken back: not reported
    const Case cases[] = {
        {"after progress lines past the batch's start", intRows(2501), {0, 1000, 1800}, 1800,
         progress(1000, "+Inf") + progress(2000, "+Inf") + "\n"},
        {"with a value without text among its rows", withUnconvertible, {0, 2}, 2, ""},
        {"the row that begins its batch", intRows(3), {0, 2}, 2, ""},
        {"the first batch", intRows(5), {0}, 0, ""},
    };
    const std::string partial = dir / "out/" + kCsvName + ".partial";
    const std::string cause = "invalid NUMBER";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(task.OutDir);
        task.NeedZip = true;
        driver.result.columns = {"N"};
        driver.result.rows = c.rows;
        driver.result.batchStarts = c.batchStarts;
        driver.result.lastRowUndecodable = true;
        driver.result.fetchError = Error::protocol(cause);
        console.clear();
        run();
        EXPECT_EQ(console.text(), kStartLine + c.progressLines + "[Error] 导出未完成，已写入 " +
                                      std::to_string(c.rowsKept) + " 行: " + cause +
                                      "\n  >> 未完成的文件已保存为: " + partial + "\n");
        EXPECT_EQ(listDir(task.OutDir), std::vector<std::string>{kCsvName + ".partial"});
        std::string expected = "N\n";
        for (size_t i = 1; i <= c.rowsKept; ++i) expected += std::to_string(i) + "\n";
        EXPECT_EQ(readFile(partial), expected);
    }
}

// The output folder removed, moved away or replaced while the rows are written:
// the line says so and names no file, for there is none under the names it knew.
TEST_F(ExportRun, OutputFolderGoneDuringTheRunIsReportedAndNoFileNamed) {
    struct Case {
        std::string label;
        std::function<void()> act;
        std::string movedTo;  // where the file written is, if anywhere
    };
    const std::string moved = dir / "moved";
    const Case cases[] = {
        {"removed", [this] { std::filesystem::remove_all(task.OutDir); }, ""},
        {"moved away", [&] { std::filesystem::rename(task.OutDir, moved); }, moved},
        {"replaced by a new folder",
         [&] {
             std::filesystem::rename(task.OutDir, moved);
             std::filesystem::create_directories(task.OutDir);
         },
         moved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(task.OutDir);
        std::filesystem::remove_all(moved);
        task.NeedZip = true;
        driver.result.columns = {"N"};
        driver.result.rows = intRows(2500);
        driver.result.onRow = [&](size_t row) {
            if (row == 1500) c.act();
        };
        console.clear();
        run();
        EXPECT_EQ(console.text(), kStartLine + progress(1000, "+Inf") + progress(2000, "+Inf") +
                                      "\n[Error] 导出未完成，已写入 2500 行: 输出目录 " + task.OutDir +
                                      " 在导出期间被删除、移走或替换，写入的文件已不在其中\n");
        if (std::filesystem::exists(task.OutDir)) {
            EXPECT_TRUE(listDir(task.OutDir).empty());
        }
        if (!c.movedTo.empty()) {
            EXPECT_EQ(listDir(c.movedTo), std::vector<std::string>{kCsvName + ".tmp"});
        }
    }
}

TEST_F(ExportRun, FullDiskStopsTheFetchAtOnce) {
    driver.result.columns = {"N"};
    driver.result.rows = intRows(5000);
    task.NeedZip = true;
    {
        FileSizeLimit full(0);  // not one byte may be written
        run();
    }
    // The 4096-byte buffer first fills during row 1041; not one byte reached the "disk".
    EXPECT_EQ(driver.log.advances, 1041u);
    EXPECT_EQ(console.text(), kStartLine + progress(1000, "+Inf") +
                                  "\n[Error] 导出未完成，已写入 0 行: write: file too large\n"
                                  "  >> 未完成的文件已保存为: " + task.OutDir + "/" + kCsvName +
                                  ".partial\n");
    EXPECT_EQ(listDir(task.OutDir), std::vector<std::string>{kCsvName + ".partial"});
    EXPECT_EQ(driver.log.events.back(), "handle.close (deadline released)");
}

}  // namespace
}  // namespace dw
