// CSV records: fields joined by ",", each record ended by a line feed, quoting
// only where needsQuotes says so, written through a 4096-byte buffer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/column_value.h"
#include "common/result.h"
#include "export/buffered_file_writer.h"

namespace dw {

// True when `field` must be written between double quotes: "\." alone, or a
// comma, double quote, CR or LF anywhere, or a leading white-space character.
bool needsQuotes(std::string_view field);

// The values of one row that had no text.
struct CellFailures {
    size_t count = 0;
    size_t firstColumn = 0;  // 0 is the first column
    std::string firstReason;
};

class CsvWriter {
public:
    // `fd` is not owned; a negative `fd` makes every write fail quietly.
    explicit CsvWriter(int fd) : out_(fd) {}

    // `follower` (not owned, may be null) sees every byte once the file has taken it.
    void follow(WriteFollower* follower) { out_.follow(follower); }

    // Appends one record. Returns the writer's error state once a write has failed.
    Status writeRecord(std::span<const std::string> fields);

    // Appends one record of `columns` fields, the texts of `row` as cellText gives
    // them, made straight in the output buffer. A value without text gives an
    // empty field and is counted in `failures`; a value missing at the end of a
    // short row gives an empty field too; values beyond `columns` are not written.
    Status writeRow(std::span<const ColumnValue> row, size_t columns, CellFailures& failures);

    // Writes the buffered bytes to the file.
    Status flush() { return out_.flush(); }

    // Bytes accepted so far (the end of the last record), and bytes the file has taken.
    uint64_t position() const { return out_.position(); }
    uint64_t written() const { return out_.written(); }

private:
    // Each false once a write has failed; out_.state() tells why.
    bool writeField(std::string_view field) {
        return needsQuotes(field) ? writeQuoted(field) : out_.append(field);
    }
    bool writeValue(const ColumnValue& value, size_t column, CellFailures& failures);
    bool writeQuoted(std::string_view field);
    Status outcome(bool written) const { return written ? Status::success() : out_.state(); }

    BufferedFileWriter out_;
};

}  // namespace dw
