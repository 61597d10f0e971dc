// Plays arbitrary bytes as the listener's answer to the connect packet, then
// reads data packets from what is left: accept, redirect, refuse, resend and
// malformed answers must all end in an answer or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "database/net/net_session.h"

namespace {

class ListenerBytes final : public dw::net::ByteStream {
public:
    ListenerBytes(const uint8_t* data, size_t size) : input_(reinterpret_cast<const char*>(data), size) {}
    dw::Status readExact(char* out, size_t size) override {
        if (input_.size() - pos_ < size) return dw::Error::broken("listener gone");
        std::copy_n(input_.data() + pos_, size, out);
        pos_ += size;
        return {};
    }
    dw::Status writeAll(std::string_view) override { return {}; }

private:
    std::string input_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dw::net::NetSession session(std::make_unique<ListenerBytes>(data, size));
    auto answer = session.handshake(
        "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=orcl)))", false);
    if (!answer || answer->kind != dw::net::ConnectAnswer::Kind::Accepted) return 0;
    for (int i = 0; i < 4; ++i) {
        if (!session.receive()) break;
    }
    return 0;
}
