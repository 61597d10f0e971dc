#include "export/csv_writer.h"

#include "common/whitespace.h"

namespace dw {

bool needsQuotes(std::string_view field) {
    if (field.empty()) return false;
    if (field == "\\.") return true;
    // One pass over the bytes (find_first_of would search the set once per byte).
    for (char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    }
    return leadingWhitespaceLength(field) > 0;
}

Status CsvWriter::writeRecord(std::span<const std::string> fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            if (Status s = out_.write(","); !s) return s;
        }
        Status s = needsQuotes(fields[i]) ? writeQuoted(fields[i]) : out_.write(fields[i]);
        if (!s) return s;
    }
    return out_.write("\n");
}

Status CsvWriter::writeQuoted(std::string_view field) {
    if (Status s = out_.write("\""); !s) return s;
    // Every double quote is doubled; CR and LF stay exactly as they are.
    for (size_t quote = field.find('"'); quote != std::string_view::npos;
         quote = field.find('"')) {
        if (Status s = out_.write(field.substr(0, quote + 1)); !s) return s;
        if (Status s = out_.write("\""); !s) return s;
        field.remove_prefix(quote + 1);
    }
    if (Status s = out_.write(field); !s) return s;
    return out_.write("\"");
}

}  // namespace dw
