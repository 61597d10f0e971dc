// The server's protocol replies read byte by byte by a small client written
// here: the features the vendor's driver cannot show (the announced database
// time zone, the query identifier, region-form zones, dropped query calls,
// stalls) and the listener answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "database/wire/packet.h"
#include "database/ttc/auth_crypto.h"
#include "database/types/column_description.h"
#include "database/wire/tns_constants.h"
#include "database/wire/ttc_constants.h"
#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"
#include "test-server/test_server.h"
#include "tests/support/temp_dir.h"

namespace dw::testserver {
namespace {

using ttc::ReadBuffer;
using ttc::WriteBuffer;

constexpr uint8_t kClientFieldVersion = ttc::kFieldVersion19_1Ext1;

const char* kScenario = R"json({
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

// The challenge of a phase-one reply's parameters (value, flag) by key.
ttc::auth::Challenge challengeOf(std::map<std::string, std::pair<std::string, uint32_t>>& pairs) {
    ttc::auth::Challenge c;
    c.verifierFlag = pairs["AUTH_VFR_DATA"].second;
    c.vfrDataHex = pairs["AUTH_VFR_DATA"].first;
    c.sessionKeyHex = pairs["AUTH_SESSKEY"].first;
    c.vgenCount = pairs["AUTH_PBKDF2_VGEN_COUNT"].first;
    c.cskSaltHex = pairs["AUTH_PBKDF2_CSK_SALT"].first;
    c.sderCount = pairs["AUTH_PBKDF2_SDER_COUNT"].first;
    return c;
}

// A minimal client of the protocol, enough to read the server's replies.
class MiniClient {
public:
    // Over an already connected stream (TLS).
    explicit MiniClient(std::unique_ptr<net::ByteStream> stream) : stream_(std::move(stream)) {}

    explicit MiniClient(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        stream_ = std::make_unique<SocketStream>(fd);
    }

    // Sends a connect packet for the descriptor and returns the listener's answer.
    net::Packet connect(const std::string& descriptor) {
        Result<net::Packet> answer = connectRaw(descriptor);
        EXPECT_TRUE(answer) << answer.error().text;
        if (!answer) return {};
        return std::move(answer.value());
    }

