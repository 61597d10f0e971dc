// Network compression of data packets, as a server with compression switched
// on does it once the client asked for it in its connect packet and the
// accept agreed: the data of a packet above the threshold travels
// compressed with zlib (the data flag says so). Each direction is one zlib
// stream for the whole connection: its first compressed packet starts with
// the zlib header, later ones continue it as raw deflate. The server flushes
// fully after each packet, so a packet never refers to an earlier one and a
// client may inflate each on its own.
#pragma once

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw::testserver {

// The connect packet's compression field: the top bit asks for it, the
// schemes the client takes follow in 4-bit fields from bit 10 down.
inline constexpr uint16_t kConnectCompressionOn = 0x8000;
inline constexpr uint8_t kCompressionSchemeZlib = 2;
// The accept packet's compression byte: on, and the chosen scheme in bits 2 to 5.
inline constexpr uint8_t kAcceptCompressionOn = 0x80;
// Data shorter than this travels as it is (SQLNET.COMPRESSION_THRESHOLD's default).
inline constexpr size_t kCompressionThreshold = 1024;

// Whether the connect packet's field asks for compression with zlib.
bool clientAsksForZlib(uint16_t connectField);

class NetworkCompression {
public:
    static Result<std::unique_ptr<NetworkCompression>> create();
    ~NetworkCompression();
    NetworkCompression(const NetworkCompression&) = delete;
    NetworkCompression& operator=(const NetworkCompression&) = delete;

    // The data of one packet in the sending stream's next compressed form;
    // nullopt when that is no shorter than the data (it then travels as it is).
    Result<std::optional<std::string>> compress(std::string_view data);
    // The data of one compressed packet the client sent; fails (Protocol) on
    // anything that is no continuation of its stream.
    Result<std::string> decompress(std::string_view data);

private:
    NetworkCompression() = default;
    z_stream deflate_{};
    z_stream inflate_{};
    bool deflateReady_ = false;
    bool inflateReady_ = false;
    bool sentAny_ = false;  // a compressed packet went out: the header with it
};

}  // namespace dw::testserver
