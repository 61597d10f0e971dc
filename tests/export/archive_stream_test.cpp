#include "export/archive_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/mount.h>
#include <unistd.h>

#include "export/csv_writer.h"
#include "export/file_system.h"
#include "tests/support/sample_content.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reader.h"

namespace dw {
namespace {

using testing::listDir;
using testing::readFile;
using testing::TempDir;

// Text that compresses well, random bytes that do not, and both in turns.
std::string content(size_t size, int kind) {
    return testing::sampleContent(size, static_cast<testing::ContentKind>(kind));
}

// The CSV file written through the writer the export run uses, with the archive
// following it; gives the archive's bytes, or "<failed: ...>".
std::string streamed(const std::string& csvPath, const std::string& bytes, size_t piece,
                     zip::Limits limits) {
    auto started = ArchiveStream::start(csvPath, limits);
    if (!started) return "<failed: " + started.error().text + ">";
    std::unique_ptr<ArchiveStream> stream = std::move(started.value());
    auto file = createOrTruncate(csvPath + ".tmp", 0666);
    if (!file) return "<failed: " + file.error().text + ">";
    {
        BufferedFileWriter out(file->get());
        out.follow(stream.get());
        for (size_t at = 0; at < bytes.size(); at += piece) {
            if (Status s = out.write(std::string_view(bytes).substr(at, piece)); !s) {
                return "<failed: " + s.error().text + ">";
            }
        }
        if (Status s = out.flush(); !s) return "<failed: " + s.error().text + ">";
    }
    (void)file->close();
    if (Status s = renameNoReplace(csvPath + ".tmp", csvPath); !s) return "<failed: rename>";
    if (Status s = stream->finishAs(csvPath + ".zip"); !s) return "<failed: " + s.error().text + ">";
    return readFile(csvPath + ".zip");
}

// Every archive is read back by readers other than ours, around the Deflate
// stream's block size and the Zip64 limits.
TEST(ArchiveStream, ReadersOtherThanOursFindTheWholeCsvFileInIt) {
    struct Limit {
        std::string label;
        zip::Limits limits;
    };
    const Limit limitSets[] = {
        {"32-bit", zip::Limits{}},
        {"Zip64 entry and end records", zip::Limits{1000, 1000}},
        {"Zip64 entry only", zip::Limits{1000, zip::kZip64Limit}},
        // The compressed size of 70,000 text bytes lies below the limit, the size above it.
        {"Zip64 entry by its uncompressed size", zip::Limits{60000, zip::kZip64Limit}},
    };
    constexpr size_t kBlock = zip::DeflateStream::kDefaultBlockSize;
    const size_t sizes[] = {0, 1, 4095, 4096, 4097, 70000, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5};
    const size_t pieces[] = {1, 37, 4096, 100000};
    struct Made {
        std::string label;
        std::string archive;
        size_t size;
        int kind;
        bool zip64End;
    };
    TempDir dir;
    std::vector<Made> made;
    for (const Limit& limit : limitSets) {
        for (size_t size : sizes) {
            for (int kind = 0; kind < 3; ++kind) {
                for (size_t piece : pieces) {
                    // Small pieces on large sizes are slow and show nothing new.
                    if ((piece == 1 && size > 4097) || (piece == 37 && size > 70000)) continue;
                    const std::string label = limit.label + ", " + std::to_string(size) +
                                              " bytes of kind " + std::to_string(kind) +
                                              " in pieces of " + std::to_string(piece);
                    SCOPED_TRACE(label);
                    const std::string caseDir = dir / std::to_string(made.size());
                    std::filesystem::create_directories(caseDir);
                    const std::string csvPath = caseDir + "/t_20240315_050709.csv";
                    const std::string bytes = content(size, kind);
                    const std::string archive = streamed(csvPath, bytes, piece, limit.limits);
                    ASSERT_EQ(archive.rfind("<failed", 0), std::string::npos) << archive;
                    ASSERT_EQ(readFile(csvPath), bytes);
                    // The Zip64 end locator: the 20 bytes before the 22-byte end record.
                    const bool zip64End = archive.size() >= 42 &&
                                          archive.compare(archive.size() - 42, 4, "PK\x06\x07") == 0;
                    made.push_back({label, csvPath + ".zip", size, kind, zip64End});
                }
            }
        }
    }
    std::vector<std::string> archives;
    for (const Made& m : made) archives.push_back(m.archive);
    const std::vector<testing::UnzippedEntry> entries = testing::unzipIndependently(archives);
    ASSERT_EQ(entries.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].label);
        EXPECT_EQ(entries[i].problem, "");
        EXPECT_EQ(entries[i].name, "t_20240315_050709.csv");
        EXPECT_TRUE(entries[i].content == content(made[i].size, made[i].kind));
        if (made[i].size == 3 * kBlock + 5) {
            // The Zip64 end records come where the limits ask for them.
            EXPECT_EQ(made[i].zip64End, made[i].label.rfind("Zip64 entry and end records", 0) == 0);
        }
    }
}