    Result<net::Packet> connectRaw(const std::string& descriptor) {
        std::string packet(net::kConnectHeaderSize, '\0');
        auto put16 = [&](size_t at, uint16_t v) {
            packet[at] = static_cast<char>(v >> 8);
            packet[at + 1] = static_cast<char>(v);
        };
        put16(0, static_cast<uint16_t>(packet.size() + descriptor.size()));
        packet[net::kOffsetType] = static_cast<char>(net::PacketType::Connect);
        put16(net::kConnectOffsetVersion, 319);
        put16(net::kConnectOffsetMinVersion, 300);
        put16(net::kConnectOffsetSdu, 8192);
        put16(net::kConnectOffsetDataLength, static_cast<uint16_t>(descriptor.size()));
        put16(net::kConnectOffsetDataOffset, static_cast<uint16_t>(net::kConnectHeaderSize));
        packet[net::kConnectOffsetLargeSdu + 2] = 0x20;  // 8192
        EXPECT_TRUE(stream_->writeAll(packet + descriptor));
        Result<net::Packet> answer = net::readPacket(*stream_, false);
        if (answer) {
            largeSdu_ = answer->type == net::PacketType::Accept &&
                        (static_cast<uint8_t>(answer->payload[0]) << 8 | static_cast<uint8_t>(answer->payload[1])) >=
                            net::kTnsVersionMinLargeSdu;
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
    Result<net::Packet> readPacket() { return net::readPacket(*stream_, largeSdu_); }

    void send(const WriteBuffer& out) { ASSERT_TRUE(stream_->writeAll(net::encodeDataPacket(out.data(), largeSdu_))); }
    void sendMarker(uint8_t value) { ASSERT_TRUE(stream_->writeAll(net::encodeMarkerPacket(value, largeSdu_))); }

    // The next reply, over as many packets as it takes; failure when the server closed.
    Result<std::string> reply() {
        Result<net::Packet> packet = net::readPacket(*stream_, largeSdu_);
        if (!packet) return packet.takeError();
        return packet->payload.substr(net::kDataFlagsSize);
    }

    bool replyWithin(int ms) {
        pollfd p{static_cast<SocketStream&>(*stream_).fd(), POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // Protocol and data-type negotiation, asking for character data in `charset`.
    // `encoding` holds the client's encoding flags: the thin drivers set the
    // conversion-length flag and take 2-byte type codes, the JDBC thin
    // driver's classic login does neither. `ttc32k`: the client offers 32K
    // chunks in its runtime capabilities.
    void negotiate(uint16_t charset = ttc::kCharsetUtf8,
                   uint8_t encoding = ttc::kEncodingMultiByte | ttc::kEncodingConvLength, bool ttc32k = false) {
        WriteBuffer protocol;
        protocol.writeU8(ttc::kMsgProtocol);
        protocol.writeU8(6);
        protocol.writeU8(0);
        protocol.writeBytes(std::string_view("mini\0", 5));
        send(protocol);
        ASSERT_TRUE(reply());
        WriteBuffer types;
        types.writeU8(ttc::kMsgDataTypes);
        types.writeU16LE(charset);
        types.writeU16LE(ttc::kCharsetUtf8);
        types.writeU8(encoding);
        bareTexts_ = (encoding & ttc::kEncodingConvLength) == 0;
        std::string caps(ttc::kCcapCount, '\0');
        caps[ttc::kCcapFieldVersion] = static_cast<char>(kClientFieldVersion);
        caps[ttc::kCcapUb2Dty] = bareTexts_ ? 0 : 1;
        types.writeBytesWithLength(caps);
        std::string runtimeCaps(ttc::kRcapCount, '\0');
        if (ttc32k) runtimeCaps[ttc::kRcapTtc] = static_cast<char>(ttc::kRcapTtc32k);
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
        uint32_t& errorNumber) {
        WriteBuffer out;
        out.writeU8(ttc::kMsgFunction);
        out.writeU8(function);
        out.writeU8(1);
        out.writeU8(1);
        out.writeUB4(static_cast<uint32_t>(user.size()));
        out.writeUB4(ttc::kAuthModeLogon | ttc::kAuthModeWithPassword);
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
        if (type == ttc::kMsgError) {
            errorNumber = readError(in).first;
            return result;
        }
        EXPECT_EQ(type, ttc::kMsgParameter);
        uint16_t count = in.readUB2();
        for (uint16_t i = 0; i < count && !in.failed(); ++i) {
            std::string key = in.readStringWithUB4Length();
            std::string value = in.readStringWithUB4Length();
            result[key] = {value, in.readUB4()};
        }
        EXPECT_EQ(in.readU8(), ttc::kMsgStatus);
        EXPECT_FALSE(in.failed());
        return result;
    }

    // Logs in with the full exchange; returns the phase-one parameters.
    std::map<std::string, std::pair<std::string, uint32_t>> login(const std::string& user,
                                                                  const std::string& password,
                                                                  uint32_t& errorNumber) {
        auto challenge = auth(ttc::kFuncAuthPhaseOne, user, {}, errorNumber);
        ttc::auth::Challenge c = challengeOf(challenge);
        Result<ttc::auth::ClientAnswer> answer = ttc::auth::answerChallenge(c, password);
        EXPECT_TRUE(answer);
        if (!answer) return challenge;
        auto session = auth(ttc::kFuncAuthPhaseTwo, user,
                            {{"AUTH_SESSKEY", answer->sessionKeyHex},
                             {"AUTH_PBKDF2_SPEEDY_KEY", answer->speedyKeyHex},
                             {"AUTH_PASSWORD", answer->passwordHex}},
                            errorNumber);
        if (errorNumber == 0) {
            std::optional<std::string> proof = ttc::auth::fromHex(session["AUTH_SVR_RESPONSE"].first);
            EXPECT_TRUE(proof && ttc::auth::checkServerResponse(answer->comboKey, *proof));
        }
        return challenge;
    }

    // How a column is defined: its wire type and continuation flags.
    struct Define {
        uint8_t type;
        uint32_t continuation;
    };

    // Sends an execute of a query (by default parse, execute, fetch up to 10
    // rows), after `prefix` (piggybacks), defining `defines`. With
    // `rowsInAl8i4`, the rows to fetch go in al8i4[1] only (as the JDBC thin
    // driver's define call names them).
    void execute(const std::string& sql,
                 uint32_t options = ttc::kExecParse | ttc::kExecExecute | ttc::kExecFetch | ttc::kExecNotPlsql,
                 uint32_t cursorId = 0, const std::string& prefix = {}, const std::vector<Define>& defines = {},
                 bool rowsInAl8i4 = false) {
        WriteBuffer out;
        out.writeBytes(prefix);
        out.writeU8(ttc::kMsgFunction);
        out.writeU8(ttc::kFuncExecute);
        out.writeU8(2);
        out.writeUB4(options);
        out.writeUB4(cursorId);          // cursor id
        out.writeU8(1);                  // pointer (SQL)
        out.writeUB4(static_cast<uint32_t>(sql.size()));
        out.writeU8(1);                  // pointer (al8i4)
        out.writeUB4(13);
        out.writeU8(0);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeUB4(rowsInAl8i4 ? 0 : 10);  // rows to fetch
        out.writeUB4(ttc::kMaxLongLength);
        out.writeU8(0);                  // binds
        out.writeUB4(0);
        for (int i = 0; i < 5; ++i) out.writeU8(0);
        out.writeU8(defines.empty() ? 0 : 1);  // defines
        out.writeUB4(static_cast<uint32_t>(defines.size()));
        out.writeUB4(0);
        out.writeU8(0);
        out.writeU8(1);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeUB4(0);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeU8(0);
        out.writeU8(0);                  // field version 12.2 and later: SQL signature, SQL id
        out.writeUB4(0);
        out.writeU8(0);
        out.writeUB4(0);
        out.writeU8(0);
        out.writeU8(0);                  // chunk ids
        out.writeUB4(0);
        writeText(out, sql);
        for (int i = 0; i < 13; ++i) out.writeUB4(i == 7 ? 1 : i == 1 && rowsInAl8i4 ? 10 : 0);
        for (const Define& d : defines) {
            out.writeU8(d.type);
            out.writeU8(1);              // flags
            out.writeU8(0);
            out.writeU8(0);
            out.writeUB4(4000);          // max size
            out.writeUB4(0);
            out.writeUB8(d.continuation);
            out.writeUB4(0);             // OID
            out.writeUB2(0);
            out.writeUB2(ttc::kCharsetUtf8);
            out.writeU8(1);              // character set form
            out.writeUB4(0);             // LOB prefetch length
            out.writeUB4(0);             // oaccolid
        }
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

private:
    std::unique_ptr<net::ByteStream> stream_;
    bool largeSdu_ = false;
    bool bareTexts_ = false;
};

int connectTcp(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// A TLS client stream that trusts any certificate (the test makes its own).
class TlsClientStream : public net::ByteStream {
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
        EXPECT_EQ(client->connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, net::PacketType::Accept);
        client->negotiate();
        uint32_t error = 0;
        auto params = client->login("scott", "tiger", error);
        EXPECT_EQ(error, 0u);
        if (challenge) *challenge = params;
        return client;
    }

    std::unique_ptr<TestServer> server_;
};

TEST_F(ProtocolTest, ListenerAnswers) {
    struct Case {
        const char* descriptor;
        net::PacketType type;
        std::string text;  // expected in the answer's data
    };
    std::string port = std::to_string(server_->port());
    const Case cases[] = {
        {"(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=nope)))", net::PacketType::Refuse, "(ERR=12514)"},
        {"(DESCRIPTION=(CONNECT_DATA=(SID=nope)))", net::PacketType::Refuse, "(ERR=12505)"},
        {"(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=MOVED)))", net::PacketType::Redirect, "(ADDRESS=(PORT=" + port + "))"},
        {"(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=weird)))", static_cast<net::PacketType>(9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        MiniClient client(server_->port());
        net::Packet answer = client.connect(c.descriptor);
        EXPECT_EQ(answer.type, c.type);
        if (answer.type == net::PacketType::Redirect) {
            // The redirect packet holds the length; address, NUL and connect
            // data follow in a data packet, as a listener sends them.
            EXPECT_EQ(answer.flags & net::kPacketFlagRedirectData, net::kPacketFlagRedirectData);
            ASSERT_EQ(answer.payload.size(), 2u);
            Result<net::Packet> data = client.readPacket();
            ASSERT_TRUE(data) << data.error().text;
            EXPECT_EQ(data->type, net::PacketType::Data);
            const std::string text = data->payload.substr(net::kDataFlagsSize);
            EXPECT_EQ(text.size(), (uint8_t(answer.payload[0]) << 8) | uint8_t(answer.payload[1]));
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
            EXPECT_NE(text.find(std::string("\0", 1) + "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=MOVED)))"),
                      std::string::npos) << text;
            continue;
        }
        EXPECT_NE(answer.payload.find(c.text), std::string::npos) << answer.payload;
    }
}

TEST_F(ProtocolTest, LoginAnnouncesTheDatabaseZoneAndRejectsWrongPasswords) {
    std::map<std::string, std::pair<std::string, uint32_t>> challenge;
    loggedIn(&challenge);
    // The zone travels through TZ_EX and SELECT DBTIMEZONE FROM DUAL, never in a login pair.
    EXPECT_EQ(challenge.count("AUTH_DBTIMEZONE"), 0u);
    EXPECT_EQ(challenge["AUTH_VFR_DATA"].second, ttc::auth::kVerifier12c);

    MiniClient client(server_->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    client.negotiate();
    uint32_t error = 0;
    client.login("scott", "TIGER", error);
    EXPECT_EQ(error, 1017u);
}

TEST_F(ProtocolTest, QueryReplyCarriesQueryIdAndRegionZone) {
    auto client = loggedIn();
    client->execute("SELECT TS FROM ZONES");
    Result<std::string> payload = client->reply();
    ASSERT_TRUE(payload);
    ReadBuffer in(*payload);
    std::optional<std::string> value;
    uint64_t queryId = 0;
    uint32_t endError = 1;
    while (!in.failed() && !in.atPacketEnd()) {
        uint8_t type = in.readU8();
        if (type == ttc::kMsgDescribeInfo) {
            in.readU8();
            in.readUB4();
            ASSERT_EQ(in.readUB4(), 1u);  // one column
            in.readU8();
            EXPECT_EQ(in.readU8(), oracle_type::kTimestampTz);
            in.readU8();
            in.readU8();
            in.readU8();
            for (int i = 0; i < 2; ++i) in.readUB4();
            in.readUB8();
            in.readUB4();
            in.readUB2();
            in.readUB2();
            in.readU8();
            in.readUB4();
            in.readUB4();  // oaccolid
            in.readU8();
            in.readU8();
            EXPECT_EQ(in.readStringWithUB4Length(), "TS");
            in.readUB4();
            in.readUB4();
            in.readUB2();
            in.readUB4();
            for (int i = 0; i < 6; ++i) in.readUB4();
        } else if (type == ttc::kMsgRowHeader) {
            in.readU8();
            in.readUB2();
            in.readUB4();
            in.readUB4();
            in.readUB2();
            in.readUB4();
            in.readUB4();
        } else if (type == ttc::kMsgRowData) {
            value = in.readBytesWithLength();
        } else if (type == ttc::kMsgParameter) {
            uint16_t count = in.readUB2();
            std::vector<uint32_t> al8o4;
            for (uint16_t i = 0; i < count; ++i) al8o4.push_back(in.readUB4());
            ASSERT_GE(al8o4.size(), 10u);
            queryId = (uint64_t{al8o4[9]} << 32) | al8o4[8];
            in.readUB2();
            in.readUB2();
            in.readUB2();
        } else if (type == ttc::kMsgError) {
            endError = MiniClient::readError(in).first;
        } else {
            FAIL() << "unexpected message " << int(type);
        }
    }
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(endError, 1403u);  // all rows sent
    EXPECT_EQ(queryId, 4294967298u);
    // 05:07:09 UTC; region 353 = (0x85 & 0x7F) << 6 | 0x84 >> 2.
    const char expected[] = {120, 124, 3, 15, 6, 8, 10, 0, 0, 0, 0, '\x85', '\x84'};
    EXPECT_EQ(value, std::string(expected, sizeof expected));
}

TEST_F(ProtocolTest, XmlTypeIsAnObjectHoldingTheText) {
    auto client = loggedIn();
    client->execute("SELECT X FROM XML");
    Result<std::string> payload = client->reply();
    ASSERT_TRUE(payload);
    // Described as SYS.XMLTYPE (type names with their UB4 and byte lengths).
    EXPECT_NE(payload->find(std::string("\x01\x03\x03SYS\x01\x07\x07XMLTYPE", 16)), std::string::npos);
    // Row data: no type id, object id or snapshot, version 0, image of 16 bytes,
    // top-level flag, then the image: 8.1 image without prefix, version 1, long
    // length 16, a skipped byte, XML flags 4 (text), the text.
    const char row[] = "\x07\x00\x00\x00\x00\x01\x10\x01\x01"
                       "\x10\x84\x01\xFE\x00\x00\x00\x10\x00\x00\x00\x00\x04<a/>";
    EXPECT_NE(payload->find(std::string(row, sizeof row - 1)), std::string::npos);
}

TEST_F(ProtocolTest, CharacterDataInTheClientsCharacterSet) {
    MiniClient client(server_->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    client.negotiate(852);  // ZHS16GBK
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    ASSERT_EQ(error, 0u);
    client.execute("SELECT NAME FROM GBK");
    Result<std::string> payload = client.reply();
    ASSERT_TRUE(payload);
    EXPECT_NE(payload->find("\x01\x02\x02\xC3\xFB"), std::string::npos);       // the column name
    EXPECT_NE(payload->find("\x07\x04\xD6\xD0\xCE\xC4"), std::string::npos);  // the row
}

TEST_F(ProtocolTest, FirstConnectionsLoseTheirQueryCall) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        auto client = loggedIn();
        client->execute("SELECT N FROM FLAKY");
        Result<std::string> payload = client->reply();
        EXPECT_EQ(payload.ok(), attempt == 3);
    }
}

TEST_F(ProtocolTest, HostileBytesEndOnlyThatConnection) {
    const std::string garbage[] = {
        std::string("\x03\x5e\x01", 3),                       // a call before the login
        std::string("\x03\x76\x01\x01\x84\xff\xff\xff\xff", 9),  // login with a 4 GB user name
        std::string("\xEE\x01\x02", 3),                        // no such message type
        std::string("\x11\xff\x01", 3),                        // unknown piggyback
    };
    for (const std::string& bytes : garbage) {
        MiniClient client(server_->port());
        ASSERT_EQ(client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, net::PacketType::Accept);
        if (bytes[0] == '\x03' && bytes[1] == '\x76') client.negotiate();
        WriteBuffer out;
        out.writeBytes(bytes);
        client.send(out);
        Result<std::string> reply = client.reply();
        // Either an error reply or a closed connection, never a hang.
        if (reply) {
            EXPECT_EQ(static_cast<uint8_t>((*reply)[0]), ttc::kMsgError);
        }
    }
    // The server still serves.
    auto client = loggedIn();
    client->execute("SELECT TS FROM ZONES");
    EXPECT_TRUE(client->reply());
}

TEST(ProtocolFaultTest, ScenarioFaultsSpareTheServersOwnAnswers) {
    auto scenario = parseScenario(R"json({
      "users": [{"name": "scott", "password": "tiger"}],
      "statements": {"SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]]}},
      "faults": {"dropAt": "execute"}
    })json");
    ASSERT_TRUE(scenario);
    auto server = TestServer::start(scenario.value(), ServerOptions{});
    ASSERT_TRUE(server);
    MiniClient client(server.value()->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=any)))");
    client.negotiate();
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    ASSERT_EQ(error, 0u);
    client.execute("SELECT SYSTIMESTAMP FROM DUAL");
    EXPECT_TRUE(client.reply());
    client.execute("SELECT N FROM T");
    EXPECT_FALSE(client.reply());
    server.value()->stop();
}

TEST(ProtocolFaultTest, ConnectionFaultsOfEachPhase) {
    const char* users = R"json("users": [{"name": "scott", "password": "tiger"}])json";
    const char* descriptor = "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=any)))";
    struct Case {
        const char* faults;
        ErrorKind connectError;  // Generic = the connection is accepted
        bool loginAnswered;
    };
    const Case cases[] = {
        {R"json({"dropAt": "connect"})json", ErrorKind::BrokenConnection, false},
        {R"json({"malformedAt": "connect"})json", ErrorKind::Protocol, false},
        {R"json({"dropAt": "auth"})json", ErrorKind::Generic, false},
        {R"json({"malformedAt": "auth"})json", ErrorKind::Generic, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        auto scenario = parseScenario(std::string("{") + users + R"json(, "faults": )json" + c.faults + "}");
        ASSERT_TRUE(scenario) << scenario.error().text;
        auto server = TestServer::start(scenario.value(), ServerOptions{});
        ASSERT_TRUE(server);
        MiniClient client(server.value()->port());
        Result<net::Packet> answer = client.connectRaw(descriptor);
        if (c.connectError != ErrorKind::Generic) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind, c.connectError);
            continue;
        }
        ASSERT_TRUE(answer);
        client.negotiate();
        WriteBuffer phaseOne;
        phaseOne.writeU8(ttc::kMsgFunction);
        phaseOne.writeU8(ttc::kFuncAuthPhaseOne);
        phaseOne.writeU8(1);
        phaseOne.writeBytes(std::string("\x01\x01\x05\x01\x01\x01\x00\x01\x01\x05scott", 15));
        client.send(phaseOne);
        Result<std::string> reply = client.reply();
        EXPECT_EQ(reply.ok(), c.loginAnswered);
        if (reply) {
            EXPECT_EQ(static_cast<uint8_t>((*reply)[0]), 0xEE);  // no such message type
        }
        EXPECT_FALSE(client.reply());  // and then the connection ends
    }
}

TEST(ProtocolFaultTest, DelayHoldsBackEachReply) {
    auto scenario = parseScenario(R"json({"users": [], "faults": {"delayMs": 400}})json");
    ASSERT_TRUE(scenario);
    auto server = TestServer::start(scenario.value(), ServerOptions{});
    ASSERT_TRUE(server);
    MiniClient client(server.value()->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=any)))");
    WriteBuffer protocol;
    protocol.writeU8(ttc::kMsgProtocol);
    protocol.writeU8(6);
    protocol.writeU8(0);
    protocol.writeBytes(std::string_view("mini\0", 5));
    client.send(protocol);
    EXPECT_FALSE(client.replyWithin(100));
    EXPECT_TRUE(client.reply());
}

TEST_F(ProtocolTest, StalledCallGetsNoAnswerUntilTheServerStops) {
    auto client = loggedIn();
    client->execute("SELECT N FROM STALL");
    EXPECT_FALSE(client->replyWithin(300));
    server_->stop();  // ends the stalled session too
    EXPECT_FALSE(client->reply());
}

}  // namespace
}  // namespace dw::testserver

namespace dw::testserver {
namespace {

TEST(TlsListenerTest, ServesTheProtocolOverTls) {
    dw::testing::TempDir temp("dw-tls");
    ASSERT_TRUE(temp.ok());
    const std::filesystem::path& dir = temp.path();
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " + key +
                          " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto scenario = parseScenario(kScenario);
    ASSERT_TRUE(scenario);
    ServerOptions options;
    options.tlsPort = 0;
    options.certFile = cert;
    options.keyFile = key;
    auto server = TestServer::start(scenario.value(), options);
    ASSERT_TRUE(server) << server.error().text;
    ASSERT_NE(server.value()->tlsPort(), 0);

    auto stream = std::make_unique<TlsClientStream>(server.value()->tlsPort());
    ASSERT_TRUE(stream->handshakeOk());
    MiniClient client(std::move(stream));
    EXPECT_EQ(client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, net::PacketType::Accept);
    client.negotiate();
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    EXPECT_EQ(error, 0u);
    server.value()->stop();

    ServerOptions missing = options;
    missing.keyFile = (dir / "absent.pem").string();
    auto failed = TestServer::start(scenario.value(), missing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("cannot load TLS key"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Release profiles and what real servers do that the drivers can tell.

std::unique_ptr<TestServer> startScenario(const std::string& json) {
    auto scenario = parseScenario(json);
    EXPECT_TRUE(scenario) << (scenario ? "" : scenario.error().text);
    if (!scenario) return nullptr;
    auto started = TestServer::start(scenario.value(), ServerOptions{});
    EXPECT_TRUE(started);
    return started ? std::move(started.value()) : nullptr;
}

uint16_t u16At(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) << 8 | static_cast<uint8_t>(bytes[offset + 1]));
}

TEST(ReleaseProfileTest, EachReleaseAnswersWithItsAcceptPacket) {
    struct Case {
        const char* version;
        uint16_t tnsVersion;
        size_t acceptSize;      // whole packet, header included
        uint32_t flags2;        // 0 when the packet has none
        uint32_t verifierFlag;  // of a user with the default (12c) verifier
    };
    const Case cases[] = {
        {"11.2.0.4.0", 314, 32, 0, ttc::auth::kVerifier11g2},
        {"12.1.0.2.0", 315, 41, 0, ttc::auth::kVerifier12c},
        {"12.2.0.1.0", 316, 41, 0, ttc::auth::kVerifier12c},
        {"19.3.0.0.0", 318, 45, 0, ttc::auth::kVerifier12c},
        {"21.3.0.0.0", 318, 45, 0, ttc::auth::kVerifier12c},
        // 23 and later also offer fast authentication.
        {"23.3.0.0.0", 319, 61, net::kAcceptFlagFastAuth, ttc::auth::kVerifier12c},
        {"23.4.0.24.5", 319, 61, net::kAcceptFlagHasEndOfRequest | net::kAcceptFlagFastAuth, ttc::auth::kVerifier12c},
        {"23.26.0.0.0", 319, 61, net::kAcceptFlagHasEndOfRequest | net::kAcceptFlagFastAuth, ttc::auth::kVerifier12c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto server = startScenario(std::string(R"({"database": {"version": ")") + c.version +
                                    R"("}, "users": [{"name": "scott", "password": "tiger"},
                                                     {"name": "old", "password": "Old11g", "verifier": "11g"}]})");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        net::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        ASSERT_EQ(accept.type, net::PacketType::Accept);
        EXPECT_EQ(u16At(accept.payload, 0), c.tnsVersion);
        EXPECT_EQ(accept.payload.size() + net::kHeaderSize, c.acceptSize);
        EXPECT_EQ(u16At(accept.payload, net::kAcceptOffsetDataOffset - net::kHeaderSize), c.acceptSize);
        if (c.acceptSize >= 45) {
            uint32_t flags2 = uint32_t{u16At(accept.payload, 33)} << 16 | u16At(accept.payload, 35);
            EXPECT_EQ(flags2, c.flags2);
        }
        client.negotiate();
        uint32_t error = 0;
        auto challenge = client.login("scott", "tiger", error);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(challenge["AUTH_VFR_DATA"].second, c.verifierFlag);
        const bool release12c = c.tnsVersion >= net::kTnsVersionMinLargeSdu;
        if (release12c) {
            // A 12c-era release combines the session keys the PBKDF2 way for
            // an 11g verifier too (the JDBC thin driver sends no password
            // without the CSK salt and SDER count).
            MiniClient old(server->port());
            old.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
            old.negotiate();
            auto oldChallenge = old.login("old", "Old11g", error);
            EXPECT_EQ(error, 0u);
            EXPECT_EQ(oldChallenge["AUTH_VFR_DATA"].second, ttc::auth::kVerifier11g2);
            EXPECT_EQ(oldChallenge["AUTH_SESSKEY"].first.size(), 64u);
            EXPECT_EQ(oldChallenge["AUTH_PBKDF2_CSK_SALT"].first.size(), 64u);
            EXPECT_EQ(oldChallenge["AUTH_PBKDF2_SDER_COUNT"].first, "3");
        } else {
            // 11.2: the 48-byte key half with its MD5 combination, no PBKDF2 fields.
            EXPECT_EQ(challenge["AUTH_SESSKEY"].first.size(), 96u);
            EXPECT_EQ(challenge["AUTH_PBKDF2_CSK_SALT"].first, "");
            EXPECT_EQ(challenge["AUTH_PBKDF2_SDER_COUNT"].first, "");
        }
        server->stop();
    }
}

// Sends the protocol message and a data-types message with `caps` and
// `runtime` capabilities, `zone` (TZ_EX) and `list` (already encoded);
// returns the data-types reply.
std::string dataTypesReply(MiniClient& client, const std::string& caps, const std::string& runtime,
                           const std::string& zone, const std::string& list) {
    WriteBuffer protocol;
    protocol.writeU8(ttc::kMsgProtocol);
    protocol.writeU8(6);
    protocol.writeU8(0);
    protocol.writeBytes(std::string_view("mini\0", 5));
    client.send(protocol);
    Result<std::string> first = client.reply();
    EXPECT_TRUE(first);
    WriteBuffer types;
    types.writeU8(ttc::kMsgDataTypes);
    types.writeU16LE(ttc::kCharsetUtf8);
    types.writeU16LE(ttc::kCharsetUtf8);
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

TEST(ReleaseProfileTest, DataTypesReplyConfirmsTheListAndCarriesTheDatabaseZone) {
    struct Case {
        const char* name;
        const char* database;   // scenario "database" members
        bool ub2Types;          // the client's compile capability 27
        bool tzEx;              // the client offers TZ_EX
        std::string list;       // as sent
        std::string expected;   // the reply after its type byte
    };
    const std::string zoneMinus0330 = std::string("\x80\0\0\0\x39\x1E\x80\0\0\0\0", 11);
    const std::string wideList = std::string("\0\x02\0\x02\0\x0A\0\0" "\0\x0C\0\0" "\0\0", 14);
    const Case cases[] = {
        // 2-byte codes; an entry without a converted type has no more fields.
        {"wide, TZ_EX offset", R"("dbTimeZone": "-03:30")", true, true, wideList,
         zoneMinus0330 + std::string("\0\x02\0\x02\0\x0A\0\0" "\0\x0C\0\0" "\0\0", 14)},
        // 1-byte codes, as the JDBC driver sends them.
        {"narrow, no TZ_EX", R"("dbTimeZone": "-03:30")", false, false,
         std::string("\x02\x02\x0A\0" "\x0C\0" "\0", 7), std::string("\x02\x02\x0A\0" "\x0C\0" "\0", 7)},
        // A region: marked in the hour byte, its id (383) in bytes 2 and 3.
        {"region", R"("dbTimeZone": "Europe/Berlin")", true, true, std::string("\0\0", 2),
         std::string("\x80\0\x01\x7F\xB5\0\x80\0\0\0\0" "\0\0", 13)},
        // A name the region table does not hold: the marker alone.
        {"region without id", R"("dbTimeZone": "Mars/Olympus_Mons")", true, true, std::string("\0\0", 2),
         std::string("\x80\0\0\0\xB5\0\x80\0\0\0\0" "\0\0", 13)},
        // No zone in the scenario: the default of a database, +00:00.
        {"default zone", R"("version": "19.3.0.0.0")", true, true, std::string("\0\0", 2),
         std::string("\x80\0\0\0\x3C\x3C\x80\0\0\0\0" "\0\0", 13)},
        // A server without TZ_EX reads no zone even when the client offers it.
        {"server without TZ_EX", R"("dbTimeZone": "-03:30", "tzEx": false)", true, false, wideList,
         std::string("\0\x02\0\x02\0\x0A\0\0" "\0\x0C\0\0" "\0\0", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = startScenario(std::string(R"({"database": {)") + c.database + "}}");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        std::string caps(ttc::kCcapCount, '\0');
        caps[ttc::kCcapFieldVersion] = static_cast<char>(kClientFieldVersion);
        caps[ttc::kCcapUb2Dty] = c.ub2Types ? 1 : 0;
        std::string runtime(ttc::kRcapCount, '\0');
        runtime[1] = c.tzEx || std::string(c.name) == "server without TZ_EX" ? 1 : 0;
        std::string clientZone = c.tzEx ? std::string("\x80\0\0\0\x3C\x3C\x80\0\0\0\0", 11) : std::string();
        std::string reply = dataTypesReply(client, caps, runtime, clientZone, c.list);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(static_cast<uint8_t>(reply[0]), ttc::kMsgDataTypes);
        EXPECT_EQ(reply.substr(1), c.expected);
        server->stop();
    }
}

// Fast authentication: the protocol message, the data types and login phase
// one in one message, answered by one response; then phase two as usual.
// The thin drivers send the protocol message without older versions and
// the login call at field version 19.1 ext 1; the JDBC driver lists versions
// 5 to 1 and writes the call at its own field version, with a token number.
// A client offering TZ_EX writes its zone before it knows the server's
// capabilities, so a server without TZ_EX must still skip it.
TEST(ReleaseProfileTest, FastAuthenticationAnswersAllThreeInOneResponse) {
    struct Case {
        const char* name;
        std::string protocolMessage;  // after its type byte
        uint8_t callFieldVersion;
        bool endOfRequest;            // the client takes up "end of request" mode
        bool clientTzEx;              // the client offers TZ_EX (and writes its zone)
        bool serverTzEx;
    };
    const Case cases[] = {
        {"thin drivers", std::string("\x06\x00" "mini\0", 7), ttc::kFieldVersion19_1Ext1, false, false, true},
        {"thin drivers with TZ_EX", std::string("\x06\x00" "mini\0", 7), ttc::kFieldVersion19_1Ext1, false, true, true},
        {"TZ_EX to a server without it", std::string("\x06\x00" "mini\0", 7), ttc::kFieldVersion19_1Ext1, false, true,
         false},
        {"JDBC driver", std::string("\x06\x05\x04\x03\x02\x01\x00" "Java_TTC\0", 16), ttc::kFieldVersion23_4, true,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = startScenario(std::string(R"({"database": {"version": "23.26.0.0.0", "dbTimeZone": "-03:30", "tzEx": )") +
                                    (c.serverTzEx ? "true" : "false") +
                                    R"(}, "users": [{"name": "scott", "password": "tiger"}]})");
        ASSERT_TRUE(server);
        MiniClient client(server->port());
        net::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        const uint32_t flags2 = uint32_t{u16At(accept.payload, 33)} << 16 | u16At(accept.payload, 35);
        EXPECT_EQ(flags2, net::kAcceptFlagFastAuth | net::kAcceptFlagHasEndOfRequest);

        WriteBuffer out;
        out.writeU8(ttc::kMsgFastAuth);
        out.writeBytes(std::string("\x01\x01\x00", 3));  // version, flags 1 and 2
        out.writeU8(ttc::kMsgProtocol);
        out.writeBytes(c.protocolMessage);
        out.writeBytes(std::string("\x00\x00\x00\x00\x00", 5));  // server character sets (unused)
        out.writeU8(c.callFieldVersion);
        out.writeU8(ttc::kMsgDataTypes);
        out.writeU16LE(ttc::kCharsetUtf8);
        out.writeU16LE(ttc::kCharsetUtf8);
        out.writeU8(ttc::kEncodingConvLength);
        std::string caps(ttc::kCcapCount, '\0');
        caps[ttc::kCcapFieldVersion] = static_cast<char>(c.endOfRequest ? ttc::kFieldVersion23_4 : kClientFieldVersion);
        caps[ttc::kCcapUb2Dty] = 1;
        if (c.endOfRequest) caps[ttc::kCcapTtc4] = static_cast<char>(ttc::kCcapEndOfRequest);
        out.writeBytesWithLength(caps);
        std::string runtime(ttc::kRcapCount, '\0');
        runtime[ttc::kRcapTz] = c.clientTzEx ? ttc::kRcapTzEx : 0;
        out.writeBytesWithLength(runtime);
        if (c.clientTzEx) out.writeBytes(std::string("\x80\0\0\0\x3C\x3C\x80\0\0\0\0", 11));  // the client's zone
        out.writeBytes(std::string("\0\x02\0\x02\0\x0A\0\0" "\0\0", 10));  // VARCHAR2, then the end
        out.writeU8(ttc::kMsgFunction);
        out.writeU8(ttc::kFuncAuthPhaseOne);
        out.writeU8(1);
        if (c.callFieldVersion >= ttc::kFieldVersion23_1Ext1) out.writeUB8(0);  // token number
        out.writeU8(1);
        out.writeUB4(5);
        out.writeUB4(ttc::kAuthModeLogon);
        out.writeU8(1);
        out.writeUB4(0);
        out.writeU8(1);
        out.writeU8(1);
        out.writeBytesWithLength("scott");
        client.send(out);

        ASSERT_TRUE(client.replyWithin(5000)) << "the server waits for more of the message";
        Result<std::string> response = client.reply();  // one packet: well below the SDU
        ASSERT_TRUE(response);
        ReadBuffer in(*response);
        EXPECT_EQ(in.readU8(), ttc::kMsgProtocol);
        EXPECT_EQ(in.readU8(), 6);
        in.readU8();
        while (in.readU8() != 0 && !in.failed()) {
        }
        EXPECT_EQ(in.readU16LE(), ttc::kCharsetUtf8);
        in.readU8();
        EXPECT_EQ(in.readU16LE(), 0);
        in.skip(in.readU16BE());  // format descriptor
        std::optional<std::string> serverCaps = in.readBytesWithLength();
        ASSERT_TRUE(serverCaps && serverCaps->size() > ttc::kCcapFieldVersion);
        EXPECT_EQ(static_cast<uint8_t>((*serverCaps)[ttc::kCcapFieldVersion]), ttc::kFieldVersion23_4);
        in.readBytesWithLength();  // runtime capabilities
        EXPECT_EQ(in.readU8(), ttc::kMsgDataTypes);
        if (c.clientTzEx && c.serverTzEx) {
            EXPECT_EQ(in.readBytes(11), std::string("\x80\0\0\0\x39\x1E\x80\0\0\0\0", 11));  // -03:30
        }
        EXPECT_EQ(in.readBytes(10), std::string("\0\x02\0\x02\0\x0A\0\0" "\0\0", 10));
        EXPECT_EQ(in.readU8(), ttc::kMsgParameter);
        const uint16_t count = in.readUB2();
        std::map<std::string, std::pair<std::string, uint32_t>> challenge;
        for (uint16_t i = 0; i < count && !in.failed(); ++i) {
            std::string key = in.readStringWithUB4Length();
            std::string value = in.readStringWithUB4Length();
            challenge[key] = {value, in.readUB4()};
        }
        EXPECT_EQ(challenge["AUTH_VFR_DATA"].second, ttc::auth::kVerifier12c);
        EXPECT_EQ(in.readU8(), ttc::kMsgStatus);
        in.readUB4();
        in.readUB2();
        if (c.endOfRequest) {
            EXPECT_EQ(in.readU8(), ttc::kMsgEndOfRequest);
        }
        EXPECT_FALSE(in.failed());
        EXPECT_EQ(in.remainingInPacket(), 0u);
        if (c.endOfRequest) {
            server->stop();
            continue;  // MiniClient writes its calls below the token number's field version
        }

        // Phase two as after the usual negotiation.
        Result<ttc::auth::ClientAnswer> answer = ttc::auth::answerChallenge(challengeOf(challenge), "tiger");
        ASSERT_TRUE(answer);
        uint32_t error = 0;
        auto session = client.auth(ttc::kFuncAuthPhaseTwo, "scott",
                                   {{"AUTH_SESSKEY", answer->sessionKeyHex},
                                    {"AUTH_PBKDF2_SPEEDY_KEY", answer->speedyKeyHex},
                                    {"AUTH_PASSWORD", answer->passwordHex}},
                                   error);
        EXPECT_EQ(error, 0u);
        std::optional<std::string> proof = ttc::auth::fromHex(session["AUTH_SVR_RESPONSE"].first);
        EXPECT_TRUE(proof && ttc::auth::checkServerResponse(answer->comboKey, *proof));
        server->stop();
    }
}

// The scenario switch turns the offer off; a client that sends the combined
// message anyway is disconnected, as nothing was offered.
TEST(ReleaseProfileTest, FastAuthenticationSwitchedOff) {
    auto server = startScenario(R"({"database": {"version": "23.26.0.0.0", "fastAuth": false}})");
    ASSERT_TRUE(server);
    MiniClient client(server->port());
    net::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    const uint32_t flags2 = uint32_t{u16At(accept.payload, 33)} << 16 | u16At(accept.payload, 35);
    EXPECT_EQ(flags2, net::kAcceptFlagHasEndOfRequest);
    WriteBuffer out;
    out.writeU8(ttc::kMsgFastAuth);
    out.writeBytes(std::string("\x01\x01\x00\x01\x06\x00" "mini\0", 11));
    client.send(out);
    EXPECT_FALSE(client.reply());
    server->stop();
}

const char* kFidelityScenario = R"json({
  "database": {"version": "19.3.0.0.0", "dbTimeZone": "+05:00", "ncharset": "UTF8", "checkDataTypes": true},
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT N FROM MANY": {"columns": [{"name": "N", "type": "NUMBER"}],
                           "generate": {"count": 30, "columns": [{"kind": "sequence"}]}},
    "SELECT D FROM DATES": {"columns": [{"name": "D", "type": "DATE"}], "rows": [["2024-03-15"]]},
    "SELECT NC FROM NCLOBS": {"columns": [{"name": "NC", "type": "NCLOB"}], "rows": [["x"], ["abc"], ["ü中"]]}
  }
})json";

class FidelityTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = startScenario(kFidelityScenario);
        ASSERT_TRUE(server_);
        client_ = std::make_unique<MiniClient>(server_->port());
        client_->connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
        // The client lists NUMBER, VARCHAR2 and the LOB types, not DATE.
        std::string caps(ttc::kCcapCount, '\0');
        caps[ttc::kCcapFieldVersion] = static_cast<char>(kClientFieldVersion);
        caps[ttc::kCcapUb2Dty] = 1;
        WriteBuffer list;
        for (uint16_t type : {oracle_type::kNumber, oracle_type::kVarchar, oracle_type::kClob}) {
            list.writeU16BE(type);
            list.writeU16BE(type);
            list.writeU16BE(1);
            list.writeU16BE(0);
        }
        list.writeU16BE(0);
        dataTypesReply(*client_, caps, std::string(ttc::kRcapCount, '\0'), "", list.data());
        uint32_t error = 0;
        client_->login("scott", "tiger", error);
        ASSERT_EQ(error, 0u);
    }
    void TearDown() override {
        client_.reset();
        if (server_) server_->stop();
    }

