// Byte streams of the server's accepted connections: plain TCP and TLS.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <string>

#include "database/wire/byte_stream.h"

namespace dw::testserver {

// An accepted TCP socket; closes it when destroyed.
class SocketStream : public wire::ByteStream {
public:
    explicit SocketStream(int fd) : fd_(fd) {}
    ~SocketStream() override;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    Status readExact(char* data, size_t size) override;
    Status writeAll(std::string_view data) override;
    // Ends both directions at once, so a blocked reader in another thread wakes up.
    void shutdownBoth();
    int fd() const { return fd_; }

private:
    int fd_;
};

// TLS over an accepted socket (the handshake runs in `accept`).
class TlsStream : public wire::ByteStream {
public:
    static Result<std::unique_ptr<TlsStream>> accept(SSL_CTX* ctx, std::unique_ptr<SocketStream> socket);
    ~TlsStream() override;
    Status readExact(char* data, size_t size) override;
    Status writeAll(std::string_view data) override;
    // The common name of the client's certificate; empty when it sent none.
    std::string peerCommonName() const;
    // A new handshake on the same socket, as a client does when the server asks
    // it to renegotiate: the old session is dropped without a close notification.
    Status restartHandshake();

private:
    TlsStream(SSL_CTX* ctx, SSL* ssl, std::unique_ptr<SocketStream> socket)
        : ctx_(ctx), ssl_(ssl), socket_(std::move(socket)) {}
    SSL_CTX* ctx_;
    SSL* ssl_;
    std::unique_ptr<SocketStream> socket_;
    bool broken_ = false;  // no close notification on a broken connection
};

// A server TLS context from PEM certificate and key files.
struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslCtxFree>;
Result<SslContext> makeServerTlsContext(const std::string& certFile, const std::string& keyFile);

}  // namespace dw::testserver
