// CSV records: fields joined by ",", each record ended by a line feed, quoting
// only where needsQuotes says so, written through a 4096-byte buffer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "export/buffered_file_writer.h"

namespace dw {

// True when `field` must be written between double quotes: "\." alone, or a
// comma, double quote, CR or LF anywhere, or a leading white-space character.
bool needsQuotes(std::string_view field);

class CsvWriter {
public:
    // `fd` is not owned; a negative `fd` makes every write fail quietly.
    explicit CsvWriter(int fd) : out_(fd) {}

    // Appends one record. Returns the writer's error state once a write has failed.
    Status writeRecord(std::span<const std::string> fields);

    // Writes the buffered bytes to the file.
    Status flush() { return out_.flush(); }

    // Bytes accepted so far (the end of the last record), and bytes the file has taken.
    uint64_t position() const { return out_.position(); }
    uint64_t written() const { return out_.written(); }

private:
    Status writeQuoted(std::string_view field);

    BufferedFileWriter out_;
};

}  // namespace dw
