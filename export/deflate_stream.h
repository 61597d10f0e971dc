// The Deflate data of a zip entry: raw Deflate (RFC 1951) at level 5 of every
// byte written, with the CRC-32 and the count of those bytes.
//
// The bytes are cut into blocks of a fixed size that worker threads compress
// at the same time with libdeflate, each on its own and then reopened
// (export/deflate_reopen.h): ended on a byte boundary without the final-block
// mark, but for the last, so that the compressed blocks joined in order are
// one Deflate stream. The writing thread hands the blocks over and
// passes the compressed ones on in order; at most two blocks per worker are in
// flight, so the memory does not grow with the data. Where no worker thread can
// be started, the whole stream is compressed in one pass by zlib on the
// writing thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"

namespace dw::zip {

class DeflateStream {
public:
    // Takes the compressed bytes, in stream order, on the writing thread.
    using Output = std::function<Status(std::string_view)>;

    static constexpr int kLevel = 5;
    // Smaller blocks compress worse: each starts without the bytes before it.
    static constexpr size_t kMinBlockSize = 32 * 1024;
    static constexpr size_t kDefaultBlockSize = 256 * 1024;
    // More workers than this find no bytes to compress: one writing thread makes
    // CSV bytes a few times faster than one core deflates them.
    static constexpr size_t kMaxWorkers = 8;

    // One worker per hardware thread, at least 1 and at most kMaxWorkers.
    static size_t defaultWorkers();

    // Starts the stream with `workers` worker threads (fewer where the system
    // gives fewer; none compresses in one pass on the writing thread) and blocks
    // of `blockSize` bytes (at least kMinBlockSize). Fails only when not even
    // the one-pass compressor can be made.
    static Result<std::unique_ptr<DeflateStream>> start(Output output, size_t workers = defaultWorkers(),
                                                        size_t blockSize = kDefaultBlockSize);

    // Stops the workers; what is still in flight is dropped.
    ~DeflateStream();

    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Compresses `data` after the bytes before it. The first failure, of the
    // compression or of the output, is kept: every later call returns it.
    Status write(std::string_view data);

    // Ends the stream with a final block and passes on everything left.
    Status finish();

    uint32_t crc() const { return crc_; }
    uint64_t inputSize() const { return inputSize_; }
    uint64_t outputSize() const { return outputSize_; }
    // Worker threads running; 0 when the stream is compressed in one pass.
    size_t workers() const { return threads_.size(); }

private:
    struct Block;
    class BlockCompressor;
    class OnePassCompressor;

    DeflateStream(Output output, size_t blockSize);

    Status deflateOnePass(std::string_view data, int flush);
    Status handOver(bool last);
    Status passOn(size_t inFlightAtMost);
    Status passOn(const Block& block);
    Status fail(Status failure);
    void work(BlockCompressor& compressor);

    Output output_;
    const size_t blockSize_;
    size_t maxInFlight_ = 0;
    std::unique_ptr<OnePassCompressor> onePass_;  // without workers
    std::unique_ptr<Block> filling_;       // bytes not yet handed over
    uint32_t crc_ = 0;
    uint64_t inputSize_ = 0;
    uint64_t outputSize_ = 0;
    Status state_;
    bool finished_ = false;

    // Shared with the workers, under mutex_.
    std::mutex mutex_;
    std::condition_variable handedOver_;   // workers wait for blocks
    std::condition_variable compressed_;   // the writing thread waits for the oldest block
    std::deque<std::unique_ptr<Block>> inFlight_;  // in stream order
    std::deque<Block*> waiting_;           // handed over, not yet taken by a worker
    std::vector<std::unique_ptr<Block>> spare_;
    bool stopping_ = false;

    std::vector<std::unique_ptr<BlockCompressor>> compressors_;  // one per worker
    std::vector<std::thread> threads_;
};

}  // namespace dw::zip