    // The messages of the next reply: type bytes in order, and the error number at its end.
    std::pair<std::string, uint32_t> replyShape() {
        Result<std::string> payload = client_->reply();
        EXPECT_TRUE(payload);
        if (!payload) return {};
        std::string types;
        types.push_back((*payload)[0]);
        // An error alone starts the reply; after rows it is the last message
        // (the search from the end can stop in its trailing fields otherwise).
        size_t errorAt = (*payload)[0] == static_cast<char>(ttc::kMsgError)
                             ? 0
                             : payload->rfind(static_cast<char>(ttc::kMsgError));
        uint32_t error = 0;
        if (errorAt != std::string::npos) {
            ReadBuffer in(payload->substr(errorAt + 1));
            error = MiniClient::readError(in).first;
        }
        return {types, error};
    }

    std::unique_ptr<TestServer> server_;
    std::unique_ptr<MiniClient> client_;
};

TEST_F(FidelityTest, ServerAnswersTheDatabaseZoneQuery) {
    client_->execute("SELECT DBTIMEZONE FROM DUAL");
    Result<std::string> payload = client_->reply();
    ASSERT_TRUE(payload);
    EXPECT_NE(payload->find("\x01\x0A\x0A" "DBTIMEZONE"), std::string::npos);
    EXPECT_NE(payload->find("\x07\x06+05:00"), std::string::npos);
}

TEST_F(FidelityTest, ColumnTypeTheClientDidNotListFailsTheQuery) {
    client_->execute("SELECT D FROM DATES");
    auto [types, error] = replyShape();
    EXPECT_EQ(types[0], static_cast<char>(ttc::kMsgError));
    EXPECT_EQ(error, 3115u);
    client_->execute("SELECT N FROM MANY");
    EXPECT_EQ(replyShape().first[0], static_cast<char>(ttc::kMsgDescribeInfo));
}

TEST_F(FidelityTest, DefineCallGetsRowsWithoutDescribeInformation) {
    client_->execute("SELECT N FROM MANY");
    EXPECT_EQ(replyShape().first[0], static_cast<char>(ttc::kMsgDescribeInfo));
    client_->execute("", ttc::kExecDefine | ttc::kExecExecute | ttc::kExecFetch | ttc::kExecNotPlsql, 1);
    EXPECT_EQ(replyShape().first[0], static_cast<char>(ttc::kMsgRowHeader));
}

TEST_F(FidelityTest, CancelledCursorStaysOpenWithoutRowsAndClosedCursorIsGone) {
    auto piggyback = [](uint8_t function) {
        WriteBuffer out;
        out.writeU8(ttc::kMsgPiggyback);
        out.writeU8(function);
        out.writeU8(3);
        out.writeU8(1);   // pointer
        out.writeUB4(1);  // one cursor
        out.writeUB4(1);  // cursor 1
        return out.data();
    };
    client_->execute("SELECT N FROM MANY");  // cursor 1, rows 1 to 10 sent
    EXPECT_EQ(replyShape().second, 0u);
    // Re-execute without parse after the cancel: the rows start again.
    client_->execute("", ttc::kExecExecute | ttc::kExecFetch | ttc::kExecNotPlsql, 1, piggyback(120));
    EXPECT_EQ(replyShape().second, 0u);
    // A fetch after a cancel finds no rows left.
    WriteBuffer fetch;
    fetch.writeBytes(piggyback(120));
    fetch.writeU8(ttc::kMsgFunction);
    fetch.writeU8(ttc::kFuncFetch);
    fetch.writeU8(4);
    fetch.writeUB4(1);
    fetch.writeUB4(10);
    client_->send(fetch);
    auto [types, error] = replyShape();
    EXPECT_EQ(types[0], static_cast<char>(ttc::kMsgError));
    EXPECT_EQ(error, 1403u);
    // After a close the cursor is unknown.
    client_->execute("", ttc::kExecExecute | ttc::kExecFetch | ttc::kExecNotPlsql, 1, piggyback(105));
    EXPECT_EQ(replyShape().second, 1001u);
}

// The vendor's newer drivers send an end user's security context as a
// piggyback in front of the next call; the server takes it and answers the call.
TEST_F(FidelityTest, EndUserSecurityContextPiggybackGoesBeforeTheCall) {
    WriteBuffer context;
    context.writeU8(ttc::kMsgPiggyback);
    context.writeU8(ttc::kFuncEndUserSecurityContext);
    context.writeU8(3);
    context.writeUB4(1);  // attach
    context.writeU8(1);   // pointer
    context.writeUB4(1);  // one pair
    context.writeUB4(0);  // its flags
    const std::string key = "ORCL_XS_AUTHZ_CONTEXT", value = "opaque context bytes";
    context.writeUB4(static_cast<uint32_t>(key.size()));
    context.writeBytesWithLength(key);
    context.writeUB4(0);  // no text value
    context.writeUB4(static_cast<uint32_t>(value.size()));
    context.writeBytesWithLength(value);
    client_->execute("SELECT N FROM MANY", ttc::kExecParse | ttc::kExecExecute | ttc::kExecFetch | ttc::kExecNotPlsql,
                     0, context.data());
    auto [types, error] = replyShape();
    EXPECT_EQ(types[0], static_cast<char>(ttc::kMsgDescribeInfo));
    EXPECT_EQ(error, 0u);
}

// A LOB read of `amount` from the start; the reply's payload.
Result<std::string> readLob(MiniClient& client, const std::string& locator, uint64_t amount) {
    WriteBuffer out;
    out.writeU8(ttc::kMsgFunction);
    out.writeU8(ttc::kFuncLobOp);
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
    out.writeUB4(ttc::kLobOpRead);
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

TEST_F(FidelityTest, NclobCountsAndReadsUtf16UnitsWithAUtf8NationalCharacterSet) {
    client_->execute("SELECT NC FROM NCLOBS");
    ASSERT_TRUE(client_->reply());  // describe information: LOB rows follow the next call
    client_->execute("", ttc::kExecDefine | ttc::kExecFetch | ttc::kExecNotPlsql, 1, {},
                     {{static_cast<uint8_t>(oracle_type::kClob), ttc::kLobPrefetchFlag}});
    Result<std::string> payload = client_->reply();
    ASSERT_TRUE(payload);
    // Each value: locator length 40, the length in UTF-16 units, the chunk
    // size, then the locator, flagged as holding UTF-16.
    std::vector<std::string> locators;
    const std::pair<uint8_t, std::string> values[] = {{1, "x"}, {3, "abc"}, {2, "ü中"}};
    size_t from = 0;
    for (const auto& [units, text] : values) {
        SCOPED_TRACE(text);
        std::string head = std::string("\x01\x28\x01", 3) + static_cast<char>(units) + "\x02\x1F\xC4\x28";
        size_t at = payload->find(head, from);
        ASSERT_NE(at, std::string::npos);
        std::string locator = payload->substr(at + head.size(), 40);
        EXPECT_EQ(static_cast<uint8_t>(locator[ttc::kLobLocOffsetFlag3]) & ttc::kLobLocFlagsVarLengthCharset,
                  ttc::kLobLocFlagsVarLengthCharset);
        locators.push_back(locator);
        from = at + head.size();
    }
    // Reading the whole of each gives all its UTF-16 code units.
    const std::string expected[] = {std::string("\0x", 2), std::string("\0a\0b\0c", 6),
                                    std::string("\0\xFC\x4E\x2D", 4)};
    for (size_t i = 0; i < locators.size(); ++i) {
        Result<std::string> read = readLob(*client_, locators[i], 100);
        ASSERT_TRUE(read);
        ReadBuffer in(*read);
        ASSERT_EQ(in.readU8(), ttc::kMsgLobData);
        EXPECT_EQ(in.readBytesWithLength(), expected[i]);
    }
}

TEST(ListenerFaultTest, EncryptionRequiredRefusesAClientWithoutNetworkServices) {
    auto server = startScenario(R"({"listener": {"encryption": "required"}})");
    ASSERT_TRUE(server);
    MiniClient client(server->port());
    net::Packet accept = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    ASSERT_EQ(accept.type, net::PacketType::Accept);
    EXPECT_EQ(static_cast<uint8_t>(accept.payload[net::kAcceptOffsetFlags0 - net::kHeaderSize]), 0x10);
    // Service negotiation: the answer's encryption service carries error 12660.
    WriteBuffer ano;
    ano.writeBytes(std::string("\xDE\xAD\xBE\xEF\0\x0D\0\0\0\0\0\0\0", 13));
    client.send(ano);
    Result<std::string> reply = client.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string("\xDE\xAD\xBE\xEF\0\x15\0\0\0\0\0\x01\0" "\0\x02\0\0\0\0\x31\x74", 21));
    server->stop();
}


// The forms the JDBC thin driver reads, beside the thin drivers' ones. It
// sets no conversion-length flag, fetches LOB columns without defining them
// and, on its define call, names the rows to fetch in al8i4[1] only.
constexpr const char* kJdbcFormScenario = R"({
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT V FROM WIDE": {"columns": [{"name": "V", "type": "VARCHAR2", "size": 1000}], "rows": [["${WIDE}"]]},
    "SELECT C FROM LOBS": {"columns": [{"name": "C", "type": "CLOB"}], "rows": [["abcd"]]},
    "SELECT N FROM PIGGY": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]],
                            "faults": {"serverPiggybacks": true}}
  }
})";

