// Turns a complete raw Deflate stream (RFC 1951) into one that another stream
// can follow: the final-block mark of its last block is cleared, and an empty
// stored block after that block's end brings it to a byte boundary, as zlib's
// sync flush does. Compressors that only make whole streams (libdeflate) can so
// compress blocks apart that are joined into one stream.
//
// Where the last block starts and ends is known only by walking the blocks:
// their headers, and in a Huffman block every code up to the end-of-block
// code. The walk decodes the codes without making the output.
#pragma once

#include <string>

namespace dw::zip {

// Reopens `stream` in place. False, with `stream` unchanged, where its bytes are
// not one complete Deflate stream ending within its last byte.
bool reopenDeflateStream(std::string& stream);

}  // namespace dw::zip