TEST(ArchiveStream, HasNoNameUntilItIsFinished) {
    TempDir dir;
    const std::string csvPath = dir / "report.csv";
    {
        auto started = ArchiveStream::start(csvPath);
        ASSERT_TRUE(started.ok()) << started.error().text;
        started.value()->taken(content(200000, 2));
        EXPECT_TRUE(listDir(dir.path()).empty());
    }
    // Given up without finishing: nothing of it is left.
    EXPECT_TRUE(listDir(dir.path()).empty());

    auto started = ArchiveStream::start(csvPath);
    ASSERT_TRUE(started.ok());
    started.value()->taken("a,b\n");
    ASSERT_TRUE(started.value()->finishAs(dir / "report.csv.zip").ok());
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"report.csv.zip"});
}

TEST(ArchiveStream, FinishFailsWhenTheStreamWasGivenUpOrTheNameIsTaken) {
    TempDir dir;
    const std::string csvPath = dir / "report.csv";
    {
        auto started = ArchiveStream::start(csvPath);
        ASSERT_TRUE(started.ok());
        ArchiveStream& stream = *started.value();
        stream.taken("a,b\n");
        EXPECT_TRUE(stream.giveUpRoom());
        EXPECT_FALSE(stream.giveUpRoom()) << "no room is held any more";
        stream.taken("c,d\n");
        EXPECT_FALSE(stream.finishAs(dir / "report.csv.zip").ok());
        EXPECT_TRUE(listDir(dir.path()).empty());
    }
    testing::writeFile(dir / "report.csv.zip", "older");
    auto started = ArchiveStream::start(csvPath);
    ASSERT_TRUE(started.ok());
    started.value()->taken("a,b\n");
    Status finished = started.value()->finishAs(dir / "report.csv.zip");
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().text, "link " + dir / "report.csv.zip" + ": file exists");
    EXPECT_EQ(readFile(dir / "report.csv.zip"), "older");
}

TEST(ArchiveStream, CannotStartInAMissingDirectory) {
    TempDir dir;
    auto started = ArchiveStream::start(dir / "missing/report.csv");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().text, "open " + dir / "missing" + ": no such file or directory");
}

// Holds disk room in a file of its own until asked to give it up.
class RoomHolder final : public WriteFollower {
public:
    explicit RoomHolder(std::string path) : path_(std::move(path)) {}
    void taken(std::string_view bytes) override { seen += bytes; }
    bool giveUpRoom() override {
        ++askedToGiveUp;
        return ::unlink(path_.c_str()) == 0;
    }
    std::string seen;
    int askedToGiveUp = 0;

private:
    std::string path_;
};

TEST(BufferedFileWriter, FullDiskAsksTheFollowerForItsRoomAndTriesOnceMore) {
    TempDir dir;
    const std::string disk = dir / "disk";
    std::filesystem::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};

    // A file fills the disk; the follower holds it.
    {
        auto filler = createOrTruncate(disk + "/room", 0666);
        ASSERT_TRUE(filler.ok());
        const std::string block(4096, 'x');
        while (::write(filler->get(), block.data(), block.size()) > 0) {
        }
    }
    RoomHolder holder(disk + "/room");
    auto file = createOrTruncate(disk + "/out.csv", 0666);
    ASSERT_TRUE(file.ok());
    BufferedFileWriter out(file->get());
    out.follow(&holder);
    const std::string bytes = content(20000, 0);
    EXPECT_TRUE(out.write(bytes).ok());
    EXPECT_TRUE(out.flush().ok());
    EXPECT_EQ(holder.askedToGiveUp, 1);
    EXPECT_EQ(readFile(disk + "/out.csv"), bytes);
    // The follower gave up: it sees nothing after the bytes before the full disk.
    EXPECT_EQ(holder.seen, bytes.substr(0, holder.seen.size()));
    EXPECT_LT(holder.seen.size(), bytes.size());
}

TEST(BufferedFileWriter, FullDiskStaysAFailureWhenTheFollowerHoldsNoRoom) {
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full.valid()) GTEST_SKIP() << "/dev/full is not available";
    RoomHolder holder("/nonexistent/room");
    BufferedFileWriter out(full.get());
    out.follow(&holder);
    ASSERT_TRUE(out.write("a,b\n").ok());
    Status flushed = out.flush();
    ASSERT_FALSE(flushed.ok());
    EXPECT_EQ(flushed.error().text, "write: no space left on device");
    EXPECT_EQ(holder.askedToGiveUp, 1);
    EXPECT_EQ(holder.seen, "");
}

}  // namespace
}  // namespace dw