std::unique_ptr<MiniClient> loggedIn(TestServer& server, uint8_t encoding, bool ttc32k = false) {
    auto client = std::make_unique<MiniClient>(server.port());
    client->connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    client->negotiate(ttc::kCharsetUtf8, encoding, ttc32k);
    uint32_t error = 0;
    client->login("scott", "tiger", error);
    EXPECT_EQ(error, 0u);
    return client;
}

TEST(JdbcFormTest, LongValuesGoInChunksWithTheLengthFormTheClientReads) {
    const std::string wide(300, 'w');
    std::string json = kJdbcFormScenario;
    json.replace(json.find("${WIDE}"), 7, wide);
    auto server = startScenario(json);
    ASSERT_TRUE(server);
    struct Case {
        uint8_t encoding;
        std::string value;  // the value's bytes on the wire
    };
    const Case cases[] = {
        // Thin drivers: UB4 chunk lengths (300 = 02 01 2C), then a UB4 zero.
        {ttc::kEncodingMultiByte | ttc::kEncodingConvLength, "\xFE\x02\x01\x2C" + wide + std::string(1, '\0')},
        // JDBC: one length byte per chunk of at most 252 bytes, then a zero byte.
        {ttc::kEncodingMultiByte,
         "\xFE\xFC" + wide.substr(0, 252) + "\x30" + wide.substr(252) + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.encoding));
        auto client = loggedIn(*server, c.encoding);
        client->execute("SELECT V FROM WIDE");
        Result<std::string> payload = client->reply();
        ASSERT_TRUE(payload);
        EXPECT_NE(payload->find(static_cast<char>(ttc::kMsgRowData) + c.value), std::string::npos);
    }
    server->stop();
}

