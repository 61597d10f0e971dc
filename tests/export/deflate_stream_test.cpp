/*
 * Exercises a Deflate compressor that cuts its input into blocks, may compress them on worker
 * threads and passes the results to an output callback in order. A helper runs the usual sequence
 * of start, write in pieces and finish, and gathers the output with the stream's own counts, which
 * the tests compare with an independent inflate and checksum. Other tests call the stream directly
 * to see how much it holds back, how it keeps an output error and whether it can be dropped
 * halfway.
 */
#include "export/deflate_stream.h"

#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

#include "tests/support/sample_content.h"
#include "tests/support/raw_inflate.h"

namespace dw::zip {
namespace {

using testing::inflateRaw;

constexpr size_t kBlock = DeflateStream::kDefaultBlockSize;

// CSV-like text that compresses well, or random bytes that do not.
std::string content(size_t size, bool noise) {
    return testing::sampleContent(size, noise ? testing::ContentKind::Noise : testing::ContentKind::Text);
}

// The expected checksum comes straight from zlib over the whole input, starting from 0. The
// stream's value must equal it however the input was cut into blocks and pieces.
uint32_t crcOf(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The stream's output of `bytes` written in pieces of `piece` bytes, with what
// the stream counted; `passes` is how many times the output was called.
struct Compressed {
    std::string data;
    uint32_t crc = 0;
    uint64_t inputSize = 0;
    uint64_t outputSize = 0;
    size_t passes = 0;
    size_t workers = 0;
};

// The output view is copied into the result during the callback. Empty input makes no write at
// all, so finish alone must then produce a valid stream. The checksum and sizes are read after
// finish, when all input has been counted.
Compressed compress(const std::string& bytes, size_t workers, size_t piece,
                    size_t blockSize = kBlock) {
    Compressed result;
    auto started = DeflateStream::start(
        [&result](std::string_view out) {
            result.data += out;
            ++result.passes;
            return Status::success();
        },
        workers, blockSize);
    EXPECT_TRUE(started.ok());
    if (!started) return result;
    DeflateStream& stream = *started.value();
    for (size_t at = 0; at < bytes.size(); at += piece) {
        EXPECT_TRUE(stream.write(std::string_view(bytes).substr(at, piece)).ok());
    }
    EXPECT_TRUE(stream.finish().ok());
    result.crc = stream.crc();
    result.inputSize = stream.inputSize();
    result.outputSize = stream.outputSize();
    result.workers = stream.workers();
    return result;
}

TEST(DeflateStream, JoinedBlocksInflateToTheInputAroundBlockBoundaries) {
    // The sizes stand on each side of a block's end, where an empty or one-byte last block can
    // arise. The largest makes three full blocks and a short fourth one.
    const size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 4097};
    const size_t workerCounts[] = {0, 1, 3};
    for (size_t size : sizes) {
        for (bool noise : {false, true}) {
            const std::string bytes = content(size, noise);
            for (size_t workers : workerCounts) {
                // Whole, and in pieces that cross the block boundaries at odd places.
                for (size_t piece : {size_t{4096}, size_t{100003}}) {
                    SCOPED_TRACE(std::to_string(size) + (noise ? " random" : " text") + " bytes, " +
                                 std::to_string(workers) + " workers, pieces of " +
                                 std::to_string(piece));
                    const Compressed c = compress(bytes, workers, piece);
                    EXPECT_EQ(c.workers, workers);
                    const auto inflated = inflateRaw(c.data);
                    EXPECT_EQ(inflated.problem, "");
                    EXPECT_TRUE(inflated.content == bytes);
                    EXPECT_EQ(c.crc, crcOf(bytes));
                    EXPECT_EQ(c.inputSize, size);
                    EXPECT_EQ(c.outputSize, c.data.size());
                    // Only text is held to a quarter of its size: random bytes do not shrink, and
                    // for an input of one byte the stream's fixed cost outweighs any gain.
                    if (!noise && size > 1000) {
                        EXPECT_LT(c.data.size(), size / 4);
                    }
                }
            }
        }
    }
}

// libdeflate compresses the blocks apart, without dictionaries, and still makes
// fewer bytes of CSV-like text than zlib's single pass at the same level.
TEST(DeflateStream, BlocksApartAreSmallerThanOnePass) {
    const std::string bytes = content(20 * kBlock + 77, false);
    const Compressed onePass = compress(bytes, 0, bytes.size());
    const Compressed blocks = compress(bytes, 2, 4096);
    EXPECT_EQ(inflateRaw(blocks.data).content, bytes);
    EXPECT_LT(blocks.data.size(), onePass.data.size());
}

TEST(DeflateStream, SameBytesWhateverTheWorkersAndPieces) {
    const std::string bytes = content(5 * kBlock + 77, false);
    // The reference is one worker fed with a single write. Zero workers are left out on purpose:
    // that mode makes one pass over the input, and the test above shows that its output differs in
    // size.
    const Compressed one = compress(bytes, 1, bytes.size());
    for (size_t workers : {2, 5}) {
        for (size_t piece : {size_t{1000}, size_t{kBlock}}) {
            EXPECT_TRUE(compress(bytes, workers, piece).data == one.data) << workers << " " << piece;
        }
    }
}

// The compressed blocks go on while the input is still coming: no more than
// two blocks per worker wait.
TEST(DeflateStream, PassesBlocksOnWhileWritingSoFewAreHeld) {
    const size_t blockSize = DeflateStream::kMinBlockSize;
    const std::string bytes = content(30 * blockSize, false);
    size_t passes = 0;
    auto started = DeflateStream::start(
        [&passes](std::string_view) {
            ++passes;
            return Status::success();
        },
        2, blockSize);
    ASSERT_TRUE(started.ok());
    DeflateStream& stream = *started.value();
    for (size_t block = 1; block <= 30; ++block) {
        ASSERT_TRUE(stream.write(std::string_view(bytes).substr((block - 1) * blockSize, blockSize)).ok());
        // After each full block, the blocks passed on plus those allowed to wait must cover all
        // that were written. With 2 workers at most 4 may wait, so after block 10 at least 6 have
        // reached the output.
        EXPECT_GE(passes + 2 * stream.workers(), block) << block;
    }
    ASSERT_TRUE(stream.finish().ok());
    EXPECT_EQ(passes, 31u);  // thirty full blocks, then the final one, empty
}

TEST(DeflateStream, FailedOutputIsKeptAndReturnedFromThenOn) {
    for (size_t workers : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        int calls = 0;
        auto started = DeflateStream::start(
            [&calls](std::string_view) {
                ++calls;
                return Status(Error::generic("write: no space left on device"));
            },
            workers);
        ASSERT_TRUE(started.ok());
        DeflateStream& stream = *started.value();
        const std::string bytes = content(6 * kBlock, true);
        Status written;
        // The loop stops at the first failed write. Six blocks are no more than three workers may
        // hold, so all the writes can succeed before anything is output; in that case finish below
        // is the call that reports the error.
        for (size_t at = 0; at < bytes.size() && written; at += 4096) {
            written = stream.write(std::string_view(bytes).substr(at, 4096));
        }
        if (written) written = stream.finish();
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().text, "write: no space left on device");
        // Blocks that were still waiting when the output failed must not be passed on, or the
        // output would go on after a gap. The count stays at one even after the further write and
        // finish.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(stream.write("more").error().text, "write: no space left on device");
        EXPECT_EQ(stream.finish().error().text, "write: no space left on device");
        EXPECT_EQ(calls, 1);
    }
}

// With 3 workers up to six blocks may wait, so after eight blocks some can still be in work when
// the stream is destroyed without finish. Destruction therefore has to wait for its workers,
// because they would otherwise go on using memory that is gone.
TEST(DeflateStream, DroppedUnfinishedWithBlocksInFlight) {
    const std::string bytes = content(8 * kBlock, true);
    auto started = DeflateStream::start([](std::string_view) { return Status::success(); }, 3);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(started.value()->write(bytes).ok());
    started.value().reset();  // the workers stop; nothing is left running
}

}  // namespace
}  // namespace dw::zip
