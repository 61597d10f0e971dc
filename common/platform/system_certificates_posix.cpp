/*
 * Makes the context look up issuers in OpenSSL's default certificate locations.
 */
#include "common/platform/system_certificates.h"

#include <openssl/ssl.h>

namespace dw::platform {

void trustSystemCertificates(SSL_CTX* context) { SSL_CTX_set_default_verify_paths(context); }

}  // namespace dw::platform