TEST(JdbcFormTest, LobLengthAndChunkSizeOnlyForADefinedColumn) {
    auto server = startScenario(kJdbcFormScenario);
    ASSERT_TRUE(server);
    auto client = loggedIn(*server, ttc::kEncodingMultiByte);
    // The first execute answers with the describe information only.
    client->execute("SELECT C FROM LOBS");
    ASSERT_TRUE(client->reply());
    const std::string row = std::string(1, static_cast<char>(ttc::kMsgRowData));
    // A fetch without defines (the JDBC driver): the locator follows its size.
    WriteBuffer fetch;
    fetch.writeU8(ttc::kMsgFunction);
    fetch.writeU8(ttc::kFuncFetch);
    fetch.writeU8(3);
    fetch.writeUB4(1);
    fetch.writeUB4(10);
    client->send(fetch);
    Result<std::string> bare = client->reply();
    ASSERT_TRUE(bare);
    EXPECT_NE(bare->find(row + "\x01\x28\x28"), std::string::npos);
    // Defined with LOB prefetch, rows named in al8i4[1] only: length 4 and
    // the chunk size come first.
    client->execute("", ttc::kExecDefine | ttc::kExecFetch | ttc::kExecNotPlsql, 1, {},
                    {{static_cast<uint8_t>(oracle_type::kClob), ttc::kLobPrefetchFlag}}, true);
    Result<std::string> prefetched = client->reply();
    ASSERT_TRUE(prefetched);
    EXPECT_NE(prefetched->find(row + "\x01\x28\x01\x04\x02\x1F\xC4\x28"), std::string::npos);
    // Defined without the flag (the JDBC driver when the query holds a
    // VECTOR): length and chunk size, no character set (0), then the
    // locator in a block of 42 bytes led by its length 00 28.
    auto plain = loggedIn(*server, ttc::kEncodingMultiByte);
    plain->execute("SELECT C FROM LOBS");
    ASSERT_TRUE(plain->reply());
    plain->execute("", ttc::kExecDefine | ttc::kExecFetch | ttc::kExecNotPlsql, 1, {},
                   {{static_cast<uint8_t>(oracle_type::kClob), 0}}, true);
    Result<std::string> defined = plain->reply();
    ASSERT_TRUE(defined);
    size_t at = defined->find(row + std::string("\x01\x28\x01\x04\x02\x1F\xC4\x00\x2A\x00\x28", 12));
    ASSERT_NE(at, std::string::npos);
    Result<std::string> read = readLob(*plain, defined->substr(at + 12, 40), 100);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->substr(0, 6), std::string(1, static_cast<char>(ttc::kMsgLobData)) + "\x04" "abcd");
    server->stop();
}

