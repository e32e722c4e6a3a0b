// Linux: the distribution's CA folder and bundle, where OpenSSL and libcurl look by default.

#include "net/system_roots.h"

namespace vorn::net {

void trust_system_roots(SSL_CTX* ctx) { SSL_CTX_set_default_verify_paths(ctx); }

long native_ca_options() { return 0; }

}  // namespace vorn::net
