/*
 * Compresses a byte stream to raw Deflate, counting its sizes and CRC-32 on the way. With workers,
 * the calling thread cuts the input into blocks and queues them, worker threads compress them
 * apart in whatever order they finish, and the calling thread passes the results to the output in
 * stream order. Without any worker thread, one zlib state compresses everything on the calling
 * thread. The mutex guards the queues, the stop flag and each block's completion marks; the output
 * callable, the CRC and the sizes belong to the calling thread alone. The first failure sticks,
 * and finish must come last.
 */
#include "export/deflate_stream.h"

#include <algorithm>
#include <array>
#include <libdeflate.h>
#include <system_error>
#include <utility>
#include <zlib.h>

#include "export/deflate_reopen.h"

namespace dw::zip {
namespace {

constexpr int kRawDeflateWindowBits = -15;  // negative: no zlib header or trailer
constexpr int kMemoryLevel = 8;
// Output room added per call of deflate.
constexpr size_t kOutputStep = 64 * 1024;
// zlib counts input in 32-bit units: larger inputs are fed in slices.
constexpr size_t kMaxSlice = size_t{1} << 30;

}  // namespace

// The bytes of one block and what became of them.
struct DeflateStream::Block {
    // Kept until the block is passed on, because combining the checksums needs its length.
    std::string input;
    std::string output;
    uint32_t crc = 0;         // of the input
    bool last = false;
    // Set under the stream's mutex once output, crc and failed are final; until then a block
    // handed over belongs to its worker.
    bool done = false;
    bool failed = false;
};

// A worker's libdeflate compressor at level 5. libdeflate makes only whole
// streams, in less time and fewer bytes than zlib's level 5: every block but
// the last is reopened, so that the next one can follow it.
class DeflateStream::BlockCompressor {
public:
    BlockCompressor() : compressor_(libdeflate_alloc_compressor(kLevel)) {}
    ~BlockCompressor() {
        if (compressor_) libdeflate_free_compressor(compressor_);
    }
    // A copy would free the same compressor twice.
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    bool started() const { return compressor_ != nullptr; }

