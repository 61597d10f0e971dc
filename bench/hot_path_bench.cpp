// Micro-benchmarks of the per-row export path: value decoding (NUMBER, dates,
// a whole row), value texts and CSV records. Each is paired, where one exists,
// with a plain reference doing comparable work with the standard library, so
// the results read as ratios (e.g. NUMBER text against std::to_chars of a
// double). Run: build/dumpwell_bench [--benchmark_filter=Number]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/column_value.h"
#include "database/oracle/batch_decoder.h"
#include "database/ttc/messages/statement_reply.h"
#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"
#include "database/types/column_description.h"
#include "database/types/datetime.h"
#include "database/types/number.h"
#include "export/cell_text.h"
#include "export/csv_writer.h"
#include "test-server/reply_writer.h"

namespace {

using namespace dw;

// A mix of the values an export meets: ids, money, fractions, negatives.
const std::vector<std::string> kNumberTexts = {"1",          "42",         "1234567",  "12.5",
                                               "999.99",     "-42",        "0.01",     "123456789.05",
                                               "-0.000123",  "3.14159265358979", "100000", "987654321012"};

std::vector<std::string> numberWires() {
    std::vector<std::string> wires;
    for (const auto& text : kNumberTexts) wires.push_back(encodeNumber(text).value());
    return wires;
}

std::vector<double> numberDoubles() {
    std::vector<double> values;
    for (const auto& text : kNumberTexts) values.push_back(std::stod(text));
    return values;
}

TimestampValue sampleTimestamp() {
    TimestampValue t;
    t.year = 2024;
    t.month = 3;
    t.day = 15;
    t.hour = 5;
    t.minute = 7;
    t.second = 9;
    t.nanosecond = 123456000;
    t.offsetSeconds = 8 * 3600;
    return t;
}

void BM_DecodeNumber(benchmark::State& state) {
    const auto wires = numberWires();
    for (auto _ : state) {
        for (const auto& wire : wires) {
            auto text = decodeNumber(wire);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(wires.size()));
}
BENCHMARK(BM_DecodeNumber);

// Reference: the shortest text of the same values held as doubles, into a string.
void BM_ReferenceDoubleToChars(benchmark::State& state) {
    const auto values = numberDoubles();
    for (auto _ : state) {
        for (double value : values) {
            char buffer[32];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
            std::string text(buffer, end);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_ReferenceDoubleToChars);

void BM_DecodeDate(benchmark::State& state) {
    const std::string wire = encodeDate(sampleTimestamp()).value();
    const TimeZone zone = TimeZone::fixedOffset(8 * 3600);
    for (auto _ : state) {
        auto value = decodeDate(wire, zone);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DecodeDate);

void BM_DecodeTimestampTz(benchmark::State& state) {
    const std::string wire = encodeTimestampTz(sampleTimestamp()).value();
    for (auto _ : state) {
        auto value = decodeTimestampTz(wire);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DecodeTimestampTz);

void BM_TimestampText(benchmark::State& state) {
    const TimestampValue t = sampleTimestamp();
    std::string out;
    for (auto _ : state) {
        out.clear();
        appendTimestampText(t, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TimestampText);

// Reference: the same text through snprintf.
void BM_ReferenceTimestampSnprintf(benchmark::State& state) {
    const TimestampValue t = sampleTimestamp();
    std::string out;
    for (auto _ : state) {
        char buffer[64];
        const int offsetMinutes = t.offsetSeconds / 60;
        const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02u:%02u:%02u.%06u%c%02d:%02d",
                                    int(t.year), unsigned(t.month), unsigned(t.day), unsigned(t.hour),
                                    unsigned(t.minute), unsigned(t.second), unsigned(t.nanosecond / 1000),
                                    offsetMinutes < 0 ? '-' : '+', std::abs(offsetMinutes) / 60,
                                    std::abs(offsetMinutes) % 60);
        out.assign(buffer, size_t(n > 0 ? n : 0));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReferenceTimestampSnprintf);

// The values of one exported row of the export benchmark's table.
std::vector<ColumnValue> sampleRow() {
    return {TextValue{"1234567"}, TextValue{"999.99"}, TextValue{"customer-1234567"},
            TimestampValue{2024, 1, 15, 10, 30, 0, 0, 0}, sampleTimestamp()};
}

void BM_AppendCellTextRow(benchmark::State& state) {
    const auto row = sampleRow();
    std::vector<std::string> texts(row.size());
    for (auto _ : state) {
        for (size_t i = 0; i < row.size(); ++i) {
            texts[i].clear();
            benchmark::DoNotOptimize(appendCellText(row[i], texts[i]));
        }
        benchmark::DoNotOptimize(texts.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AppendCellTextRow);

// The allocating form, one new string per value.
void BM_CellTextRow(benchmark::State& state) {
    const auto row = sampleRow();
    for (auto _ : state) {
        for (const auto& value : row) {
            auto text = cellText(value);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CellTextRow);

// A file descriptor on /dev/null, closed at the end of the benchmark.
class DevNull {
public:
    DevNull() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~DevNull() {
        if (fd_ >= 0) ::close(fd_);
    }
    DevNull(const DevNull&) = delete;
    DevNull& operator=(const DevNull&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

const std::vector<std::string> kRecordFields = {"1234567", "999.99", "customer-1234567",
                                                "2024-01-15T10:30:00Z",
                                                "2024-03-15T05:07:09.123456+08:00"};

void BM_CsvWriteRecord(benchmark::State& state) {
    DevNull devNull;
    CsvWriter writer(devNull.fd());
    for (auto _ : state) {
        benchmark::DoNotOptimize(writer.writeRecord(kRecordFields));
    }
    (void)writer.flush();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CsvWriteRecord);

// The same row as values, their texts made straight in the writer's buffer.
void BM_CsvWriteRow(benchmark::State& state) {
    const auto row = sampleRow();
    DevNull devNull;
    CsvWriter writer(devNull.fd());
    CellFailures failures;
    for (auto _ : state) {
        benchmark::DoNotOptimize(writer.writeRow(row, row.size(), failures));
    }
    (void)writer.flush();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CsvWriteRow);

// The export's former path for the same row: texts into one buffer per column,
// then the buffers written as a record.
void BM_CellTextsThenWriteRecord(benchmark::State& state) {
    const auto row = sampleRow();
    DevNull devNull;
    CsvWriter writer(devNull.fd());
    std::vector<std::string> texts(row.size());
    for (auto _ : state) {
        for (size_t i = 0; i < row.size(); ++i) {
            texts[i].clear();
            (void)appendCellText(row[i], texts[i]);
        }
        benchmark::DoNotOptimize(writer.writeRecord(texts));
    }
    (void)writer.flush();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CellTextsThenWriteRecord);

// Reference: the same fields through stdio's buffered stream, without any quoting check.
void BM_ReferenceStdioRecord(benchmark::State& state) {
    std::FILE* file = std::fopen("/dev/null", "we");
    if (file == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < kRecordFields.size(); ++i) {
            if (i > 0) std::fputc(',', file);
            std::fwrite(kRecordFields[i].data(), 1, kRecordFields[i].size(), file);
        }
        std::fputc('\n', file);
    }
    std::fclose(file);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReferenceStdioRecord);

// The value bytes of one row of the export benchmark's table, as the server sends them.
std::vector<std::string> sampleRowBytes() {
    return {encodeNumber("1234567").value(), encodeNumber("999.99").value(), std::string("customer-1234567"),
            encodeDate(TimestampValue{2024, 1, 15, 10, 30, 0, 0, 0}).value(),
            encodeTimestampTz(sampleTimestamp()).value()};
}

// A query's reply as the export table's rows arrive: the description once,
// then `rows` rows of the sample row, read by the client's reply loop into
// the cells the cursor decodes.
class SampleReply {
public:
    explicit SampleReply(uint32_t rows) : rows_(rows) {
        const testserver::ReplyFormat format{.fieldVersion = wire::kFieldVersion19_1};
        auto column = [](const char* name, testserver::ColumnType t, uint32_t size = 0) {
            testserver::Column c;
            c.name = name;
            c.type = &testserver::typeInfo(t);
            c.size = size;
            return c;
        };
        wire::WriteBuffer describe;
        testserver::writeDescribe(describe, format,
                                  {column("ID", testserver::ColumnType::Number),
                                   column("AMOUNT", testserver::ColumnType::Number),
                                   column("NAME", testserver::ColumnType::Varchar2, 40),
                                   column("CREATED", testserver::ColumnType::Date),
                                   column("UPDATED", testserver::ColumnType::TimestampTz)});
        wire::WriteBuffer data;
        testserver::writeRowHeader(data, rows);
        const std::vector<std::string> sample = sampleRowBytes();
        for (uint32_t r = 0; r < rows; ++r) {
            data.writeU8(wire::kMsgRowData);
            for (const std::string& value : sample) data.writeBytesWithLength(value);
        }
        rowBytes_ = data.take();
        caps_.fieldVersion = wire::kFieldVersion19_1;
        wire::ReadBuffer in(describe.data());
        (void)reply.handle(in.readU8(), in, outcome_);
    }

    // Reads the rows into `reply` (after the rows before are let go).
    bool read() {
        reply.startCall(rows_);
        wire::ReadBuffer in(rowBytes_);
        while (!in.atPacketEnd() && !in.failed()) (void)reply.handle(in.readU8(), in, outcome_);
        return !in.failed() && reply.rowCount() == rows_;
    }

    size_t width() const { return reply.columns().size(); }

private:
    ttc::Capabilities caps_{false};
    ttc::CallOutcome outcome_;
    uint32_t rows_;
    std::string rowBytes_;

public:
    ttc::StatementReply reply{caps_};
};

// The rows of the export table read no LOB.
const LobReader kNoLobs = [](const std::string&) -> Result<std::string> { return Error::protocol("no LOBs"); };

// One row read in place, to be decoded by the cursor's decoder again and again.
class DecodedSampleRow {
public:
    explicit DecodedSampleRow(benchmark::State& state) : state_(state), values(sample_.width()) {
        ready_ = sample_.read();
        if (!ready_) state.SkipWithError("the sample reply could not be read");
        decoder_.findValueSources(sample_.reply);
    }
    bool ready() const { return ready_; }
    // Decodes the row into `values`; false (the benchmark is skipped) when it cannot.
    bool decode() {
        if (decoder_.decodeRow(sample_.reply, 0, true, kNoLobs, values)) return true;
        state_.SkipWithError("row decoding failed");
        return false;
    }

private:
    benchmark::State& state_;
    SampleReply sample_{1};
    BatchDecoder decoder_{DecodeContext{}};
    bool ready_ = false;

public:
    std::vector<ColumnValue> values;
};

void BM_RowDecode(benchmark::State& state) {
    DecodedSampleRow row(state);
    if (!row.ready()) return;
    for (auto _ : state) {
        if (!row.decode()) break;
        benchmark::DoNotOptimize(row.values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RowDecode);

// A whole row: bytes read in place to values to texts to a CSV record on /dev/null.
void BM_RowToCsv(benchmark::State& state) {
    DecodedSampleRow row(state);
    if (!row.ready()) return;
    DevNull devNull;
    CsvWriter writer(devNull.fd());
    std::vector<std::string> texts(row.values.size());
    for (auto _ : state) {
        if (!row.decode()) break;
        for (size_t i = 0; i < row.values.size(); ++i) {
            texts[i].clear();
            (void)appendCellText(row.values[i], texts[i]);
        }
        benchmark::DoNotOptimize(writer.writeRecord(texts));
    }
    (void)writer.flush();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RowToCsv);

// The same with the texts made straight in the writer's buffer, as the export
// run writes the rows of the query's own batch (decoded whole).
void BM_RowToCsvStraight(benchmark::State& state) {
    DecodedSampleRow row(state);
    if (!row.ready()) return;
    DevNull devNull;
    CsvWriter writer(devNull.fd());
    CellFailures failures;
    for (auto _ : state) {
        if (!row.decode()) break;
        benchmark::DoNotOptimize(writer.writeRow(row.values, row.values.size(), failures));
    }
    (void)writer.flush();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RowToCsvStraight);

// A fetch reply of 10000 rows of the export table (about what one later
// fetch brings), as the server sends it: parsed into cells, then each row
// decoded straight into a CSV record (values that are not handed over from
// the reply's bytes in one row of reused slots), the way the cursor and the
// export run take a later batch. Per row.
void BM_ReplyToCsv(benchmark::State& state) {
    constexpr uint32_t kRows = 10000;
    SampleReply sample(kRows);
    BatchDecoder decoder(DecodeContext{});
    DevNull devNull;
    CsvWriter writer(devNull.fd());
    CellFailures failures;
    std::vector<ColumnValue> values(sample.width());
    for (auto _ : state) {
        if (!sample.read()) {
            state.SkipWithError("the sample reply could not be read");
            return;
        }
        decoder.findValueSources(sample.reply);
        for (size_t r = 0; r < kRows; ++r) {
            writer.beginRow(values.size(), failures);
            if (!decoder.deliverRow(sample.reply, r, true, values, writer)) {
                state.SkipWithError("row decoding failed");
                return;
            }
            benchmark::DoNotOptimize(writer.endRow());
        }
        sample.reply.releaseRows(true);
    }
    (void)writer.flush();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ReplyToCsv);

}  // namespace

BENCHMARK_MAIN();