TEST(JdbcFormTest, LobPiecesInOneByteChunksForAClientOfOneByteTypeCodes) {
    // The JDBC driver's classic login (1-byte type codes) reads one-byte chunk
    // lengths in LOB pieces, though it offers 32K chunks as this client does.
    const std::string wide(300, 'w');
    std::string json = kJdbcFormScenario;
    json.replace(json.find("abcd"), 4, wide);
    auto server = startScenario(json);
    ASSERT_TRUE(server);
    auto client = loggedIn(*server, ttc::kEncodingMultiByte, true);
    client->execute("SELECT C FROM LOBS");
    ASSERT_TRUE(client->reply());
    client->execute("", ttc::kExecDefine | ttc::kExecFetch | ttc::kExecNotPlsql, 1, {},
                    {{static_cast<uint8_t>(oracle_type::kClob), ttc::kLobPrefetchFlag}}, true);
    Result<std::string> rows = client->reply();
    ASSERT_TRUE(rows);
    const std::string head = std::string(1, static_cast<char>(ttc::kMsgRowData)) + "\x01\x28\x02\x01\x2C\x02\x1F\xC4\x28";
    size_t at = rows->find(head);
    ASSERT_NE(at, std::string::npos);
    Result<std::string> read = readLob(*client, rows->substr(at + head.size(), 40), 1000);
    ASSERT_TRUE(read);
    const std::string piece = std::string(1, static_cast<char>(ttc::kMsgLobData)) + "\xFE\xFC" + wide.substr(0, 252) +
                              "\x30" + wide.substr(252) + std::string(1, '\0');
    EXPECT_EQ(read->substr(0, piece.size()), piece);
    server->stop();
}

