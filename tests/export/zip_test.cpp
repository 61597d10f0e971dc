#include "export/make_zip.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "export/file_system.h"
#include "export/zip_archive.h"
#include "tests/support/raw_inflate.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reader.h"

namespace dw {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

uint64_t le(const std::string& bytes, size_t at, int width) {
    if (at + width > bytes.size()) {
        ADD_FAILURE() << "read past the end at " << at;
        return 0;
    }
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

// The records of a one-entry archive, read from the end as an unzipper does.
struct ParsedZip {
    // local file header
    uint64_t localSignature, localVersion, localFlags, localMethod, localTime, localDate,
        localCrc, localCompressed, localUncompressed, localNameLength, localExtraLength;
    std::string localName;
    // central directory header
    uint64_t centralSignature, madeBy, centralVersion, centralFlags, centralMethod,
        centralTime, centralDate, crc, centralCompressed, centralUncompressed,
        centralNameLength, centralExtraLength, commentLength, diskStart, internalAttributes,
        externalAttributes, localHeaderOffset;
    std::string centralName;
    std::string extra;
    // sizes after the Zip64 extra field is applied
    uint64_t compressed = 0, uncompressed = 0;
    std::string data;  // compressed bytes
    std::string descriptor;
    // end records
    bool zip64End = false;
    uint64_t zip64EndRestSize = 0, zip64MadeBy = 0, zip64Needed = 0, zip64Disk = 0,
             zip64DirectoryDisk = 0, zip64Entries = 0, zip64TotalEntries = 0,
             zip64DirectorySize = 0, zip64DirectoryOffset = 0;
    uint64_t locatorDisk = 0, locatorOffset = 0, locatorDisks = 0;
    uint64_t endDisk, endDirectoryDisk, endEntries, endTotalEntries, endDirectorySize,
        endDirectoryOffset, endCommentLength;
    uint64_t directoryOffset = 0;
};

ParsedZip parseZip(const std::string& z) {
    ParsedZip p{};
    const size_t end = z.size() - 22;
    EXPECT_EQ(le(z, end, 4), 0x06054B50u) << "end record last";
    p.endDisk = le(z, end + 4, 2);
    p.endDirectoryDisk = le(z, end + 6, 2);
    p.endEntries = le(z, end + 8, 2);
    p.endTotalEntries = le(z, end + 10, 2);
    p.endDirectorySize = le(z, end + 12, 4);
    p.endDirectoryOffset = le(z, end + 16, 4);
    p.endCommentLength = le(z, end + 20, 2);
    p.directoryOffset = p.endDirectoryOffset;
    size_t directoryEnd = end;
    if (end >= 20 && le(z, end - 20, 4) == 0x07064B50) {
        p.zip64End = true;
        const size_t locator = end - 20;
        p.locatorDisk = le(z, locator + 4, 4);
        p.locatorOffset = le(z, locator + 8, 8);
        p.locatorDisks = le(z, locator + 16, 4);
        const size_t r = p.locatorOffset;
        EXPECT_EQ(r + 56, locator) << "Zip64 end record right before the locator";
        EXPECT_EQ(le(z, r, 4), 0x06064B50u);
        p.zip64EndRestSize = le(z, r + 4, 8);
        p.zip64MadeBy = le(z, r + 12, 2);
        p.zip64Needed = le(z, r + 14, 2);
        p.zip64Disk = le(z, r + 16, 4);
        p.zip64DirectoryDisk = le(z, r + 20, 4);
        p.zip64Entries = le(z, r + 24, 8);
        p.zip64TotalEntries = le(z, r + 32, 8);
        p.zip64DirectorySize = le(z, r + 40, 8);
        p.zip64DirectoryOffset = le(z, r + 48, 8);
        p.directoryOffset = p.zip64DirectoryOffset;
        directoryEnd = r;
    }
    const size_t c = p.directoryOffset;
    p.centralSignature = le(z, c, 4);
    p.madeBy = le(z, c + 4, 2);
    p.centralVersion = le(z, c + 6, 2);
    p.centralFlags = le(z, c + 8, 2);
    p.centralMethod = le(z, c + 10, 2);
    p.centralTime = le(z, c + 12, 2);
    p.centralDate = le(z, c + 14, 2);
    p.crc = le(z, c + 16, 4);
    p.centralCompressed = le(z, c + 20, 4);
    p.centralUncompressed = le(z, c + 24, 4);
    p.centralNameLength = le(z, c + 28, 2);
    p.centralExtraLength = le(z, c + 30, 2);
    p.commentLength = le(z, c + 32, 2);
    p.diskStart = le(z, c + 34, 2);
    p.internalAttributes = le(z, c + 36, 2);
    p.externalAttributes = le(z, c + 38, 4);
    p.localHeaderOffset = le(z, c + 42, 4);
    p.centralName = z.substr(c + 46, p.centralNameLength);
    p.extra = z.substr(c + 46 + p.centralNameLength, p.centralExtraLength);
    EXPECT_EQ(c + 46 + p.centralNameLength + p.centralExtraLength, directoryEnd)
        << "nothing between the central directory and the end records";
    p.compressed = p.centralCompressed;
    p.uncompressed = p.centralUncompressed;
    if (p.extra.size() == 28 && le(p.extra, 0, 2) == 1) {
        p.uncompressed = le(p.extra, 4, 8);
        p.compressed = le(p.extra, 12, 8);
    }

    p.localSignature = le(z, 0, 4);
    p.localVersion = le(z, 4, 2);
    p.localFlags = le(z, 6, 2);
    p.localMethod = le(z, 8, 2);
    p.localTime = le(z, 10, 2);
    p.localDate = le(z, 12, 2);
    p.localCrc = le(z, 14, 4);
    p.localCompressed = le(z, 18, 4);
    p.localUncompressed = le(z, 22, 4);
    p.localNameLength = le(z, 26, 2);
    p.localExtraLength = le(z, 28, 2);
    p.localName = z.substr(30, p.localNameLength);
    const size_t dataStart = 30 + p.localNameLength + p.localExtraLength;
    p.data = z.substr(dataStart, p.compressed);
    p.descriptor = z.substr(dataStart + p.compressed, c - dataStart - p.compressed);
    return p;
}

// The Deflate data, inflated; the data must be one whole stream.
std::string inflated(const std::string& compressed) {
    const testing::Inflated result = testing::inflateRaw(compressed);
    EXPECT_EQ(result.problem, "");
    return result.content;
}

uint32_t crcOf(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The entry's content as Python's zipfile reads it, after its own checks and `unzip -t`.
std::string readWithPython(const std::string& archive) {
    const testing::UnzippedEntry entry = testing::unzipIndependently(archive);
    EXPECT_EQ(entry.problem, "") << archive;
    return entry.content;
}

// A CSV-like file of mixed text and noise, several buffers long.
std::string sampleContent(size_t rows) {
    std::mt19937 random(7);
    std::string content = "ID,NAME,NOTE\n";
    for (size_t i = 0; i < rows; ++i) {
        content += std::to_string(i) + ",name " + std::to_string(random() % 1000) + ",";
        for (int j = 0; j < 20; ++j) content += static_cast<char>(random() % 256);
        content += "\n";
    }
    return content;
}

TEST(MakeZip, WritesOneDeflateEntryWithTheChosenLayout) {
    TempDir dir;
    const std::string name = "daily_20240315_050709.csv";
    const std::string content = sampleContent(5000);
    writeFile(dir / name, content);
    ASSERT_TRUE(makeZip(dir / name, dir / (name + ".zip")).ok());

    const std::string archive = readFile(dir / (name + ".zip"));
    const ParsedZip p = parseZip(archive);
    EXPECT_EQ(p.localSignature, 0x04034B50u);
    EXPECT_EQ(p.localVersion, 20u);
    EXPECT_EQ(p.localFlags, 0x0008u);
    EXPECT_EQ(p.localMethod, 8u);
    EXPECT_EQ(p.localTime, 0u);
    EXPECT_EQ(p.localDate, 0u);
    EXPECT_EQ(p.localCrc, 0u);
    EXPECT_EQ(p.localCompressed, 0u);
    EXPECT_EQ(p.localUncompressed, 0u);
    EXPECT_EQ(p.localExtraLength, 0u);
    EXPECT_EQ(p.localName, name);

    EXPECT_EQ(inflated(p.data), content);
    EXPECT_LT(p.compressed, content.size());
    EXPECT_EQ(p.descriptor.size(), 16u);
    EXPECT_EQ(le(p.descriptor, 0, 4), 0x08074B50u);
    EXPECT_EQ(le(p.descriptor, 4, 4), crcOf(content));
    EXPECT_EQ(le(p.descriptor, 8, 4), p.data.size());
    EXPECT_EQ(le(p.descriptor, 12, 4), content.size());

    EXPECT_EQ(p.centralSignature, 0x02014B50u);
    EXPECT_EQ(p.madeBy, 20u);
    EXPECT_EQ(p.centralVersion, 20u);
    EXPECT_EQ(p.centralFlags, 0x0008u);
    EXPECT_EQ(p.centralMethod, 8u);
    EXPECT_EQ(p.centralTime, 0u);
    EXPECT_EQ(p.centralDate, 0u);
    EXPECT_EQ(p.crc, crcOf(content));
    EXPECT_EQ(p.centralCompressed, p.data.size());
    EXPECT_EQ(p.centralUncompressed, content.size());
    EXPECT_EQ(p.centralName, name);
    EXPECT_EQ(p.centralExtraLength, 0u);
    EXPECT_EQ(p.commentLength, 0u);
    EXPECT_EQ(p.diskStart, 0u);
    EXPECT_EQ(p.internalAttributes, 0u);
    EXPECT_EQ(p.externalAttributes, 0u);
    EXPECT_EQ(p.localHeaderOffset, 0u);

    EXPECT_FALSE(p.zip64End);
    EXPECT_EQ(p.endDisk, 0u);
    EXPECT_EQ(p.endDirectoryDisk, 0u);
    EXPECT_EQ(p.endEntries, 1u);
    EXPECT_EQ(p.endTotalEntries, 1u);
    EXPECT_EQ(p.endDirectorySize, 46u + name.size());
    EXPECT_EQ(p.endDirectoryOffset, 30u + name.size() + p.data.size() + 16u);
    EXPECT_EQ(p.endCommentLength, 0u);

    struct stat info{};
    ASSERT_EQ(::stat((dir / (name + ".zip")).c_str(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    EXPECT_EQ(readWithPython(dir / (name + ".zip")), content);
}

TEST(MakeZip, EmptySourceGivesAValidEmptyEntry) {
    TempDir dir;
    writeFile(dir / "empty.csv", "");
    ASSERT_TRUE(makeZip(dir / "empty.csv", dir / "empty.zip").ok());
    const ParsedZip p = parseZip(readFile(dir / "empty.zip"));
    EXPECT_EQ(inflated(p.data), "");
    EXPECT_EQ(p.uncompressed, 0u);
    EXPECT_EQ(p.crc, 0u);
    EXPECT_EQ(readWithPython(dir / "empty.zip"), "");
}

TEST(ZipNames, Utf8FlagRule) {
    struct Case {
        std::string name;
        bool flag;
    };
    const Case cases[] = {
        {"daily_20240315_050709.csv", false},
        {"A-Z a-z 0-9 _.{}|!#$%&'()*+,;=@[]^`.csv", false},
        {"日报_20240315_050709.csv", true},
        {"caf\xC3\xA9.csv", true},
        {"tilde~.csv", true},
        {"back\\slash.csv", true},
        {"delete\x7F.csv", true},
        {"tab\t.csv", true},
        {"latin1 caf\xE9.csv", false},         // not UTF-8
        {"\xE6\x97\xA5 cut\xE6\x97.csv", false},  // truncated character
        {"\xC0\xAF overlong.csv", false},
        {"\xED\xA0\x80 surrogate.csv", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(zip::nameNeedsUtf8Flag(c.name), c.flag) << c.name;
}

TEST(ZipNames, EntryIsNamedAfterTheLastPathElementWithTheFlagInBothHeaders) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "日报").c_str(), 0755), 0);
    const std::string name = "日报_20240315_050709.csv";
    writeFile(dir / "日报/" + name, "A\n1\n");
    ASSERT_TRUE(makeZip(dir / "日报/" + name, dir / "out.zip").ok());
    const ParsedZip p = parseZip(readFile(dir / "out.zip"));
    EXPECT_EQ(p.localName, name);
    EXPECT_EQ(p.centralName, name);
    EXPECT_EQ(p.localFlags, 0x0808u);
    EXPECT_EQ(p.centralFlags, 0x0808u);
    EXPECT_EQ(readWithPython(dir / "out.zip"), "A\n1\n");
}

TEST(MakeZip, MissingSourceFailsButLeavesAFinishedArchiveWithAnEmptyEntry) {
    TempDir dir;
    Status status = makeZip(dir / "missing.csv", dir / "missing.csv.zip");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().text.find("missing.csv"), std::string::npos);
    const ParsedZip p = parseZip(readFile(dir / "missing.csv.zip"));
    EXPECT_EQ(p.centralName, "missing.csv");
    EXPECT_EQ(inflated(p.data), "");
    EXPECT_EQ(readWithPython(dir / "missing.csv.zip"), "");
}

TEST(MakeZip, ArchiveThatCannotBeCreatedFailsAndTouchesNothing) {
    TempDir dir;
    writeFile(dir / "a.csv", "x\n");
    ASSERT_EQ(::mkdir((dir / "a.csv.zip").c_str(), 0755), 0);
    EXPECT_FALSE(makeZip(dir / "a.csv", dir / "a.csv.zip").ok());
    EXPECT_EQ(readFile(dir / "a.csv"), "x\n");
    EXPECT_EQ(testing::listDir(dir.path()), (std::vector<std::string>{"a.csv", "a.csv.zip"}));
}

TEST(MakeZip, SourceThatCannotBeReadFails) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "dir.csv").c_str(), 0755), 0);
    EXPECT_FALSE(makeZip(dir / "dir.csv", dir / "dir.csv.zip").ok());
}

