// Plays arbitrary bytes as a client talking to one test-server session: the
// listener exchange, the negotiation and the calls must end the connection
// cleanly on any input, never crash, hang or allocate without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "database/wire/packet.h"
#include "test-server/scenario.h"
#include "test-server/session.h"

namespace {

class ClientBytes final : public dw::wire::ByteStream {
public:
    ClientBytes(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data)), size_(size) {}
    dw::Status readExact(char* out, size_t size) override {
        if (size_ - pos_ < size) return dw::Error::broken("client gone");
        std::copy_n(data_ + pos_, size, out);
        pos_ += size;
        return {};
    }
    dw::Status writeAll(std::string_view) override { return {}; }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr const char* kScenario = R"json({
  "database": {"version": "19.3.0.0.0", "dbTimeZone": "+05:00"},
  "users": [{"name": "scott", "password": "tiger"}],
  "listener": {"services": {"svc": "accept"}, "sids": {}},
  "statements": {
    "SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["7"]]}
  }
})json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dw::testserver::ServerShared* shared = [] {
        auto scenario = dw::testserver::parseScenario(kScenario);
        if (!scenario) std::abort();
        auto* s = new dw::testserver::ServerShared;
        s->scenario = *scenario;
        s->port = 1521;
        return s;
    }();
    ClientBytes stream(data, size);
    dw::testserver::Session session(*shared, stream);
    session.run();
    return 0;
}
