/*
 * Moves bytes over one accepted connection, either straight through the socket calls or through
 * OpenSSL on top of them. Both streams keep one contract: a read fills the whole buffer and a
 * write drains the whole view, or the call returns an error. The TLS stream owns the socket stream
 * it was built on, so the descriptor outlives the SSL session. A failed read, write or repeated
 * handshake is remembered, and the destructor then skips the close notification.
 */
#include "test-server/server_stream.h"

#include <openssl/x509.h>

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dw::testserver {

SocketStream::~SocketStream() {
    if (fd_ >= 0) ::close(fd_);
}

Status SocketStream::readExact(char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd_, data, size, 0);
        if (n == 0) return Error::broken("connection closed by peer");
        if (n < 0) {
            // A signal can interrupt the call before any byte has moved; the loop retries with the
            // same pointer and size.
            if (errno == EINTR) continue;
            return Error::broken(std::string("read failed: ") + std::strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

Status SocketStream::writeAll(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the whole process by default.
        ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::broken(std::string("write failed: ") + std::strerror(errno));
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

void SocketStream::shutdownBoth() {
    ::shutdown(fd_, SHUT_RDWR);
}

Result<std::unique_ptr<TlsStream>> TlsStream::accept(SSL_CTX* ctx, std::unique_ptr<SocketStream> socket) {
    SSL* ssl = SSL_new(ctx);
    if (!ssl) return Error::generic("cannot create TLS session");
    SSL_set_fd(ssl, socket->fd());
    if (SSL_accept(ssl) != 1) {
        // Freeing the session leaves the descriptor open, as SSL_set_fd does not take ownership;
        // the socket parameter closes it on return.
        SSL_free(ssl);
        ERR_clear_error();
        return Error::broken("TLS handshake failed");
    }
    return std::unique_ptr<TlsStream>(new TlsStream(ctx, ssl, std::move(socket)));
}

Status TlsStream::restartHandshake() {
    // Allocated before the old session is freed, so that on failure ssl_ still points at a session
    // the destructor can free.
    SSL* fresh = SSL_new(ctx_);
    if (!fresh) return Error::generic("cannot create TLS session");
    SSL_free(ssl_);
    ssl_ = fresh;
    SSL_set_fd(ssl_, socket_->fd());
    if (SSL_accept(ssl_) != 1) {
        ERR_clear_error();
        broken_ = true;
        return Error::broken("TLS handshake failed");
    }
    return {};
}

TlsStream::~TlsStream() {
    if (!broken_) SSL_shutdown(ssl_);
    // The destructor body runs before socket_ is destroyed, so the descriptor is still open here.
    SSL_free(ssl_);
}

Status TlsStream::readExact(char* data, size_t size) {
    while (size > 0) {
        // SSL_read takes an int, so one call asks for at most 1 << 30 bytes and the loop covers
        // larger sizes.
        int n = SSL_read(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n <= 0) {
            ERR_clear_error();
            broken_ = true;
            return Error::broken("TLS connection closed");
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

Status TlsStream::writeAll(std::string_view data) {
    while (!data.empty()) {
        int n = SSL_write(ssl_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 30)));
        if (n <= 0) {
            ERR_clear_error();
            broken_ = true;
            return Error::broken("TLS write failed");
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::string TlsStream::peerCommonName() const {
    // This call adds a reference to the certificate, which X509_free below gives back.
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (!cert) return {};
    char name[256] = {0};
    int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
    X509_free(cert);
    return n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
}

Result<SslContext> makeServerTlsContext(const std::string& certFile, const std::string& keyFile) {
    SslContext ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) return Error::generic("cannot create TLS context");
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1) {
        ERR_clear_error();
        return Error::generic("cannot load TLS certificate " + certFile);
    }
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
        ERR_clear_error();
        return Error::generic("cannot load TLS key " + keyFile);
    }
    // Ask for a client certificate and take any: the scenario maps its name to a user.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    return ctx;
}

}  // namespace dw::testserver
