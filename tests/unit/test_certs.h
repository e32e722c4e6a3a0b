#pragma once

// A throwaway certificate authority and a server certificate for 127.0.0.1 signed by it, made
// in process (no openssl command on every system the tests run on): ca.pem, server.pem and
// server.key in `dir`, valid for a day.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>

#include "base/os/paths.h"

namespace vorn::testing {

namespace test_certs {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// Signed by `issuer` with `issuer_key`, or by itself when `issuer` is null.
inline Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
                      EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0)
    return nullptr;
  return cert;
}

inline bool write_pem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
  BIO* out = BIO_new_file(os::utf8(file).c_str(), "w");
  if (out == nullptr) return false;
  const bool ok = cert != nullptr ? PEM_write_bio_X509(out, cert) == 1
                                  : PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr,
                                                             nullptr) == 1;
  BIO_free(out);
  return ok;
}

}  // namespace test_certs

inline bool make_test_certs(const std::filesystem::path& dir) {
  using namespace test_certs;
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return false;
  Cert ca = make_cert(ca_key.get(), "Vorn Test CA", 1, nullptr, nullptr);
  if (!ca) return false;
  Cert server = make_cert(server_key.get(), "127.0.0.1", 2, ca.get(), ca_key.get());
  if (!server) return false;
  return write_pem(dir / "ca.pem", ca.get(), nullptr) &&
         write_pem(dir / "server.pem", server.get(), nullptr) &&
         write_pem(dir / "server.key", nullptr, server_key.get());
}

}  // namespace vorn::testing
