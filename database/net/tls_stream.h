// TLS over a TCP stream (OpenSSL), with the same bounded waits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/net/tcp_stream.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace dw::net {

struct TlsOptions {
    std::string serverName;                    // checked against the certificate; SNI when a name
    bool verifyServer = true;
    std::vector<std::string> trustedCertsDer;  // empty: the system's roots
    std::vector<std::string> clientCertsDer;   // the first with a matching key is used
    std::vector<std::string> clientKeysDer;    // PKCS #8
};

class TlsStream final : public wire::ByteStream {
public:
    // Runs the handshake over `tcp`.
    static Result<std::unique_ptr<TlsStream>> connect(std::unique_ptr<TcpStream> tcp,
                                                      const TlsOptions& options);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    Status readExact(char* data, size_t size) override;
    Status writeAll(std::string_view data) override;
    TcpStream& tcp() { return *tcp_; }

private:
    TlsStream() = default;
    Status waitFor(int sslResult, const char* what);

    std::unique_ptr<TcpStream> tcp_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

}  // namespace dw::net
