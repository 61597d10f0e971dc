// CSV records from arbitrary fields, then the zip archive of that CSV under an
// entry name made from an arbitrary task name, both written to memory files.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_format.h"
#include "export/csv_writer.h"
#include "export/file_system.h"
#include "export/zip_archive.h"

namespace {

// A memory file, closed on every way out.
struct MemoryFile {
    MemoryFile() : fd(::memfd_create("fuzz", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd >= 0) ::close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string taskName = in.ConsumeRandomLengthString(300);
    const std::string outDir = in.ConsumeRandomLengthString(40);

    MemoryFile csvFile;
    if (csvFile.fd < 0) return 0;
    std::string content;
    {
        dw::CsvWriter csv(csvFile.fd);
        const size_t columns = in.ConsumeIntegralInRange<size_t>(0, 8);
        std::vector<std::string> record(columns);
        while (in.remaining_bytes() > 0) {
            for (std::string& field : record) {
                field = in.ConsumeRandomLengthString(64);
                (void)dw::needsQuotes(field);
            }
            if (!csv.writeRecord(record)) break;
            if (columns == 0) break;
        }
        (void)csv.flush();
    }

    const std::string csvName = dw::formatText("%s_%s.csv", taskName.c_str(), "20240315_050709");
    (void)dw::joinPath(outDir, csvName);
    (void)dw::zip::nameNeedsUtf8Flag(csvName);
    MemoryFile zipFile;
    if (zipFile.fd < 0) return 0;
    dw::zip::ArchiveWriter archive(zipFile.fd, dw::zip::Limits{64, 128});  // Zip64 records early
    if (!archive.beginEntry(csvName)) return 0;
    char buffer[4096];
    ::lseek(csvFile.fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(csvFile.fd, buffer, sizeof buffer)) > 0;) {
        if (!archive.writeEntryData(std::string_view(buffer, static_cast<size_t>(n)))) return 0;
    }
    (void)archive.finish();
    return 0;
}
