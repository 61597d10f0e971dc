// The certificate authorities the operating system trusts, for TLS without a
// wallet: OpenSSL's default paths on POSIX, the certificate store "ROOT" of
// the current user and the machine on Windows.
#pragma once

typedef struct ssl_ctx_st SSL_CTX;

namespace dw::platform {

void trustSystemCertificates(SSL_CTX* context);

}  // namespace dw::platform
