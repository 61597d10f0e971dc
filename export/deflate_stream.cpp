#include "export/deflate_stream.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <zlib.h>

#if DW_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include "export/deflate_reopen.h"
#endif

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
    std::string input;
    std::string dictionary;   // the bytes right before the input, at most kDictionarySize
    std::string output;
    uint32_t crc = 0;         // of the input
    bool last = false;
    bool done = false;
    bool failed = false;
};

// One zlib deflate state at level 5, raw Deflate, and where the build has
// libdeflate, its compressor at level 5 for the blocks.
class DeflateStream::Compressor {
public:
    // `forBlocks`: for a worker, which compresses blocks apart.
    explicit Compressor(bool forBlocks) {
        started_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawDeflateWindowBits, kMemoryLevel,
                                Z_DEFAULT_STRATEGY) == Z_OK;
#if DW_HAVE_LIBDEFLATE
        if (forBlocks) blocks_ = libdeflate_alloc_compressor(kLevel);
#else
        (void)forBlocks;
#endif
    }
    ~Compressor() {
        if (started_) deflateEnd(&stream_);
#if DW_HAVE_LIBDEFLATE
        if (blocks_) libdeflate_free_compressor(blocks_);
#endif
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    bool started() const { return started_; }

    // Compresses one block on its own, ended on a byte boundary so that the
    // next block can follow, or with the final block.
    bool compress(Block& block) {
#if DW_HAVE_LIBDEFLATE
        block.crc = libdeflate_crc32(0, block.input.data(), block.input.size());
        // libdeflate takes no dictionary, and still makes fewer bytes than
        // zlib's level 5 with one, in less time. A block it cannot end so
        // goes to zlib instead.
        if (blocks_ && compressApart(block)) return true;
#else
        block.crc = static_cast<uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(block.input.data()), block.input.size()));
#endif
        return compressPrimed(block);
    }

    // Compresses `input` after what came before, ending with `flush`, and
    // hands what deflate gives to `take` (a (data, size) -> bool callable) in
    // pieces of at most kOutputStep bytes.
    template <class Take>
    bool deflateInto(std::string_view input, int flush, Take&& take) {
        do {
            const size_t slice = std::min(input.size(), kMaxSlice);
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            stream_.avail_in = static_cast<uInt>(slice);
            input.remove_prefix(slice);
            const int mode = input.empty() ? flush : Z_NO_FLUSH;
            for (;;) {
                stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
                stream_.avail_out = static_cast<uInt>(output_.size());
                const int code = deflate(&stream_, mode);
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
    // zlib: primed with the block's dictionary, ended with a sync flush.
    bool compressPrimed(Block& block) {
        block.output.clear();
        if (deflateReset(&stream_) != Z_OK) return false;
        if (!block.dictionary.empty() &&
            deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(block.dictionary.data()),
                                 static_cast<uInt>(block.dictionary.size())) != Z_OK) {
            return false;
        }
        return deflateInto(block.input, block.last ? Z_FINISH : Z_SYNC_FLUSH,
                           [&block](const char* data, size_t size) {
                               block.output.append(data, size);
                               return true;
                           });
    }

#if DW_HAVE_LIBDEFLATE
    // libdeflate makes whole streams: every block but the last is reopened.
    bool compressApart(Block& block) {
        const size_t bound = libdeflate_deflate_compress_bound(blocks_, block.input.size());
        if (scratch_.size() < bound) scratch_.resize(bound);
        const size_t size = libdeflate_deflate_compress(blocks_, block.input.data(), block.input.size(),
                                                        scratch_.data(), scratch_.size());
        if (size == 0) return false;
        block.output.assign(scratch_.data(), size);
        return block.last || reopenDeflateStream(block.output);
    }

    libdeflate_compressor* blocks_ = nullptr;
    std::vector<char> scratch_;
#endif
    z_stream stream_{};
    bool started_ = false;
    std::array<char, kOutputStep> output_{};
};

size_t DeflateStream::defaultWorkers() {
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, kMaxWorkers);
}

Result<std::unique_ptr<DeflateStream>> DeflateStream::start(Output output, size_t workers,
                                                            size_t blockSize) {
    std::unique_ptr<DeflateStream> stream(
        new DeflateStream(std::move(output), std::max(blockSize, kDictionarySize)));
    for (size_t i = 0; i < workers; ++i) {
        auto compressor = std::make_unique<Compressor>(true);
        if (!compressor->started()) break;
        Compressor* own = compressor.get();
        try {
            stream->threads_.emplace_back([s = stream.get(), own] { s->work(*own); });
        } catch (const std::system_error&) {
            break;  // fewer workers, or the one pass
        }
        stream->compressors_.push_back(std::move(compressor));
    }
    if (stream->threads_.empty()) {
        stream->onePass_ = std::make_unique<Compressor>(false);
        if (!stream->onePass_->started()) {
            return Error::generic("zip: cannot start the Deflate compressor");
        }
    } else {
        stream->maxInFlight_ = 2 * stream->threads_.size();
        stream->filling_ = std::make_unique<Block>();
        stream->filling_->input.reserve(stream->blockSize_);
    }
    return stream;
}

DeflateStream::DeflateStream(Output output, size_t blockSize)
    : output_(std::move(output)), blockSize_(blockSize),
      crc_(static_cast<uint32_t>(crc32_z(0, nullptr, 0))) {}

DeflateStream::~DeflateStream() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    handedOver_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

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
    Status handed = handOver(true);
    finished_ = true;
    if (!handed) return fail(std::move(handed));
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
    if (!passed) return fail(std::move(passed));
    if (!deflated) return fail(Error::generic("zip: Deflate failed"));
    return Status::success();
}

Status DeflateStream::handOver(bool last) {
    Block& block = *filling_;
    block.last = last;
    block.done = false;
    block.failed = false;
    block.dictionary = tail_;
    // The next block's dictionary: the last kDictionarySize bytes handed over.
    if (block.input.size() >= kDictionarySize) {
        tail_.assign(block.input, block.input.size() - kDictionarySize, kDictionarySize);
    } else {
        tail_ += block.input;
        if (tail_.size() > kDictionarySize) tail_.erase(0, tail_.size() - kDictionarySize);
    }
    // Room in flight first: the oldest blocks are passed on as they are done.
    if (Status passed = passOn(maxInFlight_ - 1); !passed) return passed;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(filling_.get());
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
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.input.size())));
    outputSize_ += block.output.size();
    return output_(block.output);
}

void DeflateStream::work(Compressor& compressor) {
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(mutex_);
            handedOver_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            block = waiting_.front();
            waiting_.pop_front();
        }
        const bool compressed = compressor.compress(*block);
        {
            std::lock_guard lock(mutex_);
            block->done = true;
            block->failed = !compressed;
        }
        compressed_.notify_one();
    }
}

}  // namespace dw::zip
