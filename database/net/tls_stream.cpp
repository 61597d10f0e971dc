/*
 * Runs TLS through OpenSSL over a connected TcpStream, keeping that stream's bounded waits.
 * OpenSSL reads and writes the descriptor itself, so the TCP stream supplies the descriptor and
 * the waiting. The handshake in connect and the later reads and writes share one pattern: try the
 * OpenSSL call, ask SSL_get_error why it stopped, wait for the direction it names, then repeat the
 * call. TLS failures during the handshake come back as generic errors, later ones as broken
 * connections.
 */
#include "database/net/tls_stream.h"

#include "common/platform/sockets.h"
#include "common/platform/system_certificates.h"
#include "database/errors/error_texts.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>

namespace dw::net {
namespace {

// Takes the oldest entry of the thread's OpenSSL error queue as the text and drops the rest, so
// that a later failure is not explained by leftovers.
std::string sslErrorText() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "TLS failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// Why a handshake failed, in the TLS library's words: a refused certificate
// with the check's reason, a peer that closed, or the library's error.
Error handshakeFailure(SSL* ssl, int sslError, bool verifyServer) {
    // Looked at before the SSL error, because a refused certificate also surfaces as a plain
    // protocol failure. Without verification the result is ignored: OpenSSL still records one, but
    // it did not stop the handshake.
    const long verified = SSL_get_verify_result(ssl);
    if (verifyServer && verified != X509_V_OK) {
        ERR_clear_error();
        return Error::generic(std::string(db_texts::kCertificateRefused) + X509_verify_cert_error_string(verified));
    }
    // A system call error with an empty queue counts as a closed connection. ERR_peek_error leaves
    // a queued entry in place for sslErrorText below.
    if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
        return Error::generic(db_texts::kTlsPortClosed);
    }
    return Error::generic(sslErrorText());
}

bool isIpAddress(const std::string& host) {
    // Sized for the longer IPv6 form, so it serves both parses; the parsed bytes themselves are
    // not used.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// OpenSSL writes to the socket without MSG_NOSIGNAL: a peer that resets the
// connection must end the write with an error, not the process with SIGPIPE.
void ignoreBrokenPipes() {
    platform::ignoreBrokenPipes();
}

}  // namespace

// Owns `tcp` from the start: any early return destroys the half-built stream, and its destructor
// frees what exists so far. Verification mode, trusted roots and client certificate must be set on
// the context before SSL_new, because the session takes its settings from the context at that
// moment.
Result<std::unique_ptr<TlsStream>> TlsStream::connect(std::unique_ptr<TcpStream> tcp,
                                                      const TlsOptions& options) {
    ignoreBrokenPipes();
    std::unique_ptr<TlsStream> s(new TlsStream());
    s->tcp_ = std::move(tcp);
    s->ctx_ = SSL_CTX_new(TLS_client_method());
    if (!s->ctx_) return Error::generic("tls: " + sslErrorText());
    SSL_CTX_set_min_proto_version(s->ctx_, TLS1_2_VERSION);
    if (options.verifyServer) {
        SSL_CTX_set_verify(s->ctx_, SSL_VERIFY_PEER, nullptr);
        // Certificates given in the options take the place of the system's roots; they are not
        // added to them.
        if (options.trustedCertsDer.empty()) {
            platform::trustSystemCertificates(s->ctx_);
        } else {
            X509_STORE* store = SSL_CTX_get_cert_store(s->ctx_);
            for (const std::string& der : options.trustedCertsDer) {
                // d2i_X509 advances the pointer it is given, hence the local copy. The store keeps
                // a reference of its own, so ours is freed at once.
                const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
                X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
                if (cert) {
                    X509_STORE_add_cert(store, cert);
                    X509_free(cert);
                }
            }
        }
    } else {
        SSL_CTX_set_verify(s->ctx_, SSL_VERIFY_NONE, nullptr);
    }
    // A client certificate from the wallet: the first whose key is there too.
    for (const std::string& certDer : options.clientCertsDer) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(certDer.data());
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
        if (!cert) continue;
        bool used = false;
        // Tries each key against this certificate. With certificates A and B and only B's key, A
        // finds no match and B is used. If nothing matches, the handshake goes on without a client
        // certificate.
        for (const std::string& keyDer : options.clientKeysDer) {
            const unsigned char* k = reinterpret_cast<const unsigned char*>(keyDer.data());
            EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &k, static_cast<long>(keyDer.size()));
            if (!key) continue;
            if (X509_check_private_key(cert, key) == 1 && SSL_CTX_use_certificate(s->ctx_, cert) == 1 &&
                SSL_CTX_use_PrivateKey(s->ctx_, key) == 1) {
                used = true;
            }
            EVP_PKEY_free(key);
            if (used) break;
        }
        X509_free(cert);
        // Keys that did not match leave entries in the error queue, which SSL_get_error would
        // later take for a handshake failure.
        ERR_clear_error();
        if (used) break;
    }
    s->ssl_ = SSL_new(s->ctx_);
    if (!s->ssl_) return Error::generic("tls: " + sslErrorText());
    SSL_set_fd(s->ssl_, s->tcp_->fd());
    if (!options.serverName.empty()) {
        // Server name indication carries host names only, so an address is left out of it. The
        // certificate check below likewise compares an address and a name in different ways.
        if (!isIpAddress(options.serverName)) {
            SSL_set_tlsext_host_name(s->ssl_, options.serverName.c_str());
        }
        if (options.verifyServer) {
            X509_VERIFY_PARAM* param = SSL_get0_param(s->ssl_);
            if (isIpAddress(options.serverName)) {
                X509_VERIFY_PARAM_set1_ip_asc(param, options.serverName.c_str());
            } else {
                X509_VERIFY_PARAM_set1_host(param, options.serverName.c_str(), 0);
            }
        }
    }
    for (;;) {
        int rc = SSL_connect(s->ssl_);
        if (rc == 1) break;
        // Must directly follow SSL_connect on the same thread, since it reads the error queue as
        // well as the return code.
        const int sslError = SSL_get_error(s->ssl_, rc);
        Status waited;
        if (sslError == SSL_ERROR_WANT_READ) {
            waited = s->tcp_->waitReadable();
        } else if (sslError == SSL_ERROR_WANT_WRITE) {
            waited = s->tcp_->waitWritable();
        } else {
            return handshakeFailure(s->ssl_, sslError, options.verifyServer);
        }
        if (!waited) {
            // A failed handshake is not a lost session: never retried.
            Error e = waited.takeError();
            if (e.kind == ErrorKind::BrokenConnection) e.kind = ErrorKind::Generic;
            return e;
        }
    }
    return s;
}