TEST(JdbcFormTest, ServerPiggybacksLeaveOutTheKindsWithoutContentsForTheJdbcDriver) {
    auto server = startScenario(kJdbcFormScenario);
    ASSERT_TRUE(server);
    const std::string piggyback(1, static_cast<char>(ttc::kMsgServerSidePiggyback));
    for (bool jdbc : {false, true}) {
        SCOPED_TRACE(jdbc);
        auto client = loggedIn(*server, jdbc ? ttc::kEncodingMultiByte
                                             : ttc::kEncodingMultiByte | ttc::kEncodingConvLength);
        client->execute("SELECT N FROM PIGGY");
        Result<std::string> payload = client->reply();
        ASSERT_TRUE(payload);
        // Query cache invalidation (1) first for the thin drivers, the OS
        // process id (2) first for JDBC; the trace event (3) likewise.
        EXPECT_EQ(payload->substr(0, 2), piggyback + (jdbc ? '\x02' : '\x01'));
        EXPECT_EQ(payload->find(piggyback + '\x03') != std::string::npos, !jdbc);
        // The thin drivers' form carries contents: the session state sync's
        // first entry (the current schema: key length, the key with its
        // length byte, no value, keyword 168), the session state returned
        // with its entry and the "session changed" flag, a replay context.
        const std::string schemaEntry("\x01\x05\x05SCOTT\x00\x01\xA8", 10);
        const std::string stateEntry = std::string("\x01\x0D\x0DSESSION_STATE\x01\x06\x06STABLE\x00\x01\x04", 28);
        const std::string replay("\x01\x0E\x0Ereplay-context", 17);
        for (const std::string& part : {schemaEntry, stateEntry, replay}) {
            EXPECT_EQ(payload->find(part) != std::string::npos, !jdbc) << ::testing::PrintToString(part);
        }
    }
    server->stop();
}