TEST(MakeZip, FullDiskFails) {
    TempDir dir;
    writeFile(dir / "a.csv", sampleContent(2000));
    if (::symlink("/dev/full", (dir / "a.csv.zip").c_str()) != 0 ||
        ::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    EXPECT_FALSE(makeZip(dir / "a.csv", dir / "a.csv.zip").ok());
}

// The Zip64 records, reached on a small file by lowering the limits.
TEST(MakeZip, Zip64RecordsWhenTheLimitsAreReached) {
    TempDir dir;
    const std::string content = sampleContent(300);
    writeFile(dir / "big.csv", content);
    ASSERT_TRUE(makeZip(dir / "big.csv", dir / "big.zip", zip::Limits{100, 100}).ok());
    const std::string archive = readFile(dir / "big.zip");
    const ParsedZip p = parseZip(archive);

    EXPECT_EQ(p.localVersion, 20u);
    EXPECT_EQ(p.localExtraLength, 0u);
    EXPECT_EQ(p.localCompressed, 0u);

    EXPECT_EQ(p.descriptor.size(), 24u);
    EXPECT_EQ(le(p.descriptor, 0, 4), 0x08074B50u);
    EXPECT_EQ(le(p.descriptor, 4, 4), crcOf(content));
    EXPECT_EQ(le(p.descriptor, 8, 8), p.compressed);
    EXPECT_EQ(le(p.descriptor, 16, 8), content.size());

    EXPECT_EQ(p.madeBy, 20u);
    EXPECT_EQ(p.centralVersion, 45u);
    EXPECT_EQ(p.centralCompressed, 0xFFFFFFFFu);
    EXPECT_EQ(p.centralUncompressed, 0xFFFFFFFFu);
    EXPECT_EQ(p.centralExtraLength, 28u);
    EXPECT_EQ(p.localHeaderOffset, 0u);
    ASSERT_EQ(p.extra.size(), 28u);
    EXPECT_EQ(le(p.extra, 0, 2), 1u);
    EXPECT_EQ(le(p.extra, 2, 2), 24u);
    EXPECT_EQ(le(p.extra, 4, 8), content.size());
    EXPECT_EQ(le(p.extra, 20, 8), 0u);
    EXPECT_EQ(inflated(p.data), content);

    ASSERT_TRUE(p.zip64End);
    const uint64_t directorySize = 46 + 7 + 28;
    const uint64_t directoryOffset = 30 + 7 + p.compressed + 24;
    EXPECT_EQ(p.zip64EndRestSize, 44u);
    EXPECT_EQ(p.zip64MadeBy, 45u);
    EXPECT_EQ(p.zip64Needed, 45u);
    EXPECT_EQ(p.zip64Disk, 0u);
    EXPECT_EQ(p.zip64DirectoryDisk, 0u);
    EXPECT_EQ(p.zip64Entries, 1u);
    EXPECT_EQ(p.zip64TotalEntries, 1u);
    EXPECT_EQ(p.zip64DirectorySize, directorySize);
    EXPECT_EQ(p.zip64DirectoryOffset, directoryOffset);
    EXPECT_EQ(p.locatorDisk, 0u);
    EXPECT_EQ(p.locatorOffset, directoryOffset + directorySize);
    EXPECT_EQ(p.locatorDisks, 1u);
    EXPECT_EQ(p.endEntries, 0xFFFFu);
    EXPECT_EQ(p.endTotalEntries, 0xFFFFu);
    EXPECT_EQ(p.endDirectorySize, 0xFFFFFFFFu);
    EXPECT_EQ(p.endDirectoryOffset, 0xFFFFFFFFu);
    EXPECT_EQ(archive.size(), directoryOffset + directorySize + 56 + 20 + 22);

    EXPECT_EQ(readWithPython(dir / "big.zip"), content);
}

TEST(MakeZip, Zip64EntryWithoutZip64EndRecords) {
    TempDir dir;
    const std::string content = sampleContent(100);
    writeFile(dir / "e.csv", content);
    ASSERT_TRUE(makeZip(dir / "e.csv", dir / "e.zip", zip::Limits{100, zip::kZip64Limit}).ok());
    const ParsedZip p = parseZip(readFile(dir / "e.zip"));
    EXPECT_EQ(p.centralVersion, 45u);
    EXPECT_EQ(p.extra.size(), 28u);
    EXPECT_FALSE(p.zip64End);
    EXPECT_EQ(p.endEntries, 1u);
    EXPECT_EQ(p.endDirectorySize, 46u + 5 + 28);
    EXPECT_EQ(inflated(p.data), content);
}

// A real Zip64 entry from a sparse file of 4 GiB and a few bytes. Slow: it deflates
// 4 GiB of zeros, so it runs only with DUMPWELL_SLOW_TESTS=1.
TEST(MakeZip, Zip64EntryFromAFourGibibyteFile) {
    const char* slow = std::getenv("DUMPWELL_SLOW_TESTS");
    if (slow == nullptr || std::string(slow) != "1") {
        GTEST_SKIP() << "set DUMPWELL_SLOW_TESTS=1 to run";
    }
    TempDir dir;
    const uint64_t size = (uint64_t{1} << 32) + 5;
    {
        UniqueFd file(::open((dir / "huge.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_TRUE(file.valid());
        ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(size - 5)), 0);
        ASSERT_EQ(::pwrite(file.get(), "tail\n", 5, static_cast<off_t>(size - 5)), 5);
    }
    ASSERT_TRUE(makeZip(dir / "huge.csv", dir / "huge.zip").ok());
    const std::string archive = readFile(dir / "huge.zip");
    const ParsedZip p = parseZip(archive);
    EXPECT_EQ(p.centralVersion, 45u);
    EXPECT_EQ(p.centralUncompressed, 0xFFFFFFFFu);
    EXPECT_EQ(p.uncompressed, size);
    EXPECT_EQ(p.descriptor.size(), 24u);
    EXPECT_EQ(le(p.descriptor, 16, 8), size);
    EXPECT_FALSE(p.zip64End);  // the compressed zeros are small
    // Read back by `unzip -t`, which checks the CRC-32 and size of all 4 GiB.
    const std::string command = "unzip -tqq '" + dir / "huge.zip" + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace dw
