// Trusting the system's certificate authorities, each system its own way: OpenSSL's default
// paths on Linux, the "ROOT" certificate store on Windows.
#pragma once

#include <openssl/ssl.h>

namespace vorn::net {

// For TLS made outside libcurl (the WebSocket).
void trust_system_roots(SSL_CTX* ctx);

// The bits for CURLOPT_SSL_OPTIONS that make libcurl trust them; 0 where its defaults do.
long native_ca_options();

}  // namespace vorn::net
