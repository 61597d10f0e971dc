// A streaming zip archive writer for one Deflate entry, and the archive layout.
//
// The entry's CRC-32 and sizes follow its data in a data descriptor, so nothing
// of the content is held. Zip64 records are added when a size or the central
// directory offset reaches the 32-bit limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "export/buffered_file_writer.h"
#include "export/deflate_stream.h"

namespace dw::zip {

inline constexpr uint64_t kZip64Limit = 0xFFFFFFFF;

// From which size an entry, and from which offset the central directory, need
// Zip64 records. Tests lower them to check the Zip64 layout on small archives.
struct Limits {
    uint64_t entrySize = kZip64Limit;
    uint64_t directoryOffset = kZip64Limit;
};

// General purpose flag bit 11: set when `name` is valid UTF-8 and holds a character
// below U+0020, above U+007D or a backslash; clear otherwise.
bool nameNeedsUtf8Flag(std::string_view name);

class ArchiveWriter {
public:
    // Writes to `fd` (not owned) through a 4096-byte buffer; the entry is
    // compressed by `workers` worker threads (none: in one pass on the calling
    // thread, see DeflateStream).
    explicit ArchiveWriter(int fd, Limits limits = {},
                           size_t workers = DeflateStream::defaultWorkers());
    ~ArchiveWriter();

    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Starts the archive's single entry: writes its local header and starts Deflate
    // at level 5.
    Status beginEntry(std::string_view name);

    // Compresses `data` into the entry.
    Status writeEntryData(std::string_view data);

    // Ends the entry's compressed data, writes the data descriptor, the central
    // directory and the end records, and writes out the buffer. An archive without
    // an entry gets the end record alone.
    Status finish();

private:
    Status writeCentralDirectoryAndEnd();
    bool isZip64Entry() const {
        return compressedSize_ >= limits_.entrySize || uncompressedSize_ >= limits_.entrySize;
    }

    BufferedFileWriter out_;
    Limits limits_;
    size_t workers_;
    std::unique_ptr<DeflateStream> deflate_;  // writes into out_, so it goes first
    std::string name_;
    uint16_t flags_ = 0;
    bool hasEntry_ = false;
    bool finished_ = false;
    uint64_t localHeaderOffset_ = 0;
    uint32_t crc_ = 0;
    uint64_t compressedSize_ = 0;
    uint64_t uncompressedSize_ = 0;
};

}  // namespace dw::zip
