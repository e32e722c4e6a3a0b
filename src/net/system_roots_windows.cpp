// Windows: the certificates of the system's "ROOT" store, which Windows Update and the
// organisation's policies keep; OpenSSL's own default paths mean nothing on a user's machine.

#include <windows.h>
// (these need windows.h first)
#include <curl/curl.h>
#include <openssl/x509.h>
#include <wincrypt.h>

#include "net/system_roots.h"

namespace vorn::net {

void trust_system_roots(SSL_CTX* ctx) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return;
  X509_STORE* trusted = SSL_CTX_get_cert_store(ctx);
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert)) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;
    X509_STORE_add_cert(trusted, x509);  // a duplicate is refused harmlessly
    X509_free(x509);
  }
  CertCloseStore(store, 0);
}

long native_ca_options() { return CURLSSLOPT_NATIVE_CA; }

}  // namespace vorn::net
