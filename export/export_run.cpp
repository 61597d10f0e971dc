#include "export/export_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/console_texts.h"
#include "common/platform/files.h"
#include "export/archive_stream.h"
#include "common/text_format.h"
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

// A file is written under its name plus this suffix and renamed when it is whole,
// so a final name never shows an incomplete file, even after a crash.
constexpr const char* kWritingSuffix = ".tmp";
// A CSV file of a run that did not finish is left under its name plus this suffix.
constexpr const char* kPartialSuffix = ".partial";
constexpr const char* kCsvSuffix = ".csv";
constexpr const char* kZipSuffix = ".csv.zip";

// The names of one run's files: `stem` (the output folder joined with the
// task name and the start time) with "_<n>" from 2 on, then ".csv" and the
// suffixes above. A name is never replaced: when it is taken, the next number
// is used. A number is passed by while a file of another run has it, so the
// files of one run share their number.
bool numberTaken(const std::string& stem, int number) {
    const std::string partial = std::string(kCsvSuffix) + kPartialSuffix;
    for (const char* suffix : {kCsvSuffix, kZipSuffix, partial.c_str()}) {
        if (platform::pathExists(numberedName(stem, number, suffix))) return true;
    }
    return false;
}

// The folder that holds the files named after `stem`.
std::string folderOf(const std::string& stem) {
    const size_t slash = stem.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : stem.substr(0, slash);
}

// The values of the run that had no text: how many, and where the first one was.
struct ConversionFailures {
    int64_t count = 0;
    int64_t firstRow = 0;      // 1 is the first row after the header
    size_t firstColumn = 0;    // 1 is the first column
    std::string firstReason;
};

// The records the file holds whole: the end offset of each record is kept
// until the file has taken it, so after a failed write the file can be cut
// back to its last whole record.
class WholeRecords {
public:
    void ended(uint64_t end) { pending_.push_back(end); }

    void fileHas(uint64_t written) {
        while (!pending_.empty() && pending_.front() <= written) {
            boundary_ = pending_.front();
            pending_.pop_front();
            ++records_;
        }
    }

    // Rows in the file, the header record not counted.
    int64_t rows() const { return records_ > 0 ? records_ - 1 : 0; }
    uint64_t boundary() const { return boundary_; }

private:
    std::deque<uint64_t> pending_;
    uint64_t boundary_ = 0;
    int64_t records_ = 0;
};

// Where the batch of the rows being written began, so that its rows can be
// taken back out of the file when the cursor withdraws them.
struct BatchStart {
    uint64_t position = 0;  // the file offset of its first record
    int64_t rows = 0;       // the rows before it
    ConversionFailures conversions;  // those of the rows before it
};

void appendCause(std::string& causes, const std::string& cause) {
    if (!causes.empty()) causes += texts::kCauseSeparator;
    causes += cause;
}

// Gives the finished CSV file `csvPath` (named after `stem` with `number`) its
// archive beside it and removes the CSV file. The archive made alongside the
// rows is used when it is whole and its entry has the CSV file's name;
// otherwise the archive is made from the file. A failed archive is removed and
// the CSV file stays. The path of the file that holds the rows at the end,
// empty when the output folder went away with the CSV file.
std::string compress(const std::string& csvPath, const std::string& stem, int number,
                     std::unique_ptr<ArchiveStream> alongside, Console& console) {
    Result<std::string> zipped = Error::generic("zip: no archive made alongside the rows");
    if (alongside && alongside->entryName() == baseName(csvPath)) {
        if (Status finished = alongside->finish(); finished) {
            zipped = alongside->nameNumbered(stem, kZipSuffix, number);
        } else {
            zipped = finished.takeError();
        }
    }
    if (!zipped) {
        alongside.reset();  // its disk room is given back first
        const std::string writingSuffix = std::string(kZipSuffix) + kWritingSuffix;
        auto created = createNumbered(stem, writingSuffix, number, kCsvFileMode);
        if (!created) {
            zipped = created.takeError();
        } else {
            const std::string writingPath = created->path;
            Status made = makeZipInto(csvPath, std::move(created->file), writingPath);
            zipped = made ? renameNumbered(writingPath, stem, kZipSuffix, number)
                          : Result<std::string>(made.takeError());
            if (!zipped) (void)removeFile(writingPath);
        }
    }
    if (!zipped) {
        if (platform::pathExists(csvPath)) {
            console.write(formatText(texts::kZipError, zipped.error().text.c_str()));
        } else {
            console.write(formatText(texts::kZipFolderGone, folderOf(stem).c_str()));
            return std::string();
        }
        return csvPath;
    }
    console.write(texts::kZipped);
    (void)removeFile(csvPath);
    return zipped.value();
}

