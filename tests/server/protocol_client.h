// A small client of the test server's protocol, written here to read its
// replies byte by byte, and the fixtures the server's protocol tests share:
// the features the vendor's driver cannot show (the announced database time
// zone, the query identifier, region-form zones, dropped query calls,
// stalls) and the listener answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/wire/connect_packet.h"
#include "database/wire/packet.h"
#include "database/ttc/auth_crypto.h"
#include "database/types/column_description.h"
#include "database/wire/tns_constants.h"
#include "database/wire/ttc_constants.h"
#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"
#include "test-server/test_server.h"

namespace dw::testserver {

using wire::ReadBuffer;
using wire::WriteBuffer;

inline constexpr uint8_t kClientFieldVersion = wire::kFieldVersion19_1Ext1;

inline constexpr const char* kScenario = R"json({
  "database": {"version": "19.3.0.0.0", "dbTimeZone": "+05:00"},
  "users": [{"name": "scott", "password": "tiger"}],
  "listener": {
    "services": {"svc": "accept", "weird": {"action": "other"},
                 "moved": {"action": "redirect", "address": "(ADDRESS=(PORT=${PORT}))"}},
    "sids": {}
  },
  "statements": {
    "SELECT TS FROM ZONES": {
      "columns": [{"name": "TS", "type": "TIMESTAMP WITH TIME ZONE"}],
      "rows": [["2024-03-15 05:07:09 region=353"]],
      "queryId": 4294967298
    },
    "SELECT N FROM FLAKY": {
      "columns": [{"name": "N", "type": "NUMBER"}],
      "rows": [["7"]],
      "faults": {"dropQueryCalls": 2}
    },
    "SELECT NAME FROM GBK": {
      "columns": [{"name": "名", "type": "VARCHAR2", "size": 10}],
      "rows": [["中文"]]
    },
    "SELECT X FROM XML": {
      "columns": [{"name": "X", "type": "XMLTYPE"}],
      "rows": [["<a/>"]]
    },
    "SELECT N FROM STALL": {
      "columns": [{"name": "N", "type": "NUMBER"}],
      "rows": [["7"]],
      "faults": {"stallAt": "execute"}
    }
  }
})json";

