#pragma once

// Minisign keys and signatures made in the test with libsodium, so each case can forge exactly
// the fault it is about (another key under the same id, an edited comment, ...).

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "test_support.h"
#include "update/update.h"

namespace vorn::update_testing {

inline std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A file of the repository, `rel` from its top.
// Manifest text with "@this" standing for this build's platform key and "@other" for the other
// system's, so the same cases hold for the Linux and the Windows build.
inline std::string for_this_build(std::string text) {
  const std::string this_key = update::kTarget;
  const std::string other_key = this_key == "linux-x86_64" ? "windows-x86_64" : "linux-x86_64";
  for (const auto& [mark, key] :
       {std::pair{std::string("@this"), this_key}, {"@other", other_key}}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), key);
  }
  return text;
}

inline std::string repo_file(const std::string& rel) {
  return testing::slurp(std::filesystem::path(VORN_UPDATE_SOURCE_DIR) / rel);
}

struct SignOptions {
  bool prehashed = true;
  std::string trusted_comment = "timestamp:1767225600\tversion:1.5.0\tfile:vorn";
  std::optional<std::string> key_id;  // write this id instead of the signer's
};

inline SignOptions legacy() {
  SignOptions o;
  o.prehashed = false;
  return o;
}
inline SignOptions comment(std::string text) {
  SignOptions o;
  o.trusted_comment = std::move(text);
  return o;
}
inline SignOptions with_key_id(std::string id) {
  SignOptions o;
  o.key_id = std::move(id);
  return o;
}

class TestKey {
 public:
  explicit TestKey(std::string key_id) : id_(std::move(key_id)) {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
  }

  // What the build option holds: the Base64 text of the public-key file.
  std::string pub_option() const {
    return b64("untrusted comment: minisign public key\n" + b64("Ed" + id_ + bytes(pk_)) + "\n");
  }

  // The text of a minisign signature file for `data`.
  std::string sign(std::string_view data, const SignOptions& o = {}) const {
    std::string message(data);
    if (o.prehashed) {
      std::array<unsigned char, 64> hash{};
      crypto_generichash(hash.data(), hash.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      message = bytes(hash);
    }
    const std::string sig = raw_sign(message);
    const std::string global = raw_sign(sig + o.trusted_comment);
    return "untrusted comment: signature from minisign secret key\n" +
           b64(std::string(o.prehashed ? "ED" : "Ed") + o.key_id.value_or(id_) + sig) +
           "\ntrusted comment: " + o.trusted_comment + "\n" + b64(global) + "\n";
  }

 private:
  template <size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::string raw_sign(std::string_view m) const {
    std::array<unsigned char, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(m.data()),
                         m.size(), sk_.data());
    return bytes(sig);
  }

  std::string id_;
  std::array<unsigned char, 32> pk_{};
  std::array<unsigned char, 64> sk_{};
};

}  // namespace vorn::update_testing