// From the creation of the output directory to the compressed copy.
void writeResult(const Task& task, const LocalDateTime& start, ResultCursor& cursor,
                 Clock& clock, Console& console) {
    auto names = cursor.columnNames();
    std::vector<std::string> cols = names ? std::move(names.value()) : std::vector<std::string>{};

    (void)createDirectories(task.OutDir, kDirectoryMode);
    const std::string csvName = formatText("%s_%s.csv", task.Name.c_str(),
                                           compactDateTime(start).c_str());
    const std::string plainPath = joinPath(task.OutDir, csvName);
    const std::string stem = plainPath.substr(0, plainPath.size() - std::strlen(kCsvSuffix));

    // Without a file there is nothing to fetch the rows for. The file is
    // created, never opened: one of another run (a second program, a task of
    // the same name in the same second) is left alone.
    const std::string writingSuffix = std::string(kCsvSuffix) + kWritingSuffix;
    auto created = createNumbered(stem, writingSuffix, 1, kCsvFileMode,
                                  [&stem](int number) { return numberTaken(stem, number); });
    if (!created) {
        console.write(formatText(texts::kCsvCreateError, created.error().text.c_str()));
        return;
    }
    UniqueFd csvFile = std::move(created->file);
    const int number = created->number;
    const std::string writingPath = created->path;
    // The archive is made while the rows are written, where the file system allows.
    std::unique_ptr<ArchiveStream> archive;
    if (task.NeedZip) {
        if (auto started = ArchiveStream::start(numberedName(stem, number, kCsvSuffix))) {
            archive = std::move(started.value());
        }
    }
    CsvWriter csv(csvFile.get());
    csv.follow(archive.get());
    WholeRecords whole;
    Status written = csv.writeRecord(cols);
    if (written) whole.ended(csv.position());

    const std::chrono::nanoseconds fetchStart = clock.monotonicNow();
    ConversionFailures conversions;
    CellFailures rowFailures;
    int64_t count = 0;
    BatchStart batch;
    bool progressShown = false;
    // A failed write ends the fetch at once: nothing more can reach the file.
    while (written && cursor.advance()) {
        if (cursor.rowBeginsBatch()) batch = BatchStart{csv.position(), count, conversions};
        csv.beginRow(cols.size(), rowFailures);
        // A row that cannot be decoded ends the rows; its batch is cut back below.
        if (!cursor.deliverRow(csv)) break;
        written = csv.endRow();
        if (rowFailures.count > 0) {
            if (conversions.count == 0) {
                conversions.firstRow = count + 1;
                conversions.firstColumn = rowFailures.firstColumn + 1;
                conversions.firstReason = std::move(rowFailures.firstReason);
            }
            conversions.count += static_cast<int64_t>(rowFailures.count);
            rowFailures = CellFailures{};
        }
        if (!written) break;
        whole.ended(csv.position());
        whole.fileHas(csv.written());
        ++count;
        if (count % kProgressInterval == 0) {
            const double seconds = elapsedSeconds(clock.monotonicNow() - fetchStart);
            const double speed = static_cast<double>(count) / seconds;
            console.write(formatText(texts::kProgress, static_cast<long long>(count),
                                     speedText(speed).c_str()));
            progressShown = true;
        }
    }

    // Every failure is a cause; the file is whole only without any.
    std::string causes;
    bool withdrawn = false;
    if (written) {
        if (Status fetched = cursor.fetchStatus(); !fetched) appendCause(causes, fetched.error().text);
        withdrawn = cursor.batchWithdrawn();
    }
    if (withdrawn) {
        count = batch.rows;
        conversions = std::move(batch.conversions);
    }
    Status stored = csv.flush();
    whole.fileHas(csv.written());
    if (stored && withdrawn) stored = truncateFile(csvFile.get(), writingPath, batch.position);
    if (stored) {
        stored = syncFile(csvFile.get(), writingPath);
    } else {
        // Leave whole records only, so the file holds exactly the rows reported.
        const uint64_t boundary = withdrawn ? std::min(whole.boundary(), batch.position) : whole.boundary();
        (void)truncateFile(csvFile.get(), writingPath, boundary);
    }
    // The output folder removed, moved away or replaced: the file is not where it was made.
    bool folderGone = !isSameFile(csvFile.get(), writingPath);
    Status closed = csvFile.close();
    if (stored && !closed) stored = closed;
    if (!stored) appendCause(causes, stored.error().text);
    const int64_t rowsInFile = stored ? count : std::min(whole.rows(), count);
    if (conversions.count > 0) {
        const size_t column = conversions.firstColumn;
        const std::string& name = column <= cols.size() ? cols[column - 1] : std::string();
        appendCause(causes, formatText(texts::kConversionFailures,
                                       static_cast<long long>(conversions.count),
                                       static_cast<long long>(conversions.firstRow), column,
                                       name.c_str(), conversions.firstReason.c_str()));
    }

    if (causes.empty() && !folderGone) {
        int namedNumber = number;
        auto named = renameNumbered(writingPath, stem, kCsvSuffix, number, &namedNumber);
        if (named) {
            console.write(formatText(texts::kSummary, static_cast<long long>(count),
                                     durationText(clock.monotonicNow() - fetchStart).c_str()));
            std::string kept = named.value();
            if (task.NeedZip) kept = compress(kept, stem, namedNumber, std::move(archive), console);
            if (!kept.empty() && kept != plainPath && kept != plainPath + ".zip") {
                console.write(formatText(texts::kSavedAsOtherName, kept.c_str()));
            }
            return;
        }
        if (platform::pathExists(writingPath)) {
            appendCause(causes, named.error().text);
        } else {
            folderGone = true;
        }
    }

    // The file keeps the rows it has under the partial name, or where it is.
    std::string keptAs;
    if (!folderGone) {
        const std::string partialSuffix = std::string(kCsvSuffix) + kPartialSuffix;
        if (auto renamed = renameNumbered(writingPath, stem, partialSuffix, number)) {
            keptAs = renamed.value();
        } else if (platform::pathExists(writingPath)) {
            keptAs = writingPath;
        } else {
            folderGone = true;
        }
    }
    if (folderGone) appendCause(causes, formatText(texts::kOutputFolderGone, folderOf(stem).c_str()));
    if (progressShown) console.write(texts::kProgressLineEnd);
    console.write(formatText(texts::kRunIncomplete, static_cast<long long>(rowsInFile),
                             causes.c_str()));
    if (!keptAs.empty()) console.write(formatText(texts::kPartialKept, keptAs.c_str()));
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
        const std::string reason = opened ? texts::kNoDatabaseHandle : opened.error().text;
        console.write(formatText(texts::kOpenError, reason.c_str()));
        return;
    }
    std::unique_ptr<DatabaseHandle> handle = std::move(opened.value());
    ScopeExit closeHandle([&handle] { (void)handle->close(); });

    QueryDeadline deadline(kQueryDeadline);
    ScopeExit releaseDeadline([&deadline] { deadline.cancel(); });

    auto queried = handle->query(sqlBytes.value(), deadline, console);
    if (!queried || !queried.value()) {
        const std::string reason = queried ? texts::kNoResultCursor : queried.error().text;
        console.write(formatText(texts::kQueryError, reason.c_str()));
        return;
    }
    std::unique_ptr<ResultCursor> cursor = std::move(queried.value());
    ScopeExit closeCursor([&cursor] { (void)cursor->close(); });

    writeResult(task, start, *cursor, clock, console);
}

}  // namespace dw