// zlib as the vendor's Node.js driver uses it for network compression: the
// first compressed packet of a direction holds a zlib stream, each later one
// a raw deflate stream of its own, flushed but never finished.
inline std::string deflatePacketData(std::string_view data, bool first) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, first ? 15 : -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}
// Inflates one packet's data on its own, as that driver does; nullopt when
// it is no such stream.
inline std::optional<std::string> inflatePacketData(std::string_view data, bool first) {
    z_stream z{};
    if (inflateInit2(&z, first ? 15 : -15) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[4096];
    int rc = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_SYNC_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    const bool whole = (rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? std::optional<std::string>(out) : std::nullopt;
}

// The challenge of a phase-one reply's parameters (value, flag) by key.
inline ttc::Challenge challengeOf(std::map<std::string, std::pair<std::string, uint32_t>>& pairs) {
    ttc::Challenge c;
    c.verifierFlag = pairs["AUTH_VFR_DATA"].second;
    c.vfrDataHex = pairs["AUTH_VFR_DATA"].first;
    c.sessionKeyHex = pairs["AUTH_SESSKEY"].first;
    c.vgenCount = pairs["AUTH_PBKDF2_VGEN_COUNT"].first;
    c.cskSaltHex = pairs["AUTH_PBKDF2_CSK_SALT"].first;
    c.sderCount = pairs["AUTH_PBKDF2_SDER_COUNT"].first;
    return c;
}

// A TCP connection to the loopback port.
inline int connectTcp(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// A minimal client of the protocol, enough to read the server's replies.
class MiniClient {
public:
    // Over an already connected stream (TLS).
    explicit MiniClient(std::unique_ptr<wire::ByteStream> stream) : stream_(std::move(stream)) {}

    explicit MiniClient(uint16_t port) : stream_(std::make_unique<SocketStream>(connectTcp(port))) {}

    // Sends a connect packet for the descriptor and returns the listener's answer.
    wire::Packet connect(const std::string& descriptor) {
        Result<wire::Packet> answer = connectRaw(descriptor);
        EXPECT_TRUE(answer) << answer.error().text;
        if (!answer) return {};
        return std::move(answer.value());
    }

    Result<wire::Packet> connectRaw(const std::string& descriptor) {
        wire::ConnectPacket packet;
        packet.version = 319;
        packet.lowestVersion = 300;
        packet.sdu = 8192;
        packet.largeSdu = 8192;
        packet.compression = connectCompression_;
        packet.data = descriptor;
        EXPECT_TRUE(stream_->writeAll(wire::encodeConnectPacket(packet, 0)));
        Result<wire::Packet> answer = wire::readPacket(*stream_, false);
        if (answer) {
            largeSdu_ = answer->type == wire::PacketType::Accept &&
                        (static_cast<uint8_t>(answer->payload[0]) << 8 | static_cast<uint8_t>(answer->payload[1])) >=
                            wire::kTnsVersionMinLargeSdu;
        }
        return answer;
    }

    // A text of a request: bare when the client negotiated without the
    // conversion-length flag.
    void writeText(WriteBuffer& out, const std::string& text) const {
        if (bareTexts_) {
            out.writeBytes(text);
        } else {
            out.writeBytesWithLength(text);
        }
    }

    // The next packet as it arrives.
    Result<wire::Packet> readPacket() { return wire::readPacket(*stream_, largeSdu_); }

    // Sends `out` in one data packet, or split over packets of the unit set
    // with setSendUnit, as a client sends a request longer than its SDU.
    // With setCompressSends, packets of more than 1024 bytes of data go
    // compressed (deflatePacketData).
    void send(const WriteBuffer& out) {
        if (out.data().empty()) {
            ASSERT_TRUE(stream_->writeAll(wire::encodeDataPacket("", largeSdu_)));
            return;
        }
        const size_t room = sendUnit_ == 0 ? out.data().size() : sendUnit_ - wire::kHeaderSize - wire::kDataFlagsSize;
        for (size_t pos = 0; pos < out.data().size(); pos += room) {
            std::string piece = out.data().substr(pos, room);
            uint16_t flags = 0;
            if (compressSends_ && piece.size() > 1024) {
                piece = deflatePacketData(piece, !sentCompressed_);
                sentCompressed_ = true;
                flags = wire::kDataFlagsCompressed;
            }
            ASSERT_TRUE(stream_->writeAll(wire::encodeDataPacket(piece, largeSdu_, flags)));
        }
    }
    // One data packet of `data` with `flags`, as it is.
    void sendRawData(const std::string& data, uint16_t flags) {
        ASSERT_TRUE(stream_->writeAll(wire::encodeDataPacket(data, largeSdu_, flags)));
    }
    void setSendUnit(size_t unit) { sendUnit_ = unit; }
    void setCompressSends(bool on) { compressSends_ = on; }
    // The compression field of the next connect packet (0: none asked for).
    void setConnectCompression(uint16_t field) { connectCompression_ = field; }
    // The protocol message of a client that knows version 6 only.
    void sendProtocolMessage() {
        WriteBuffer protocol;
        protocol.writeU8(wire::kMsgProtocol);
        protocol.writeU8(6);
        protocol.writeU8(0);
        protocol.writeBytes(std::string_view("mini\0", 5));
        send(protocol);
    }
    void sendMarker(uint8_t value) { ASSERT_TRUE(stream_->writeAll(wire::encodeMarkerPacket(value, largeSdu_))); }

    // The next reply, over as many packets as it takes; failure when the server closed.
    // A compressed packet's data arrives inflated (inflatePacketData).
    Result<std::string> reply() {
        Result<wire::Packet> packet = wire::readPacket(*stream_, largeSdu_);
        if (!packet) return packet.takeError();
        std::string data = packet->payload.substr(wire::kDataFlagsSize);
        if (packet->type != wire::PacketType::Data) return data;
        const uint16_t flags = static_cast<uint16_t>(static_cast<uint8_t>(packet->payload[0]) << 8 |
                                                     static_cast<uint8_t>(packet->payload[1]));
        if (!(flags & wire::kDataFlagsCompressed)) return data;
        ++compressedReplies_;
        std::optional<std::string> inflated = inflatePacketData(data, compressedReplies_ == 1);
        if (!inflated) return Error::protocol("compressed data that does not inflate on its own");
        return *inflated;
    }
    // How many compressed packets reply() has read.
    int compressedReplies() const { return compressedReplies_; }

    bool replyWithin(int ms) {
        pollfd p{static_cast<SocketStream&>(*stream_).fd(), POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // Protocol and data-type negotiation, asking for character data in `charset`.
    // `encoding` holds the client's encoding flags: the thin drivers set the
    // conversion-length flag and take 2-byte type codes, the JDBC thin
    // driver's classic login does neither. `ttc32k`: the client offers 32K
    // chunks in its runtime capabilities.
    // `fieldVersion`: from 23.1 ext 1 every call carries a token number, and
    // from 23.4 the client also takes up "end of request" mode.
    void negotiate(uint16_t charset = wire::kCharsetUtf8,
                   uint8_t encoding = wire::kEncodingMultiByte | wire::kEncodingConvLength, bool ttc32k = false,
                   uint8_t fieldVersion = kClientFieldVersion) {
        fieldVersion_ = fieldVersion;
        sendProtocolMessage();
        ASSERT_TRUE(reply());
        WriteBuffer types;
        types.writeU8(wire::kMsgDataTypes);
        types.writeU16LE(charset);
        types.writeU16LE(wire::kCharsetUtf8);
        types.writeU8(encoding);
        bareTexts_ = (encoding & wire::kEncodingConvLength) == 0;
        std::string caps(wire::kCcapCount, '\0');
        caps[wire::kCcapFieldVersion] = static_cast<char>(fieldVersion);
        caps[wire::kCcapUb2Dty] = bareTexts_ ? 0 : 1;
        if (fieldVersion >= wire::kFieldVersion23_4) caps[wire::kCcapTtc4] = static_cast<char>(wire::kCcapEndOfRequest);
        types.writeBytesWithLength(caps);
        std::string runtimeCaps(wire::kRcapCount, '\0');
        if (ttc32k) runtimeCaps[wire::kRcapTtc] = static_cast<char>(wire::kRcapTtc32k);
        types.writeBytesWithLength(runtimeCaps);
        // Every type the server can send.
        for (int t = 0; t <= static_cast<int>(ColumnType::RefCursor); ++t) {
            uint8_t code = typeInfo(static_cast<ColumnType>(t)).oracleType;
            for (uint16_t field : {uint16_t{code}, uint16_t{code}, uint16_t{1}, uint16_t{0}}) {
                bareTexts_ ? types.writeU8(static_cast<uint8_t>(field)) : types.writeU16BE(field);
            }
        }
        bareTexts_ ? types.writeU8(0) : types.writeU16BE(0);
        send(types);
        ASSERT_TRUE(reply());
    }

    // Sends an auth message; returns the PARAMETER pairs (value, flag) or the error number.
    std::map<std::string, std::pair<std::string, uint32_t>> auth(
        uint8_t function, const std::string& user, const std::map<std::string, std::string>& pairs,
        uint32_t& errorNumber, uint32_t mode = wire::kAuthModeLogon | wire::kAuthModeWithPassword) {
        WriteBuffer out;
        out.writeU8(wire::kMsgFunction);
        out.writeU8(function);
        out.writeU8(1);
        writeToken(out);
        out.writeU8(1);
        out.writeUB4(static_cast<uint32_t>(user.size()));
        out.writeUB4(mode);
        out.writeU8(1);
        out.writeUB4(static_cast<uint32_t>(pairs.size()));
        out.writeU8(1);
        out.writeU8(1);
        writeText(out, user);
        for (const auto& [key, value] : pairs) {
            out.writeStringWithUB4Length(key);
            out.writeStringWithUB4Length(value);
            out.writeUB4(0);
        }
        send(out);
        std::map<std::string, std::pair<std::string, uint32_t>> result;
        errorNumber = 0;
        Result<std::string> payload = reply();
        if (!payload) return result;
        ReadBuffer in(*payload);
        uint8_t type = in.readU8();
        if (type == wire::kMsgError) {
            errorNumber = readError(in).first;
            return result;
        }
        EXPECT_EQ(type, wire::kMsgParameter);
        uint16_t count = in.readUB2();
        for (uint16_t i = 0; i < count && !in.failed(); ++i) {
            std::string key = in.readStringWithUB4Length();
            std::string value = in.readStringWithUB4Length();
            result[key] = {value, in.readUB4()};
        }
        EXPECT_EQ(in.readU8(), wire::kMsgStatus);
        EXPECT_FALSE(in.failed());
        return result;
    }

    // Logs in with the full exchange; returns the phase-one parameters.
    // `mode` and `extra` pairs go with both phases; `newPassword` (the
    // change-password mode) goes encrypted as AUTH_NEWPASSWORD.
    std::map<std::string, std::pair<std::string, uint32_t>> login(
        const std::string& user, const std::string& password, uint32_t& errorNumber,
        uint32_t mode = wire::kAuthModeLogon | wire::kAuthModeWithPassword,
        const std::map<std::string, std::string>& extra = {}, const std::string& newPassword = {}) {
        auto challenge = auth(wire::kFuncAuthPhaseOne, user, {}, errorNumber, mode);
        ttc::Challenge c = challengeOf(challenge);
        Result<ttc::ClientAnswer> answer = ttc::answerChallenge(c, password);
        EXPECT_TRUE(answer);
        if (!answer) return challenge;
        comboKey_ = answer->comboKey;
        std::map<std::string, std::string> pairs = extra;
        pairs["AUTH_SESSKEY"] = answer->sessionKeyHex;
        pairs["AUTH_PBKDF2_SPEEDY_KEY"] = answer->speedyKeyHex;
        pairs["AUTH_PASSWORD"] = answer->passwordHex;
        if (!newPassword.empty()) pairs["AUTH_NEWPASSWORD"] = encryptedHex(newPassword);
        auto session = auth(wire::kFuncAuthPhaseTwo, user, pairs, errorNumber, mode);
        if (errorNumber == 0) {
            std::optional<std::string> proof = crypto::fromHex(session["AUTH_SVR_RESPONSE"].first);
            EXPECT_TRUE(proof && crypto::checkServerResponse(answer->comboKey, *proof));
        }
        return challenge;
    }

    // A password encrypted with the session's key, as hex.
    std::string encryptedHex(const std::string& password) const {
        Result<std::string> encrypted = crypto::encryptPassword(comboKey_, std::string(16, 'S'), password);
        EXPECT_TRUE(encrypted);
        return encrypted ? crypto::toHex(*encrypted) : std::string();
    }

    // How a column is defined: its wire type and continuation flags.
    struct Define {
        uint8_t type;
        uint32_t continuation;
    };

    // The fields of an execute call that tests vary; the rest is written as
    // the thin drivers write it.
    struct ExecuteCall {
        std::optional<std::string> sql;  // none: a cursor executed again without its text
        uint32_t options = wire::kExecParse | wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql;
        uint32_t cursorId = 0;
        uint32_t rowsToFetch = 10;       // in the call's header
        uint32_t binds = 0;              // bind metadata entries, which the caller writes after the call
        std::vector<Define> defines;
        std::array<uint32_t, 13> al8i4{};
    };

    // Writes an execute call up to its al8i4 array and its defines.
    void writeExecute(WriteBuffer& out, const ExecuteCall& call) const {
        out.writeU8(wire::kMsgFunction);
        out.writeU8(wire::kFuncExecute);
        out.writeU8(2);
        writeToken(out);
        out.writeUB4(call.options);
        out.writeUB4(call.cursorId);
        out.writeU8(call.sql ? 1 : 0);   // pointer (SQL)
        out.writeUB4(call.sql ? static_cast<uint32_t>(call.sql->size()) : 0);
        out.writeU8(1);                  // pointer (al8i4)
        out.writeUB4(13);
        out.writeU8(0);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeUB4(call.rowsToFetch);
        out.writeUB4(wire::kMaxLongLength);
        out.writeU8(call.binds == 0 ? 0 : 1);  // pointer (binds)
        out.writeUB4(call.binds);
        for (int i = 0; i < 5; ++i) out.writeU8(0);
        out.writeU8(call.defines.empty() ? 0 : 1);  // defines
        out.writeUB4(static_cast<uint32_t>(call.defines.size()));
        out.writeUB4(0);
        out.writeU8(0);
        out.writeU8(1);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeUB4(0);
        out.writeU8(0);                  // DML row counts
        out.writeUB4(0);
        out.writeU8(0);
        out.writeU8(0);                  // field version 12.2 and later: SQL signature, SQL id
        out.writeUB4(0);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeU8(0);
        out.writeU8(0);                  // chunk ids
        out.writeUB4(0);
        if (call.sql) writeText(out, *call.sql);
        for (uint32_t value : call.al8i4) out.writeUB4(value);
        for (const Define& d : call.defines) {
            out.writeU8(d.type);
            out.writeU8(1);              // flags
            out.writeU8(0);
            out.writeU8(0);
            out.writeUB4(4000);          // max size
            out.writeUB4(0);
            out.writeUB8(d.continuation);
            out.writeUB4(0);             // OID
            out.writeUB2(0);
            out.writeUB2(wire::kCharsetUtf8);
            out.writeU8(1);              // character set form
            out.writeUB4(0);             // LOB prefetch length
            out.writeUB4(0);             // oaccolid
        }
    }

    // Sends an execute of a query (by default parse, execute, fetch up to 10
    // rows), after `prefix` (piggybacks), defining `defines`. With
    // `rowsInAl8i4`, the rows to fetch go in al8i4[1] only (as the JDBC thin
    // driver's define call names them).
    void execute(const std::string& sql,
                 uint32_t options = wire::kExecParse | wire::kExecExecute | wire::kExecFetch | wire::kExecNotPlsql,
                 uint32_t cursorId = 0, const std::string& prefix = {}, const std::vector<Define>& defines = {},
                 bool rowsInAl8i4 = false) {
        ExecuteCall call;
        call.sql = sql;
        call.options = options;
        call.cursorId = cursorId;
        call.rowsToFetch = rowsInAl8i4 ? 0 : 10;
        call.defines = defines;
        call.al8i4[7] = 1;
        if (rowsInAl8i4) call.al8i4[1] = 10;
        WriteBuffer out;
        out.writeBytes(prefix);
        writeExecute(out, call);
        send(out);
    }

    // Error message fields after the type byte: (number, cursor id).
    static std::pair<uint32_t, uint16_t> readError(ReadBuffer& in) {
        in.readUB4();
        in.readUB2();
        in.readUB4();
        in.readUB2();
        in.readUB2();
        in.readUB2();
        uint16_t cursor = in.readUB2();
        in.readSB2();
        for (int i = 0; i < 6; ++i) in.readU8();
        in.readUB4();
        in.readUB2();
        in.readU8();
        in.readUB4();
        in.readUB2();
        in.readUB4();
        in.readU8();
        in.readU8();
        in.readUB2();
        in.readUB4();
        in.readUB4();
        in.readUB2();
        in.readUB4();
        in.readUB2();
        uint32_t number = in.readUB4();
        in.readUB8();
        if (number != 0) in.readBytesWithLength();
        return {number, cursor};
    }

    // The token number of the calls written next (pipelined calls number theirs).
    uint64_t token = 0;
    // Writes it where the negotiated field version has the field.
    void writeToken(WriteBuffer& out) const {
        if (fieldVersion_ >= wire::kFieldVersion23_1Ext1) out.writeUB8(token);
    }

private:
    std::unique_ptr<wire::ByteStream> stream_;
    bool largeSdu_ = false;
    bool bareTexts_ = false;
    size_t sendUnit_ = 0;
    uint16_t connectCompression_ = 0;
    bool compressSends_ = false;
    bool sentCompressed_ = false;
    int compressedReplies_ = 0;
    std::string comboKey_;  // the session's key after login()
    uint8_t fieldVersion_ = kClientFieldVersion;
};

// A TLS client stream that trusts any certificate (the test makes its own).
class TlsClientStream : public wire::ByteStream {
public:
    explicit TlsClientStream(uint16_t port) : ctx_(SSL_CTX_new(TLS_client_method())), socket_(connectTcp(port)) {
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, socket_.fd());
        handshakeOk_ = SSL_connect(ssl_) == 1;
    }
    ~TlsClientStream() override {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
    }
    bool handshakeOk() const { return handshakeOk_; }
    Status readExact(char* data, size_t size) override {
        while (size > 0) {
            int n = SSL_read(ssl_, data, static_cast<int>(size));
            if (n <= 0) return Error::broken("TLS read failed");
            data += n;
            size -= static_cast<size_t>(n);
        }
        return {};
    }
    Status writeAll(std::string_view data) override {
        if (SSL_write(ssl_, data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size())) {
            return Error::broken("TLS write failed");
        }
        return {};
    }

private:
    SSL_CTX* ctx_;
    SocketStream socket_;
    SSL* ssl_ = nullptr;
    bool handshakeOk_ = false;
};

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scenario = parseScenario(kScenario);
        ASSERT_TRUE(scenario) << scenario.error().text;
        auto started = TestServer::start(scenario.value(), ServerOptions{});
        ASSERT_TRUE(started) << started.error().text;
        server_ = std::move(started.value());
    }
    void TearDown() override {
        if (server_) server_->stop();
    }

    std::unique_ptr<MiniClient> loggedIn(std::map<std::string, std::pair<std::string, uint32_t>>* challenge = nullptr) {
        auto client = std::make_unique<MiniClient>(server_->port());
        EXPECT_EQ(client->connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, wire::PacketType::Accept);
        client->negotiate();
        uint32_t error = 0;
        auto params = client->login("scott", "tiger", error);
        EXPECT_EQ(error, 0u);
        if (challenge) *challenge = params;
        return client;
    }

    std::unique_ptr<TestServer> server_;
};

// A test server playing `json`; null (with a failed expectation) when it does not start.
inline std::unique_ptr<TestServer> startScenario(const std::string& json) {
    auto scenario = parseScenario(json);
    EXPECT_TRUE(scenario) << (scenario ? "" : scenario.error().text);
    if (!scenario) return nullptr;
    auto started = TestServer::start(scenario.value(), ServerOptions{});
    EXPECT_TRUE(started);
    return started ? std::move(started.value()) : nullptr;
}

inline uint16_t u16At(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) << 8 | static_cast<uint8_t>(bytes[offset + 1]));
}

