/*
 * Checks that a finished raw Deflate stream can be turned, in place, into one that further Deflate
 * data may follow. Sample streams are made with zlib and libdeflate at many settings, reopened,
 * joined with others and inflated as a single stream to compare the contents. A second test feeds
 * in bytes that are not exactly one whole stream and expects a refusal with the string untouched.
 */
#include "export/deflate_reopen.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "tests/support/raw_inflate.h"
#include "tests/support/sample_content.h"

namespace dw::zip {
namespace {

using testing::ContentKind;
using testing::inflateRaw;
using testing::sampleContent;

// One whole raw Deflate stream of `bytes` made by zlib.
std::string zlibStream(const std::string& bytes, int level, int strategy, int memoryLevel = 8) {
    // Negative window bits ask zlib for raw Deflate, without header or trailer. The bound is taken
    // after deflateInit2 because it depends on these settings, and an output that large lets one
    // call with Z_FINISH reach the end of the stream.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, memoryLevel, strategy), Z_OK);
    std::string out(deflateBound(&s, bytes.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The bound is the largest size this compressor can need for the input, so the call cannot run out
// of room, which libdeflate would report as a size of 0.
std::string libdeflateStream(const std::string& bytes, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(compressor, bytes.size()), '\0');
    out.resize(libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

struct MadeStream {
    std::string name;
    std::string content;
    std::string stream;
};

// Streams with every kind of block (stored, fixed and dynamic Huffman codes),
// of one block or many.
std::vector<MadeStream> madeStreams() {
    std::vector<MadeStream> made;
    const std::pair<const char*, ContentKind> kinds[] = {
        {"text", ContentKind::Text}, {"noise", ContentKind::Noise}, {"mixed", ContentKind::Mixed}};
    // The sizes run from nothing to several blocks. A stored block holds at most 65535 bytes, so
    // 200000 bytes at level 0 need more than one, and the final block is then not the first.
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{3000}, size_t{200000}}) {
        for (const auto& [kindName, kind] : kinds) {
            const std::string content = sampleContent(size, kind);
            const std::string what = std::to_string(size) + " " + kindName + " bytes, ";
            made.push_back({what + "zlib level 0", content, zlibStream(content, 0, Z_DEFAULT_STRATEGY)});
            made.push_back({what + "zlib level 1", content, zlibStream(content, 1, Z_DEFAULT_STRATEGY)});
            made.push_back({what + "zlib level 5", content, zlibStream(content, 5, Z_DEFAULT_STRATEGY)});
            made.push_back({what + "zlib level 9", content, zlibStream(content, 9, Z_DEFAULT_STRATEGY)});
            made.push_back({what + "zlib fixed codes", content, zlibStream(content, 5, Z_FIXED)});
            made.push_back({what + "zlib Huffman only", content, zlibStream(content, 5, Z_HUFFMAN_ONLY)});
            made.push_back({what + "zlib run lengths", content, zlibStream(content, 5, Z_RLE)});
            // The smallest memory level ends a block every 128 symbols.
            made.push_back({what + "zlib small blocks", content, zlibStream(content, 5, Z_DEFAULT_STRATEGY, 1)});
            for (int level : {1, 5, 12}) {
                made.push_back({what + "libdeflate level " + std::to_string(level), content,
                                libdeflateStream(content, level)});
            }
        }
    }
    return made;
}

TEST(DeflateReopen, ReopenedStreamsJoinIntoOne) {
    const std::string after = sampleContent(5000, ContentKind::Text);
    const std::string closing = zlibStream(after, 5, Z_DEFAULT_STRATEGY);
    for (const MadeStream& made : madeStreams()) {
        SCOPED_TRACE(made.name);
        std::string reopened = made.stream;
        ASSERT_TRUE(reopenDeflateStream(reopened));
        // Ends as a sync flush does, and reads as the same bytes.
        ASSERT_GE(reopened.size(), 4u);
        // These four bytes are the length 0 and its complement, the tail of an empty stored block.
        // Such a block ends on a byte boundary, which is why another stream can simply be
        // appended.
        EXPECT_EQ(reopened.substr(reopened.size() - 4), std::string("\x00\x00\xff\xff", 4));
        // An empty stored block costs 3 header bits, padding up to a full byte and 4 length bytes.
        // If the last byte has fewer than 3 bits free, that is 5 more bytes, otherwise 4.
        EXPECT_LE(reopened.size(), made.stream.size() + 5);
        // A reopened stream taken twice, then a whole one.
        const auto inflated = inflateRaw(reopened + reopened + closing);
        EXPECT_EQ(inflated.problem, "");
        EXPECT_TRUE(inflated.content == made.content + made.content + after);
        // Without a whole stream after it, the reopened stream has no end.
        EXPECT_NE(inflateRaw(reopened).problem, "");
    }
}

TEST(DeflateReopen, BytesThatAreNotOneWholeStreamAreLeftAsTheyAre) {
    const std::string content = sampleContent(20000, ContentKind::Mixed);
    const std::string whole = zlibStream(content, 5, Z_DEFAULT_STRATEGY);
    const std::string stored = zlibStream(content, 0, Z_DEFAULT_STRATEGY);
    // The short cases are built by hand. 0x07 sets the final bit and block type 3, which Deflate
    // reserves. 0x01 starts a final stored block, and 05 00 is its length of 5, whose complement
    // is FA FF: the first such case has FB instead, the second has it right but brings only 4
    // bytes. The lengths are passed to std::string because of the zero byte inside.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"a reserved block type", "\x07"},
        {"a stored block whose length's complement is wrong", std::string("\x01\x05\x00\xfb\xff", 5) + "hello"},
        {"a stored block longer than the bytes", std::string("\x01\x05\x00\xfa\xff", 5) + "hell"},
        {"a byte after the final block", whole + '\0'},
        {"a whole stream after the final block", whole + whole},
        {"no final block", whole.substr(0, whole.size() - 1)},
    };
    // Cut anywhere: no end-of-block code, or no final block.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, whole.size() / 2, whole.size() - 2}) {
        cases.push_back({"a Huffman stream cut to " + std::to_string(cut) + " bytes", whole.substr(0, cut)});
        cases.push_back({"a stored stream cut to " + std::to_string(cut) + " bytes", stored.substr(0, cut)});
    }
    // Each case goes in as a copy, so that the comparison afterwards shows whether a refused call
    // changed even one byte, for example by editing a block header before it found the stream to
    // be broken.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string kept = bytes;
        EXPECT_FALSE(reopenDeflateStream(kept));
        EXPECT_EQ(kept, bytes);
    }
}

}  // namespace
}  // namespace dw::zip
