/*
 * Checks whether a connect field lists zlib, and keeps one deflate and one inflate stream for as
 * long as the object lives. Both carry state between calls, so packets must pass through compress
 * and decompress in the order they travel. A packet that would not shrink yields nullopt, and the
 * caller then sends the original bytes.
 */
#include "test-server/network_compression.h"

#include "database/wire/packet.h"

namespace dw::testserver {

bool clientAsksForZlib(uint16_t connectField) {
    if (!(connectField & kConnectCompressionOn)) return false;
    // Looks at the fields at bits 10, 6 and 2: 0x8800 shifted right by 10 is 34, whose low four
    // bits are 2, zlib.
    for (int shift = 10; shift >= 2; shift -= 4) {
        if (((connectField >> shift) & 0x0F) == kCompressionSchemeZlib) return true;
    }
    return false;
}

Result<std::unique_ptr<NetworkCompression>> NetworkCompression::create() {
    std::unique_ptr<NetworkCompression> c(new NetworkCompression());
    if (deflateInit(&c->deflate_, Z_DEFAULT_COMPRESSION) != Z_OK) return Error::generic("cannot start zlib");
    // The ready flags let the destructor end just the streams that started, also when the second
    // init below fails.
    c->deflateReady_ = true;
    if (inflateInit(&c->inflate_) != Z_OK) return Error::generic("cannot start zlib");
    c->inflateReady_ = true;
    return c;
}

NetworkCompression::~NetworkCompression() {
    if (deflateReady_) deflateEnd(&deflate_);
    if (inflateReady_) inflateEnd(&inflate_);
}

Result<std::optional<std::string>> NetworkCompression::compress(std::string_view data) {
    std::string out(deflateBound(&deflate_, data.size()) + 64, '\0');
    deflate_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    deflate_.avail_in = static_cast<uInt>(data.size());
    deflate_.next_out = reinterpret_cast<Bytef*>(out.data());
    deflate_.avail_out = static_cast<uInt>(out.size());
    // The full flush ends the output on a byte boundary and drops the history, so later blocks do
    // not refer back to this one even if it is not sent.
    if (deflate(&deflate_, Z_FULL_FLUSH) != Z_OK || deflate_.avail_in != 0) {
        return Error::generic("compression failed");
    }
    out.resize(out.size() - deflate_.avail_out);
    if (out.size() >= data.size()) {
        // Not sent: before the first compressed packet the stream starts
        // again, so that the one that goes out carries the header.
        if (!sentAny_) deflateReset(&deflate_);
        return std::optional<std::string>();
    }
    sentAny_ = true;
    return std::optional<std::string>(std::move(out));
}

Result<std::string> NetworkCompression::decompress(std::string_view data) {
    std::string out;
    inflate_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    inflate_.avail_in = static_cast<uInt>(data.size());
    char buffer[16384];
    // Output that fills the buffer exactly runs the loop once more; inflate then reports
    // Z_BUF_ERROR, which ends it normally.
    do {
        inflate_.next_out = reinterpret_cast<Bytef*>(buffer);
        inflate_.avail_out = sizeof buffer;
        int rc = inflate(&inflate_, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_BUF_ERROR) return Error::protocol("malformed compressed data");
        out.append(buffer, sizeof buffer - inflate_.avail_out);
        if (out.size() > wire::kMaxPacketSize) return Error::protocol("compressed data too long");
        if (rc == Z_BUF_ERROR) break;  // no progress possible: all input used
    } while (inflate_.avail_in > 0 || inflate_.avail_out == 0);
    if (inflate_.avail_in > 0) return Error::protocol("malformed compressed data");
    return out;
}

}  // namespace dw::testserver