// Sends the protocol message and a data-types message with `caps` and
// `runtime` capabilities, `zone` (TZ_EX) and `list` (already encoded);
// returns the data-types reply.
inline std::string dataTypesReply(MiniClient& client, const std::string& caps, const std::string& runtime,
                           const std::string& zone, const std::string& list) {
    client.sendProtocolMessage();
    Result<std::string> first = client.reply();
    EXPECT_TRUE(first);
    WriteBuffer types;
    types.writeU8(wire::kMsgDataTypes);
    types.writeU16LE(wire::kCharsetUtf8);
    types.writeU16LE(wire::kCharsetUtf8);
    types.writeU8(3);
    types.writeBytesWithLength(caps);
    types.writeBytesWithLength(runtime);
    types.writeBytes(zone);
    types.writeBytes(list);
    client.send(types);
    Result<std::string> reply = client.reply();
    EXPECT_TRUE(reply);
    return reply ? *reply : std::string();
}

// A LOB read of `amount` from the start; the reply's payload.
inline Result<std::string> readLob(MiniClient& client, const std::string& locator, uint64_t amount) {
    WriteBuffer out;
    out.writeU8(wire::kMsgFunction);
    out.writeU8(wire::kFuncLobOp);
    out.writeU8(5);
    out.writeU8(1);
    out.writeUB4(static_cast<uint32_t>(locator.size()));  // source locator
    out.writeU8(0);
    out.writeUB4(0);
    out.writeUB4(0);
    out.writeUB4(0);
    out.writeU8(0);
    out.writeU8(0);
    out.writeU8(0);
    out.writeUB4(wire::kLobOpRead);
    out.writeU8(0);
    out.writeU8(0);
    out.writeUB8(1);  // offset
    out.writeUB8(0);
    out.writeU8(1);   // send amount
    for (int k = 0; k < 3; ++k) out.writeU16BE(0);
    out.writeBytes(locator);
    out.writeUB8(amount);
    client.send(out);
    return client.reply();
}

}  // namespace dw::testserver