TEST(JdbcFormTest, ABreakIsAnsweredWithABreakThenResetAfterTheClientsReset) {
    auto server = startScenario(kJdbcFormScenario);
    ASSERT_TRUE(server);
    for (uint8_t value : {net::kMarkerBreak, net::kMarkerInterrupt}) {
        SCOPED_TRACE(static_cast<int>(value));
        auto client = loggedIn(*server, ttc::kEncodingMultiByte);
        // A break that crosses a finished call: the server breaks in turn
        // and waits for the client's reset, dropping a request sent before it.
        client->sendMarker(value);
        Result<net::Packet> answer = client->readPacket();
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->type, net::PacketType::Marker);
        EXPECT_EQ(net::readMarker(*answer)->value, net::kMarkerBreak);
        client->execute("SELECT C FROM LOBS");
        EXPECT_FALSE(client->replyWithin(200));
        client->sendMarker(net::kMarkerReset);
        Result<net::Packet> reset = client->readPacket();
        ASSERT_TRUE(reset);
        ASSERT_EQ(reset->type, net::PacketType::Marker);
        EXPECT_EQ(net::readMarker(*reset)->value, net::kMarkerReset);
        Result<std::string> error = client->reply();
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("ORA-01013"), std::string::npos);
        // The session goes on.
        client->execute("SELECT C FROM LOBS");
        Result<std::string> next = client->reply();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->find("ORA-01013"), std::string::npos);
    }
    server->stop();
}

TEST(JdbcFormTest, ARefusalCarriesTheListenersErrorStack) {
    auto server = startScenario(R"({"listener": {"services": {"svc": "accept"}}})");
    ASSERT_TRUE(server);
    MiniClient client(server->port());
    net::Packet refused = client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=gone)))");
    ASSERT_EQ(refused.type, net::PacketType::Refuse);
    EXPECT_NE(refused.payload.find("(ERR=12514)(ERROR_STACK=(ERROR=(CODE=12514)(EMFI=4))))"), std::string::npos);
    server->stop();
}


// Rows that repeat columns of the row before, as a real server sends them: a
// bit vector message (21: number of columns sent, then one bit a column, set
// for those sent) before a row that leaves columns out; across fetch calls
// the row before is the last one of the batch before. And a logical UROWID
// (an index-organized table's row): type byte 2, then the Base64-decoded bytes.
TEST(RowFormTest, RepeatedColumnsGoAsABitVectorAndLogicalUrowIdsKeepTheirBytes) {
    auto server = startScenario(R"({
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {
    "SELECT A, B FROM REPEATS": {"columns": [{"name": "A", "type": "VARCHAR2"}, {"name": "B", "type": "NUMBER"}],
                                 "rows": [["x", "1"], ["x", "2"], ["x", "2"], ["y", "2"], ["y", "2"]],
                                 "bitVector": true},
    "SELECT R FROM IOT": {"columns": [{"name": "R", "type": "UROWID"}], "rows": [["*AgECAw"], ["*AQIDBAU"]]}
  }
})");
    ASSERT_TRUE(server);
    auto client = loggedIn(*server, ttc::kEncodingMultiByte | ttc::kEncodingConvLength);
    const std::string row(1, static_cast<char>(ttc::kMsgRowData));
    const std::string bits(1, static_cast<char>(ttc::kMsgBitVector));
    client->execute("SELECT A, B FROM REPEATS");
    Result<std::string> first = client->reply();
    ASSERT_TRUE(first);
    const std::string rows = row + "\x01x\x02\xC1\x02" +               // both columns
                             bits + "\x01\x01\x02" + row + "\x02\xC1\x03" +  // B only
                             bits + std::string("\x00\x00", 2) + row +     // nothing
                             bits + "\x01\x01\x01" + row + "\x01y";          // A only
    EXPECT_NE(first->find(rows), std::string::npos);
    // A new execution starts over: its first row goes whole again.
    client->execute("", ttc::kExecExecute | ttc::kExecFetch | ttc::kExecNotPlsql, 1);
    Result<std::string> again = client->reply();
    ASSERT_TRUE(again);
    EXPECT_NE(again->find(rows), std::string::npos);

    client->execute("SELECT R FROM IOT");
    Result<std::string> iot = client->reply();
    ASSERT_TRUE(iot);
    EXPECT_NE(iot->find(row + std::string("\x01\x05\x05\x02\x02\x01\x02\x03", 8)), std::string::npos);
    EXPECT_NE(iot->find(row + std::string("\x01\x06\x06\x02\x01\x02\x03\x04\x05", 9)), std::string::npos);
    server->stop();
}

}  // namespace
}  // namespace dw::testserver