    bool compress(Block& block) {
        block.crc = libdeflate_crc32(0, block.input.data(), block.input.size());
        const size_t bound = libdeflate_deflate_compress_bound(compressor_, block.input.size());
        // Grows only, so a worker soon stops allocating; the bound guarantees that the compressed
        // block fits.
        if (scratch_.size() < bound) scratch_.resize(bound);
        const size_t size = libdeflate_deflate_compress(compressor_, block.input.data(), block.input.size(),
                                                        scratch_.data(), scratch_.size());
        if (size == 0) return false;
        block.output.assign(scratch_.data(), size);
        // The last block keeps its final-block mark, which ends the joined stream.
        return block.last || reopenDeflateStream(block.output);
    }

private:
    libdeflate_compressor* compressor_;
    std::vector<char> scratch_;  // room for the largest stream a block can give
};

// One zlib deflate state at level 5, raw Deflate, for the stream in one pass.
class DeflateStream::OnePassCompressor {
public:
    OnePassCompressor() {
        started_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawDeflateWindowBits, kMemoryLevel,
                                Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~OnePassCompressor() {
        if (started_) deflateEnd(&stream_);
    }
    // zlib's internal state points back to its z_stream, so the object must stay where it was
    // initialised.
    OnePassCompressor(const OnePassCompressor&) = delete;
    OnePassCompressor& operator=(const OnePassCompressor&) = delete;

    bool started() const { return started_; }

    // Compresses `input` after what came before, ending with `flush`, and
    // hands what deflate gives to `take` (a (data, size) -> bool callable) in
    // pieces of at most kOutputStep bytes.
    template <class Take>
    bool deflateInto(std::string_view input, int flush, Take&& take) {
        // Runs at least once, so that finishing with empty input still reaches deflate.
        do {
            const size_t slice = std::min(input.size(), kMaxSlice);
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            stream_.avail_in = static_cast<uInt>(slice);
            input.remove_prefix(slice);
            // Only the last slice carries the caller's flush: 2.5 GiB goes in as 1, 1 and 0.5 GiB,
            // the first two with Z_NO_FLUSH.
            const int mode = input.empty() ? flush : Z_NO_FLUSH;
            for (;;) {
                stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
                stream_.avail_out = static_cast<uInt>(output_.size());
                const int code = deflate(&stream_, mode);
                // Z_BUF_ERROR is let through: it only says that no progress was possible, as when
                // the previous call took the last input and exactly filled the output. The room
                // left unused then ends the loop.
                if (code == Z_STREAM_ERROR) return false;
                const size_t produced = output_.size() - stream_.avail_out;
                if (produced > 0 && !take(output_.data(), produced)) return false;
                // Done when all input is taken and deflate left output room unused
                // (for a flush: when it has written all it had to).
                if (mode == Z_FINISH ? code == Z_STREAM_END
                                     : (stream_.avail_in == 0 && stream_.avail_out != 0)) {
                    break;
                }
            }
        } while (!input.empty());
        return true;
    }

private:
    // Zeroed, so that zlib uses its default allocation functions.
    z_stream stream_{};
    bool started_ = false;
    std::array<char, kOutputStep> output_{};
};

size_t DeflateStream::defaultWorkers() {
    const size_t cores = std::thread::hardware_concurrency();
    // hardware_concurrency may give 0 when the count is unknown; that becomes one worker.
    return std::clamp<size_t>(cores, 1, kMaxWorkers);
}

Result<std::unique_ptr<DeflateStream>> DeflateStream::start(Output output, size_t workers,
                                                            size_t blockSize) {
    std::unique_ptr<DeflateStream> stream(
        new DeflateStream(std::move(output), std::max(blockSize, kMinBlockSize)));
    for (size_t i = 0; i < workers; ++i) {
        auto compressor = std::make_unique<BlockCompressor>();
        if (!compressor->started()) break;
        BlockCompressor* own = compressor.get();
        try {
            // The thread keeps raw pointers to the stream and its compressor. Both are heap
            // objects, so they stay in place when their unique_ptrs move.
            stream->threads_.emplace_back([s = stream.get(), own] { s->work(*own); });
        } catch (const std::system_error&) {
            break;  // fewer workers, or the one pass
        }
        stream->compressors_.push_back(std::move(compressor));
    }
    // Reached with zero workers asked for, or when not even the first could be started.
    if (stream->threads_.empty()) {
        stream->onePass_ = std::make_unique<OnePassCompressor>();
        if (!stream->onePass_->started()) {
            return Error::generic("zip: cannot start the Deflate compressor");
        }
    } else {
        // Two blocks per worker, one being compressed and one waiting: 4 workers give 8. This
        // bounds the memory held when input comes faster than it is compressed.
        stream->maxInFlight_ = 2 * stream->threads_.size();
        stream->filling_ = std::make_unique<Block>();
        stream->filling_->input.reserve(stream->blockSize_);
    }
    return stream;
}

DeflateStream::DeflateStream(Output output, size_t blockSize)
    : output_(std::move(output)), blockSize_(blockSize),
      crc_(static_cast<uint32_t>(crc32_z(0, nullptr, 0))) {}

// Workers stop after the block in hand and leave waiting ones uncompressed. They must be joined
// before the members they use are destroyed.
DeflateStream::~DeflateStream() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    handedOver_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// Keeps the first failure: later ones don't replace it, and write and finish return it from then
// on.
Status DeflateStream::fail(Status failure) {
    if (state_) state_ = std::move(failure);
    return state_;
}

Status DeflateStream::write(std::string_view data) {
    if (!state_) return state_;
    if (finished_) return fail(Error::generic("zip: the Deflate stream is already finished"));
    inputSize_ += data.size();
    if (onePass_) {
        crc_ = static_cast<uint32_t>(
            crc32_z(crc_, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        return deflateOnePass(data, Z_NO_FLUSH);
    }
    while (!data.empty()) {
        // At least 1, since a block is handed over as soon as it is full.
        const size_t take = std::min(data.size(), blockSize_ - filling_->input.size());
        filling_->input.append(data.data(), take);
        data.remove_prefix(take);
        if (filling_->input.size() == blockSize_) {
            if (Status handed = handOver(false); !handed) return fail(std::move(handed));
        }
    }
    return Status::success();
}

Status DeflateStream::finish() {
    if (!state_) return state_;
    if (finished_) return fail(Error::generic("zip: the Deflate stream is already finished"));
    if (onePass_) {
        finished_ = true;
        return deflateOnePass({}, Z_FINISH);
    }
    // Handed over even when empty, as after input that exactly filled the previous block: some
    // block has to carry the final mark.
    Status handed = handOver(true);
    finished_ = true;
    if (!handed) return fail(std::move(handed));
    // A limit of 0 waits for every block still in flight.
    if (Status passed = passOn(0); !passed) return fail(std::move(passed));
    return Status::success();
}

Status DeflateStream::deflateOnePass(std::string_view data, int flush) {
    Status passed;
    const bool deflated = onePass_->deflateInto(data, flush, [&](const char* bytes, size_t size) {
        outputSize_ += size;
        passed = output_(std::string_view(bytes, size));
        return passed.ok();
    });
    // Checked first, because a failing output also makes deflateInto return false and its own
    // error says more.
    if (!passed) return fail(std::move(passed));
    if (!deflated) return fail(Error::generic("zip: Deflate failed"));
    return Status::success();
}

Status DeflateStream::handOver(bool last) {
    Block& block = *filling_;
    block.last = last;
    block.done = false;
    block.failed = false;
    // Room in flight first: the oldest blocks are passed on as they are done.
    if (Status passed = passOn(maxInFlight_ - 1); !passed) return passed;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(filling_.get());
        // The queue for workers holds a plain pointer; ownership goes to the in-flight queue,
        // which keeps stream order.
        inFlight_.push_back(std::move(filling_));
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    handedOver_.notify_one();
    if (!filling_) filling_ = std::make_unique<Block>();
    filling_->input.clear();
    filling_->input.reserve(blockSize_);
    // Whatever is done by now goes on at once.
    return passOn(maxInFlight_);
}

// Passes on finished blocks from the front, and waits for the front one only while more than
// `inFlightAtMost` are in flight. A finished block behind an unfinished one stays queued.
Status DeflateStream::passOn(size_t inFlightAtMost) {
    for (;;) {
        std::unique_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            if (inFlight_.empty()) return Status::success();
            if (!inFlight_.front()->done) {
                if (inFlight_.size() <= inFlightAtMost) return Status::success();
                compressed_.wait(lock, [this] { return inFlight_.front()->done; });
            }
            block = std::move(inFlight_.front());
            inFlight_.pop_front();
        }
        // Done without the lock, so that workers can go on while the output takes the bytes.
        Status passed = passOn(*block);
        {
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(block));
        }
        if (!passed) return passed;
    }
}

Status DeflateStream::passOn(const Block& block) {
    if (block.failed) return Error::generic("zip: Deflate failed");
    // Gives the checksum of the joined input from the two checksums and the second part's length,
    // without reading the bytes again.
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.input.size())));
    outputSize_ += block.output.size();
    return output_(block.output);
}

void DeflateStream::work(BlockCompressor& compressor) {
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(mutex_);
            handedOver_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            block = waiting_.front();
            waiting_.pop_front();
        }
        // Runs unlocked: no other thread touches the block until it is marked done.
        const bool compressed = compressor.compress(*block);
        {
            std::lock_guard lock(mutex_);
            block->done = true;
            block->failed = !compressed;
        }
        // Only the calling thread waits here; if the finished block isn't the front one, it goes
        // back to waiting.
        compressed_.notify_one();
    }
}

}  // namespace dw::zip
