/*
 * Checks the CSV encoding byte for byte, through real files in a temporary directory. The quoting
 * rule is tested on its own first, then the writer is held to it for records of strings, for rows
 * of typed values and for values handed over one at a time. Many inputs are sized or repeated so
 * that fields fall across the writer's 4096-byte buffer, where a field is handled in parts. The
 * writer works on a descriptor it is given and holds bytes back, so each test flushes before it
 * reads the finished file. The remaining tests cover write errors, which stick, and values without
 * text, which are counted while the row goes on.
 */
#include "export/csv_writer.h"

#include <climits>
#include <cstring>
#include <cstdint>
#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <gtest/gtest.h>
#include <unistd.h>

#include "export/cell_text.h"
#include "export/file_system.h"
#include "tests/support/temp_dir.h"

namespace dw {
namespace {

using testing::readFile;
using testing::TempDir;

// Writes `records` through a CsvWriter into a new file and returns the file's bytes.
std::string csvBytes(const std::vector<std::vector<std::string>>& records) {
    // The writer keeps bytes in its buffer, so the flush has to come before the file is read, and
    // the directory has to outlive the read. The checks are EXPECT and not ASSERT because a
    // function that returns a value cannot use the latter.
    TempDir dir;
    auto file = createOrTruncate(dir / "out.csv", 0666);
    EXPECT_TRUE(file.ok());
    CsvWriter writer(file->get());
    for (const auto& record : records) EXPECT_TRUE(writer.writeRecord(record).ok());
    EXPECT_TRUE(writer.flush().ok());
    (void)file->close();
    return readFile(dir / "out.csv");
}

// Quotes are needed in three cases: a comma, quote, carriage return or line feed anywhere; white
// space at the very start, Unicode white space included; and a field that is exactly a backslash
// and a dot. So "\\.x" and "trailing space " stay bare.
TEST(NeedsQuotes, FollowsTheQuotingRule) {
    struct Case {
        std::string field;
        bool quoted;
    };
    const Case cases[] = {
        {"", false},
        {"plain", false},
        {"\\.", true},
        {"\\.x", false},
        {"\\", false},
        {"a,b", true},
        {"say \"hi\"", true},
        {"\"", true},
        {"line\nbreak", true},
        {"cr\r", true},
        {" leading space", true},
        {"\tleading tab", true},
        {"\v", true},
        {"\xE3\x80\x80" "ideographic space", true},  // U+3000
        {"\xC2\x85" "next line", true},              // U+0085
        {"\xC2\xA0" "no-break space", true},         // U+00A0
        {"\xE2\x80\xAF" "narrow no-break", true},    // U+202F
        {"\xE2\x80\x8B" "zero width space", false},  // U+200B is not white space
        {"trailing space ", false},
        {"inner space\tand tab", false},
        {"semi;colon", false},
        {"\x01" "control", false},
        {"\xA0" "lone continuation byte", false},  // invalid UTF-8 is not white space
        {"\xC2", false},
        {"中文", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(needsQuotes(c.field), c.quoted) << "field: " << c.field;
        // The first byte of the file is enough to tell: a field that itself starts with a quote
        // must be quoted, so a bare field can never begin with one. An empty field still leaves
        // the line feed, so front() has a byte to read.
        EXPECT_EQ(csvBytes({{c.field}}).front() == '"', c.quoted) << "written: " << c.field;
    }
}

TEST(NeedsQuotes, FindsEachQuotedByteAtEveryPosition) {
    // Neighbours of the quoted bytes fill the field, so only the one byte
    // decides; long enough for every way the field is scanned (blocks of 16
    // and of 8 bytes, then single bytes).
    const std::string filler = "-#\x0E\x0B+!\xAC\xA2x-#\x0E\x0B+!\xAC\xA2xyz-#\x0E\x0B+!\xAC\xA2x-#\x0E\x0B+!\xAC\xA2xyz";
    // The filler must pass unquoted first, or the loop below would prove nothing. Its bytes lie
    // one off the quoted ones or differ only in the high bit: 0xAC is a comma (0x2C) plus 0x80,
    // and 0xA2 is a quote (0x22) plus 0x80. A scan that compares many bytes at once and lets a
    // carry or the high bit slip would trip on them.
    EXPECT_FALSE(needsQuotes(filler));
    for (char quoted : {',', '"', '\r', '\n'}) {
        for (size_t at = 1; at < filler.size(); ++at) {
            std::string field = filler;
            field[at] = quoted;
            EXPECT_TRUE(needsQuotes(field)) << int(quoted) << " at " << at;
            EXPECT_EQ(csvBytes({{field}}).front(), '"') << int(quoted) << " at " << at;
        }
    }
}

// A short field is read as one block of 16 bytes where that stays within its
// page, the bytes past its end masked off: fields that end at every place
// before a page's end, among bytes that would need quotes, are judged alike.
TEST(NeedsQuotes, FieldsNearThePageEndAreJudgedAlike) {
    constexpr size_t kPage = 4096;
    std::vector<char> memory(3 * kPage);
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory.data());
    // Rounds the start up to a page boundary and goes one page further. With a start of 5000 the
    // boundary is 8192 and pageEnd is 12288, which is 7288 bytes into the memory. The offset is at
    // most 4095 + 4096 = 8191, so the three pages always leave room on both sides.
    char* const pageEnd = memory.data() + ((start + kPage - 1) / kPage * kPage - start) + kPage;
    const struct {
        std::string field;
        bool quoted;
    } cases[] = {{"x", false},       {"plain", false}, {"a,b", true},   {"\\.", true},
                 {" x", true},       {"q\"", true},    {"0123456789abcde", false}, {"0123456789abcd\n", true}};
    TempDir dir;
    for (const auto& c : cases) {
        // The gap is the number of bytes between the field's end and the page's end. Going from 0
        // to 20 covers fields for which a 16-byte read would cross into the next page and fields
        // for which it would not.
        for (size_t gap = 0; gap <= 20; ++gap) {
            // Refilled for each gap, so that nothing of the previous field remains and every byte
            // around the field is a comma. If a byte outside the field were taken into account,
            // "plain" would wrongly be judged to need quotes.
            std::fill(memory.begin(), memory.end(), ',');
            char* const at = pageEnd - gap - c.field.size();
            std::memcpy(at, c.field.data(), c.field.size());
            const std::string_view field(at, c.field.size());
            EXPECT_EQ(needsQuotes(field), c.quoted) << c.field << " gap " << gap;
            // Written as it is (a short one copied as a block), then as text.
            auto file = createOrTruncate(dir / "near.csv", 0666);
            ASSERT_TRUE(file.ok());
            CsvWriter writer(file->get());
            CellFailures failures;
            // The same bytes go out twice in one row: number() writes them as they are, with no
            // quoting even for "a,b", and text() applies the rule. That gives a,b,"a,b" for this
            // field.
            writer.beginRow(2, failures);
            writer.number(field);
            writer.text(field);
            ASSERT_TRUE(writer.endRow().ok());
            ASSERT_TRUE(writer.flush().ok());
            std::string quoted = "\"";
            for (char ch : c.field) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            quoted += "\"";
            EXPECT_EQ(readFile(dir / "near.csv"), c.field + "," + (c.quoted ? quoted : c.field) + "\n")
                << c.field << " gap " << gap;
        }
    }
}

// A field of one quote shows the doubling at its shortest: the quote becomes two, and the
// enclosing pair makes four.
TEST(CsvWriter, EncodesRecordsByteForByte) {
    EXPECT_EQ(csvBytes({{"ID", "NAME,FULL", "NOTE"},
                        {"1", "", "\""},
                        {"2", "a\nb", "c\r\nd"},
                        {"3", " x", "y "}}),
              "ID,\"NAME,FULL\",NOTE\n"
              "1,,\"\"\"\"\n"
              "2,\"a\nb\",\"c\r\nd\"\n"
              "3,\" x\",y \n");
}

// Fields, quoted or not, that fall at every place of the buffer, across its end too.
TEST(CsvWriter, FieldsAtEveryPlaceInTheBufferAreQuotedByTheRule) {
    const std::vector<std::string> fields = {"plain", "a,b", "\\.", " x", "0123456789abcdefXYZ", "q\"q", "", "0123456789abcdef"};
    std::vector<std::vector<std::string>> records;
    std::string expected;
    // Record n has 1 + n % 8 fields, so its length varies. Eight records in a row come to 265
    // bytes, an odd number, so each round starts at another place relative to the 4096-byte
    // buffer. The 700 records make 23112 bytes, enough to fill it five times.
    for (size_t n = 0; n < 700; ++n) {
        std::vector<std::string> record(fields.begin(), fields.begin() + 1 + n % fields.size());
        for (size_t i = 0; i < record.size(); ++i) {
            if (i > 0) expected += ',';
            // The expected text relies on needsQuotes, so this test shows that the writer agrees
            // with that function wherever a field lands; whether the rule itself is right is
            // settled by the tests above.
            if (!needsQuotes(record[i])) {
                expected += record[i];
                continue;
            }
            expected += '"';
            for (char c : record[i]) expected += c == '"' ? std::string("\"\"") : std::string(1, c);
            expected += '"';
        }
        expected += '\n';
        records.push_back(std::move(record));
    }
    EXPECT_EQ(csvBytes(records), expected);
}

// A record without fields and a record with one empty field give the same single line feed, so a
// reader cannot tell them apart.
TEST(CsvWriter, EmptyRecordsAndSingleEmptyFieldsAreBareLineFeeds) {
    EXPECT_EQ(csvBytes({{}, {""}, {"", ""}}), "\n\n,\n");
}

TEST(CsvWriter, WritesBytesUnchangedAndQuotesOnlyByTheRule) {
    const std::string binary("a\0b\xFF\xFE", 5);
    const std::string withComma("\x00,\x80", 3);
    EXPECT_EQ(csvBytes({{binary, withComma}}), binary + ",\"" + withComma + "\"\n");
}

TEST(CsvWriter, RecordsLongerThanTheBufferArriveWhole) {
    // Quoted fields with quotes across the 4096-byte buffer boundary.
    std::string field(10000, 'x');
    // Quotes stand at 0, 97, 194 and so on, 104 in all. Doubled and enclosed, the field takes
    // 10106 bytes, more than two buffers, so the writer must carry on inside a quoted field after
    // emptying its buffer.
    for (size_t i = 0; i < field.size(); i += 97) field[i] = '"';
    std::string expected = "\"";
    for (char c : field) expected += c == '"' ? std::string("\"\"") : std::string(1, c);
    expected += "\"";
    std::vector<std::vector<std::string>> records(5, {field, "tail"});
    std::string all;
    for (size_t i = 0; i < records.size(); ++i) all += expected + ",tail\n";
    EXPECT_EQ(csvBytes(records), all);
}

TEST(CsvWriter, NothingReachesTheFileBeforeTheBufferFillsOrAFlush) {
    TempDir dir;
    auto file = createOrTruncate(dir / "out.csv", 0666);
    ASSERT_TRUE(file.ok());
    CsvWriter writer(file->get());
    ASSERT_TRUE(writer.writeRecord(std::vector<std::string>{"a", "b"}).ok());
    EXPECT_EQ(readFile(dir / "out.csv"), "");
    ASSERT_TRUE(writer.writeRecord(std::vector<std::string>{std::string(5000, 'z')}).ok());
    // The first record takes 4 bytes and the second 5001. Once 4096 bytes are gathered they go out
    // as one full buffer, and the other 909 wait for the flush.
    EXPECT_EQ(readFile(dir / "out.csv").size(), 4096u);
    ASSERT_TRUE(writer.flush().ok());
    EXPECT_EQ(readFile(dir / "out.csv").size(), 4u + 5001u);
}

TEST(CsvWriter, KeepsTheFirstWriteFailureAndWritesNothingMore) {
    // On Linux, each write to this device fails with "no space left on device", which gives a real
    // write error without filling a disk. Where the device is absent the test is skipped.
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full.valid()) GTEST_SKIP() << "/dev/full is not available";
    CsvWriter writer(full.get());
    const std::vector<std::string> record{std::string(3000, 'a')};
    EXPECT_TRUE(writer.writeRecord(record).ok());   // still in the buffer
    Status failed = writer.writeRecord(record);      // fills the buffer: the write fails
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().text.find("no space left on device"), std::string::npos)
        << failed.error().text;
    // This record would fit in the buffer, yet it must fail with the first error's text: a caller
    // that misses one failed status still meets it on the next call or on the flush.
    Status again = writer.writeRecord(std::vector<std::string>{"x"});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text, failed.error().text);
    ASSERT_FALSE(writer.flush().ok());
    EXPECT_EQ(writer.flush().error().text, failed.error().text);
}

