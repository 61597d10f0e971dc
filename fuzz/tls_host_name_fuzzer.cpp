// The TLS host-name check: a server whose certificate names (common name and
// DNS / IP alternative names) come from the input, and a client that connects
// to it with a host name from the input, trusting that certificate, so the
// handshake turns on the host-name check alone (and SNI with odd names).
// The server runs in a thread on an abstract local socket made once per process.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "database/net/tcp_stream.h"
#include "database/net/tls_stream.h"

namespace {

EVP_PKEY* serverKey() {
    static EVP_PKEY* key = EVP_EC_gen("P-256");
    return key;
}

// A self-signed certificate with the given names; DER, or empty on failure.
std::string makeCertificate(const std::string& commonName, const std::string& altNames) {
    X509* cert = X509_new();
    if (!cert) return {};
    std::string der;
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, serverKey());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.data()),
                               static_cast<int>(commonName.size()), -1, 0);
    X509_set_issuer_name(cert, name);
    if (!altNames.empty()) {
        // "DNS:a,IP:1.2.3.4" and the like; a list OpenSSL cannot read is left out.
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, altNames.c_str());
        if (ext) {
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    if (X509_sign(cert, serverKey(), EVP_sha256()) > 0) {
        int size = i2d_X509(cert, nullptr);
        if (size > 0) {
            der.resize(static_cast<size_t>(size));
            unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
            i2d_X509(cert, &p);
        }
    }
    X509_free(cert);
    ERR_clear_error();
    return der;
}

// A TLS server on a local socket that answers one connection at a time with
// the certificate last set.
class Server {
public:
    Server() {
        // An abstract socket name (leading zero byte): nothing is left in the file system.
        path_ = std::string(1, '\0') + "dw-tls-fuzz-" + std::to_string(::getpid());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            std::abort();
        }
        std::thread([this] { serve(); }).detach();  // lives as long as the process
    }
    const std::string& path() const { return path_; }
    void setCertificate(std::string der) {
        std::lock_guard<std::mutex> lock(mutex_);
        certDer_ = std::move(der);
    }

private:
    void serve() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::string der;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                der = certDer_;
            }
            SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
            SSL* ssl = nullptr;
            if (ctx && cert && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                SSL_CTX_use_PrivateKey(ctx, serverKey()) == 1 && (ssl = SSL_new(ctx)) != nullptr) {
                SSL_set_fd(ssl, fd);
                if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            X509_free(cert);
            SSL_CTX_free(ctx);
            ERR_clear_error();
            ::close(fd);
        }
    }

    std::string path_;
    int listener_ = -1;
    std::mutex mutex_;
    std::string certDer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As in the program: a closed peer is a write error, not the end of the process.
    // OpenSSL stays set up at exit, as the server thread may still be using it.
    static const bool ready = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR &&
                              OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)ready;
    static Server server;
    FuzzedDataProvider in(data, size);
    const bool verify = in.ConsumeIntegral<uint8_t>() != 0xFF;
    std::string commonName = in.ConsumeRandomLengthString(64);
    std::string altNames = in.ConsumeRandomLengthString(200);
    std::string hostName = in.ConsumeRemainingBytesAsString();
    std::string der = makeCertificate(commonName, altNames);
    if (der.empty()) return 0;
    server.setCertificate(der);

    auto tcp = dw::net::TcpStream::connectLocal(server.path(), nullptr);
    if (!tcp) return 0;
    dw::net::WaitPolicy policy;
    policy.ioTimeout = std::chrono::milliseconds(2000);
    tcp.value()->setPolicy(policy);
    dw::net::TlsOptions options;
    options.serverName = hostName;
    options.verifyServer = verify;
    options.trustedCertsDer = {der};
    auto tls = dw::net::TlsStream::connect(std::move(tcp.value()), options);
    (void)tls;
    return 0;
}
