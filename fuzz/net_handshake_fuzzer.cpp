// Plays arbitrary bytes as the listener's answer to the connect packet, then
// reads data packets from what is left: accept, redirect, refuse, resend and
// malformed answers must all end in an answer or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string listener(reinterpret_cast<const char*>(data), size);
    dw::net::NetSession session(std::make_unique<dw::net::MemoryStream>(std::move(listener)));
    auto answer = session.handshake(
        "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=orcl)))", false);
    if (!answer || answer->kind != dw::net::ConnectAnswer::Kind::Accepted) return 0;
    for (int i = 0; i < 4; ++i) {
        if (!session.receive()) break;
    }
    return 0;
}