// The result of writeRecord is ignored, because a record this small may just stay in the buffer.
// It is the flush that has to touch the descriptor and report the failure.
TEST(CsvWriter, WithoutAFileEveryWriteFailsQuietly) {
    CsvWriter writer(-1);
    (void)writer.writeRecord(std::vector<std::string>{"a"});
    EXPECT_FALSE(writer.flush().ok());
}

// Rows written value by value, and the same rows as the texts of cellText
// written as records: both give the same bytes, failures leaving empty fields.
// The rows repeat, so that every kind of value falls at every place of the
// buffer, its end too.
TEST(CsvWriter, RowsOfValuesGiveTheBytesOfTheirTexts) {
    const TimestampValue stamp{2024, 3, 15, 5, 7, 9, 123456789, -(3 * 3600 + 30 * 60)};
    // The rows include a text of 5001 bytes, longer than the buffer, and two rows that do not
    // match the five columns: one has a single value, the other six.
    const std::vector<std::vector<ColumnValue>> once = {
        {NullValue{}, TextValue{""}, TextValue{"plain"}, TextValue{" lead"}, TextValue{"a,b"}},
        {TextValue{"say \"hi\""}, TextValue{"\\."}, TextValue{"\xE3\x80\x80x"},
         BytesValue{std::string("\0,\xFF", 3)}, BytesValue{""}},
        {int64_t{INT64_MIN}, uint64_t{UINT64_MAX}, true, false, int64_t{0}},
        {1e6, 0.1f, -0.0, std::numeric_limits<double>::quiet_NaN(), -1.5e-300},
        {stamp, TimestampValue{}, TimestampValue{-44, 1, 1, 0, 0, 0, 500000000, 8 * 3600},
         TextValue{std::string(5000, 'q') + "\n"}, TextValue{"end"}},
        {TextValue{"x"}},                                             // short row
        {TextValue{"a"}, TextValue{"b"}, TextValue{"c"}, TextValue{"d"}, TextValue{"e"},
         TextValue{"beyond the columns"}},
    };
    std::vector<std::vector<ColumnValue>> rows;
    for (int repeat = 0; repeat < 50; ++repeat) rows.insert(rows.end(), once.begin(), once.end());
    const size_t columns = 5;

    // Builds what writeRow should match: five empty strings per row, filled from the values there
    // are. Missing values thus become empty fields and a sixth value is dropped. Calling value()
    // unchecked works because no row here holds an OtherValue.
    std::vector<std::vector<std::string>> records;
    for (const auto& row : rows) {
        std::vector<std::string> record(columns);
        for (size_t i = 0; i < columns && i < row.size(); ++i) record[i] = cellText(row[i]).value();
        records.push_back(record);
    }
    TempDir dir;
    auto file = createOrTruncate(dir / "rows.csv", 0666);
    ASSERT_TRUE(file.ok());
    CsvWriter writer(file->get());
    CellFailures failures;
    for (const auto& row : rows) ASSERT_TRUE(writer.writeRow(row, columns, failures).ok());
    ASSERT_TRUE(writer.flush().ok());
    EXPECT_EQ(readFile(dir / "rows.csv"), csvBytes(records));
    EXPECT_EQ(failures.count, 0u);

    // The same values handed over one by one, each in the form a decoder gives it.
    auto handed = createOrTruncate(dir / "handed.csv", 0666);
    ASSERT_TRUE(handed.ok());
    CsvWriter sink(handed->get());
    // The sixth value of the long row is handed over as well, and the short row ends after one.
    // The bytes still have to match, so beginRow's column count decides the width: the sink
    // ignores what goes beyond it, and endRow fills up what is lacking.
    for (const auto& row : rows) {
        sink.beginRow(columns, failures);
        for (const ColumnValue& v : row) {
            if (std::holds_alternative<NullValue>(v)) {
                sink.null();
            } else if (const TextValue* text = std::get_if<TextValue>(&v)) {
                sink.text(text->utf8);
            } else if (const BytesValue* bytes = std::get_if<BytesValue>(&v)) {
                sink.bytes(bytes->bytes);
            } else if (const TimestampValue* stamp = std::get_if<TimestampValue>(&v)) {
                sink.timestamp(*stamp);
            } else {
                // Booleans, integers and floating-point values end up here, since the branches
                // above take the kinds that have a call of their own in this test.
                sink.value(v);
            }
        }
        ASSERT_TRUE(sink.endRow().ok());
    }
    ASSERT_TRUE(sink.flush().ok());
    EXPECT_EQ(readFile(dir / "handed.csv"), csvBytes(records));
    EXPECT_EQ(failures.count, 0u);
}

// A value without text does not fail its row: the field stays empty and the next values keep their
// columns. Two of the four values fail, and the record keeps the first one's place, counted from
// 0, and its reason; the later failure only raises the count.
TEST(CsvWriter, ValuesWithoutTextLeaveEmptyFieldsAndAreCounted) {
    TempDir dir;
    auto file = createOrTruncate(dir / "rows.csv", 0666);
    ASSERT_TRUE(file.ok());
    CsvWriter writer(file->get());
    CellFailures failures;
    const std::vector<ColumnValue> row{int64_t{1}, OtherValue{"BFILE"}, TextValue{"after"},
                                       OtherValue{}};
    ASSERT_TRUE(writer.writeRow(row, 4, failures).ok());
    ASSERT_TRUE(writer.flush().ok());
    EXPECT_EQ(readFile(dir / "rows.csv"), "1,,after,\n");
    EXPECT_EQ(failures.count, 2u);
    EXPECT_EQ(failures.firstColumn, 1u);
    EXPECT_EQ(failures.firstReason, cellText(row[1]).error().text);
}

}  // namespace
}  // namespace dw