TlsStream::~TlsStream() {
    // The socket is still open here: tcp_ is destroyed after this body, and SSL_set_fd left
    // closing the descriptor to its owner.
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
}

// Success means "repeat the same call", not that data has moved. A read may have to wait for
// writing and a write for reading, because TLS exchanges messages of its own, so the SSL error
// picks the direction and not the caller.
Status TlsStream::waitFor(int sslResult, const char* what) {
    int error = SSL_get_error(ssl_, sslResult);
    if (error == SSL_ERROR_WANT_READ) return tcp_->waitReadable();
    if (error == SSL_ERROR_WANT_WRITE) return tcp_->waitWritable();
    if (error == SSL_ERROR_ZERO_RETURN) return Error::broken(db_texts::kEndOfFile);
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return Error::broken(db_texts::kEndOfFile);
    return Error::broken(std::string(what) + ": " + sslErrorText());
}

Status TlsStream::readExact(char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // SSL_read takes an int, so a request is capped at 1,048,576 bytes. It may return fewer
        // than asked; `done` moves on by what came.
        int n = SSL_read(ssl_, data + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)));
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (Status s = waitFor(n, "tls read"); !s) return s;
    }
    return {};
}

Status TlsStream::writeAll(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        // After a wait OpenSSL expects the same buffer and length again. That holds because `done`
        // moves only on success, so the retry computes identical arguments.
        int n = SSL_write(ssl_, data.data() + done,
                          static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20)));
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (Status s = waitFor(n, "tls write"); !s) return s;
    }
    return {};
}

}  // namespace dw::net
