// Plays arbitrary bytes as the server's replies to LOB READ calls, with a
// locator from the input, through the client's piece-by-piece LOB reader.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/ttc/capabilities.h"
#include "database/ttc/channel.h"
#include "database/ttc/messages/lob_message.h"
#include "fuzz/fuzz_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    std::string locator = in.ConsumeRandomLengthString(120);
    std::string replies = in.ConsumeRemainingBytesAsString();
    (void)dw::ttc::lobContentIsUtf16(locator);
    // Bit 6: the replies as length-prefixed packets (as the seeds have them), else cut evenly.
    dw::net::NetSession session(std::make_unique<dw::net::MemoryStream>(
        (mode & 0x40) ? dw::fuzzing::chunksAsDataPackets(replies)
                      : dw::fuzzing::asDataPackets(replies, 1 + (mode & 3))));
    dw::ttc::Capabilities caps(false);
    caps.fieldVersion = (mode & 4) ? dw::wire::kFieldVersion12_1 : dw::wire::kFieldVersion19_1;
    dw::ttc::Channel channel(session, caps);
    (void)dw::ttc::readLobContent(channel, locator, (mode & 8) ? 64 : 1 << 20);
    return 0;
}
