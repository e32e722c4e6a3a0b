// Windows: the TLS made outside libcurl trusts the authorities of the system's "ROOT" store,
// which Windows keeps (and Wine fills from this machine's own bundle).

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "net/system_roots.h"

namespace vorn::net {
namespace {

TEST(WindowsTrust, TheRootStoreFillsTheTlsContext) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                        &SSL_CTX_free);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.get()))), 0);
  trust_system_roots(ctx.get());
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.get()))), 10);
  EXPECT_NE(native_ca_options(), 0);
}

}  // namespace
}  // namespace vorn::net
