#include "export/export_run.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/console_texts.h"
#include "export/cell_text.h"
#include "export/console_format.h"
#include "export/csv_writer.h"
#include "export/elapsed_text.h"
#include "export/file_system.h"
#include "export/make_zip.h"

namespace dw {
namespace {

constexpr std::chrono::hours kQueryDeadline{2};
constexpr int64_t kProgressInterval = 1000;
constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kCsvFileMode = 0666;
// An SQL file holds one statement; anything this large is not one (or is a device).
constexpr size_t kMaxSqlFileBytes = 64 * 1024 * 1024;

// Runs `release` when the scope ends, on every way out.
template <class Release>
class ScopeExit {
public:
    explicit ScopeExit(Release release) : release_(std::move(release)) {}
    ~ScopeExit() { release_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Release release_;
};

// Fills `values` with the texts of `row`, one buffer per column. From the first
// value that cannot be converted on, the buffers stay empty.
void readRow(std::span<const ColumnValue> row, std::vector<std::string>& values) {
    bool failed = false;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i].clear();
        if (failed || i >= row.size()) continue;
        if (!appendCellText(row[i], values[i])) {
            values[i].clear();
            failed = true;
        }
    }
}

// From the creation of the output directory to the compressed copy.
void writeResult(const Task& task, const LocalDateTime& start, ResultCursor& cursor,
                 Clock& clock, Console& console) {
    auto names = cursor.columnNames();
    std::vector<std::string> cols = names ? std::move(names.value()) : std::vector<std::string>{};

    (void)createDirectories(task.OutDir, kDirectoryMode);
    const std::string csvName = formatText("%s_%s.csv", task.Name.c_str(),
                                           compactDateTime(start).c_str());
    const std::string csvPath = joinPath(task.OutDir, csvName);

    // Without a file the rows are still fetched and counted; every write fails quietly.
    auto created = createOrTruncate(csvPath, kCsvFileMode);
    UniqueFd csvFile = created ? std::move(created.value()) : UniqueFd();
    CsvWriter csv(csvFile.get());
    (void)csv.writeRecord(cols);

    const std::chrono::nanoseconds fetchStart = clock.monotonicNow();
    std::vector<std::string> values(cols.size());
    int64_t count = 0;
    while (cursor.advance()) {
        readRow(cursor.row(), values);
        (void)csv.writeRecord(values);
        ++count;
        if (count % kProgressInterval == 0) {
            const double seconds = elapsedSeconds(clock.monotonicNow() - fetchStart);
            const double speed = static_cast<double>(count) / seconds;
            console.write(formatText(texts::kProgress, static_cast<long long>(count),
                                     speedText(speed).c_str()));
        }
    }
    (void)csv.flush();
    console.write(formatText(texts::kSummary, static_cast<long long>(count),
                             durationText(clock.monotonicNow() - fetchStart).c_str()));
    (void)csvFile.close();

    if (task.NeedZip) {
        const std::string zipPath = csvPath + ".zip";
        if (makeZip(csvPath, zipPath)) {
            console.write(texts::kZipped);
            (void)removeFile(csvPath);
        }
    }
}

}  // namespace

void runExport(Task task, DatabaseDriver& driver, Clock& clock, Console& console) {
    const LocalDateTime start = clock.localNow();
    console.write(formatText(texts::kTaskStart, hoursMinutesSeconds(start).c_str(),
                             task.Name.c_str()));

    auto sqlBytes = readWholeFile(task.SQLFile, kMaxSqlFileBytes);
    if (!sqlBytes) {
        console.write(formatText(texts::kSqlFileError, sqlBytes.error().text.c_str()));
        return;
    }

    auto opened = driver.open("oracle", task.DSN);
    if (!opened || !opened.value()) {
        const std::string reason = opened ? "no database handle" : opened.error().text;
        console.write(formatText(texts::kOpenError, reason.c_str()));
        return;
    }
    std::unique_ptr<DatabaseHandle> handle = std::move(opened.value());
    ScopeExit closeHandle([&handle] { (void)handle->close(); });

    QueryDeadline deadline(kQueryDeadline);
    ScopeExit releaseDeadline([&deadline] { deadline.cancel(); });

    auto queried = handle->query(sqlBytes.value(), deadline);
    if (!queried || !queried.value()) {
        const std::string reason = queried ? "no result cursor" : queried.error().text;
        console.write(formatText(texts::kQueryError, reason.c_str()));
        return;
    }
    std::unique_ptr<ResultCursor> cursor = std::move(queried.value());
    ScopeExit closeCursor([&cursor] { (void)cursor->close(); });

    writeResult(task, start, *cursor, clock, console);
}

}  // namespace dw
