// CSV records: fields joined by ",", each record ended by a line feed, quoting
// only where needsQuotes says so, written through a 4096-byte buffer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/column_value.h"
#include "common/result.h"
#include "common/value_sink.h"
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

// A row's values are written as a cursor hands them over: beginRow, then the
// values as a ValueSink, then endRow.
class CsvWriter final : public ValueSink {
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

    // Begins a record of `columns` fields, filled by the values handed over
    // next as writeRow fills them from a row of values.
    void beginRow(size_t columns, CellFailures& failures) {
        columns_ = columns;
        field_ = 0;
        failures_ = &failures;
        rowWritten_ = true;
    }
    void null() override { (void)openField(); }
    void text(std::string_view utf8) override {
        if (openField()) rowWritten_ = writeField(utf8);
    }
    void bytes(std::string_view bytes) override { text(bytes); }
    // A number's text never needs quotes.
    void number(std::string_view text) override {
        if (openField()) rowWritten_ = out_.append(text);
    }
    void timestamp(const TimestampValue& value) override;
    void value(const ColumnValue& value) override;
    // Ends the record; fields no value reached stay empty. Returns the
    // writer's error state once a write has failed.
    Status endRow();

    // Writes the buffered bytes to the file.
    Status flush() { return out_.flush(); }

    // Bytes accepted so far (the end of the last record), and bytes the file has taken.
    uint64_t position() const { return out_.position(); }
    uint64_t written() const { return out_.written(); }

private:
    // Opens the next field of the record begun, after its separator. False
    // when the record has all its fields (the value is not written) or a
    // write has failed.
    bool openField() {
        if (!rowWritten_ || field_ >= columns_) return false;
        rowWritten_ = field_++ == 0 || out_.appendByte(',');
        return rowWritten_;
    }

    // Each false once a write has failed; out_.state() tells why.
    bool writeField(std::string_view field);
    bool writeValue(const ColumnValue& value, size_t column, CellFailures& failures);
    bool writeQuoted(std::string_view field);
    Status outcome(bool written) const { return written ? Status::success() : out_.state(); }

    BufferedFileWriter out_;
    // The record being written value by value.
    size_t columns_ = 0;
    size_t field_ = 0;
    CellFailures* failures_ = nullptr;
    bool rowWritten_ = true;
};

}  // namespace dw
