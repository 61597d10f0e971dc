/*
 * Copies the certificates of the Windows ROOT store one by one into the context's own OpenSSL
 * store, skipping those OpenSSL cannot parse.
 */
#include "common/platform/system_certificates.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace dw::platform {

void trustSystemCertificates(SSL_CTX* context) {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (system == nullptr) return;
    // Passing the previous certificate back frees it, so neither the loop body nor its continue
    // has to.
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(system, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(system, cert)) {
        const unsigned char* der = cert->pbCertEncoded;
        // d2i_X509 advances the pointer it is given, hence the separate variable der.
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (x509 == nullptr) continue;
        X509_STORE_add_cert(store, x509);  // a duplicate is refused, which is harmless
        // The store holds its own reference, so this one is released.
        X509_free(x509);
    }
    CertCloseStore(system, 0);
}

}  // namespace dw::platform
