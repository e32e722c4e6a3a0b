#include "update/update.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/os/files.h"
#include "base/os/paths.h"
#include "base/text.h"
#include "build_config.h"
#include "net/http.h"
#include "update/hand_over.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Lines without their "\r\n" or "\n" endings.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <size_t N>
void copy_into(std::array<uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

// As minisign prints key ids: the eight bytes read as a little-endian number, in hex.
std::string key_id_text(const std::array<uint8_t, 8>& id) {
  uint64_t v = 0;
  for (size_t i = 0; i < id.size(); ++i) v |= uint64_t(id[i]) << (8 * i);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::optional<uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  }
  return true;
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t pos = 0;;) {
    const size_t next = s.find(sep, pos);
    parts.push_back(s.substr(pos, next - pos));
    if (next == std::string_view::npos) return parts;
    pos = next + 1;
  }
}

// -1, 0 or 1 for two pre-release identifiers: numbers by value and below any text.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_numeric(a), nb = is_numeric(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (na != nb) {
    return na ? -1 : 1;
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool has_field(std::string_view comment, std::string_view wanted) {
  size_t pos = 0;
  while (pos < comment.size()) {
    const size_t start = comment.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(comment.find_first_of(" \t", start), comment.size());
    if (comment.substr(start, end - start) == wanted) return true;
    pos = end;
  }
  return false;
}

std::string canonical_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  return std::string(text);
}

Expected<std::string> text_member(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) {
    return fail(std::string("update manifest: `") + name + "` is missing or not a string");
  }
  return it->get<std::string>();
}

// The entry of this build's target, else the top-level download.
const Json* download_entry(const Json& manifest) {
  if (auto p = manifest.find("platforms"); p != manifest.end() && p->is_object()) {
    if (auto t = p->find(kTarget); t != p->end() && t->is_object()) return &*t;
  }
  if (manifest.contains("url")) return &manifest;
  return nullptr;
}

bool is_absolute_http(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) return true;
  }
  return false;
}

constexpr size_t kSlice = 1 << 20;

using Hash = std::array<unsigned char, crypto_generichash_BYTES_MAX>;

// The BLAKE2b-512 of everything `next` hands out, slice by slice, until it hands out nothing.
template <typename Next>
Hash blake2b(Next next) {
  crypto_generichash_state state;
  Hash hash{};
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  for (std::string_view slice = next(); !slice.empty(); slice = next()) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(slice.data()),
                              slice.size());
  }
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

Status check_key_id(const PublicKey& key, const Signature& sig) {
  if (sig.key_id == key.key_id) return ok_status();
  return fail("update signature: made with key " + key_id_text(sig.key_id) +
              ", this build trusts key " + key_id_text(key.key_id));
}

// The signature over the file (or its hash), then the one over the trusted comment.
Status check_signatures(const PublicKey& key, const Signature& sig, std::string_view message) {
  if (crypto_sign_verify_detached(sig.sig.data(),
                                  reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.key.data()) != 0) {
    return fail("update signature: the download does not match its signature");
  }
  std::string signed_comment(sig.sig.begin(), sig.sig.end());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_sig.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("update signature: the trusted comment does not match its signature");
  }
  return ok_status();
}

std::string_view as_text(const Hash& hash) {
  return {reinterpret_cast<const char*>(hash.data()), hash.size()};
}

Expected<Signature> offered_signature(const Offer& offer) {
  auto text = from_base64(trim(offer.signature));
  if (!text) return fail("update signature: not Base64 text");
  return parse_signature(*text);
}

Status check_version(const Signature& sig, const Offer& offer) {
  if (has_field(sig.trusted_comment, "version:" + offer.version)) return ok_status();
  return fail("update signature: the signed package is not version " + offer.version);
}

struct Check {
  PublicKey key;
  std::optional<Offer> offer;
};

Expected<Check> run_check(http::Client& http, const Settings& settings) {
  auto key = parse_public_key(settings.pubkey);
  if (!key) return fail(key.error());
  http::Request req;
  req.url = settings.service_origin + "/api/app/version";
  req.limits = settings.limits;
  auto res = http.perform(req);
  if (!res) return fail(res.error());
  // 204 is how an update server says "nothing for you" without a body.
  if (res->status == 204) return Check{*key, std::nullopt};
  if (res->status != 200) return fail("GET /api/app/version -> " + http::status_text(res->status));
  auto offer = read_manifest(res->body, build::kVersion);
  if (!offer) return fail(offer.error());
  return Check{*key, std::move(*offer)};
}

fs::path install_target(const Settings& settings) {
  if (settings.install_target) return *settings.install_target;
  return os::running_executable();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  SemVer v;
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    auto n = parse_number(core[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      if (!is_identifier(id) || (is_numeric(id) && !parse_number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare(const SemVer& a, const SemVer& b) {
  const uint64_t ca[] = {a.major, a.minor, a.patch}, cb[] = {b.major, b.minor, b.patch};
  for (size_t i = 0; i < 3; ++i) {
    if (ca[i] != cb[i]) return ca[i] < cb[i] ? -1 : 1;
  }
  // A pre-release ranks below its release.
  if (a.pre.empty() || b.pre.empty()) {
    return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  }
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    if (int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

Expected<PublicKey> parse_public_key(std::string_view file_base64) {
  auto file = from_base64(trim(file_base64));
  if (!file) return fail("update public key: not Base64 text");
  std::string_view key_line;
  for (auto line : split_lines(*file)) {
    if (!trim(line).empty()) key_line = line;
  }
  auto raw = from_base64(trim(key_line));
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return fail("update public key: not a minisign Ed25519 public key");
  }
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Expected<Signature> parse_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail("update signature: not a minisign signature file");
  }
  auto raw = from_base64(trim(lines[1]));
  if (!raw || raw->size() != 74) return fail("update signature: malformed signature line");
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return fail("update signature: unsupported signature algorithm");
  }
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.sig, std::string_view(*raw).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = from_base64(trim(lines[3]));
  if (!global || global->size() != 64) return fail("update signature: malformed global signature");
  copy_into(sig.global_sig, *global);
  return sig;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (auto st = check_key_id(key, sig); !st) return st;
  if (!sig.prehashed) return check_signatures(key, sig, data);
  size_t off = 0;
  const Hash hash = blake2b([&] {
    const std::string_view slice = data.substr(off, kSlice);
    off += slice.size();
    return slice;
  });
  return check_signatures(key, sig, as_text(hash));
}

Status verify_file(const PublicKey& key, const Signature& sig, const os::File& file,
                   uint64_t size) {
  if (auto st = check_key_id(key, sig); !st) return st;
  auto held = file.size();
  if (!held) return fail("update package: cannot read: " + held.error());
  if (*held != size) {
    return fail("update package: the file holds " + std::to_string(*held) + " bytes, " +
                std::to_string(size) + " arrived");
  }
  // Read back from the file, not kept from the download: what is checked is what gets installed.
  std::string failure;
  const auto read_from = [&](uint64_t offset, std::string& buffer) -> size_t {
    auto n = file.read_at(offset, buffer.data(), buffer.size());
    if (!n) failure = n.error();
    return n ? *n : 0;
  };
  if (!sig.prehashed) {
    // A legacy signature covers the bytes themselves, which the check needs in one piece.
    std::string bytes(static_cast<size_t>(size), '\0');
    uint64_t got = 0;
    std::string slice(kSlice, '\0');
    while (got < size) {
      const size_t n = read_from(got, slice);
      if (n == 0) break;
      std::copy_n(slice.data(), std::min<uint64_t>(n, size - got), bytes.data() + got);
      got += n;
    }
    if (!failure.empty()) return fail("update package: cannot read: " + failure);
    if (got != size) return fail("update package: the file ended early");
    return check_signatures(key, sig, bytes);
  }
  std::string buffer(kSlice, '\0');
  uint64_t read = 0;
  const Hash hash = blake2b([&]() -> std::string_view {
    const size_t n = read_from(read, buffer);
    read += n;
    return std::string_view(buffer.data(), n);
  });
  if (!failure.empty()) return fail("update package: cannot read: " + failure);
  if (read != size) {
    return fail("update package: the file holds " + std::to_string(read) + " bytes, " +
                std::to_string(size) + " arrived");
  }
  return check_signatures(key, sig, as_text(hash));
}

Expected<std::optional<Offer>> read_manifest(std::string_view body, std::string_view running) {
  const Json manifest = read_json(body);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return fail("update manifest: not a JSON object");
  }
  auto version = text_member(manifest, "version");
  if (!version) return fail(version.error());
  const auto offered = parse_semver(*version);
  if (!offered)
    return fail("update manifest: `version` \"" + *version + "\" is not a semantic version");
  const auto current = parse_semver(running);
  if (!current || compare(*offered, *current) <= 0) return std::optional<Offer>{};

  Offer offer;
  offer.version = canonical_version(*version);
  if (auto n = manifest.find("notes"); n != manifest.end() && n->is_string()) offer.notes = *n;
  const Json* entry = download_entry(manifest);
  if (entry == nullptr) return fail(std::string("update manifest: no download for ") + kTarget);
  auto url = text_member(*entry, "url");
  if (!url) return fail(url.error());
  if (!is_absolute_http(*url))
    return fail("update manifest: `url` is not an absolute http(s) address");
  auto signature = text_member(*entry, "signature");
  if (!signature) return fail(signature.error());
  offer.url = std::move(*url);
  offer.signature = std::move(*signature);
  return std::optional<Offer>(std::move(offer));
}

Status check_package(const PublicKey& key, const Offer& offer, std::string_view data) {
  auto sig = offered_signature(offer);
  if (!sig) return fail(sig.error());
  if (auto st = verify(key, *sig, data); !st) return st;
  return check_version(*sig, offer);
}

Status check_package_file(const PublicKey& key, const Offer& offer, const os::File& file,
                          uint64_t size) {
  auto sig = offered_signature(offer);
  if (!sig) return fail(sig.error());
  if (auto st = verify_file(key, *sig, file, size); !st) return st;
  return check_version(*sig, offer);
}

namespace {

// The package on its way in: a file beside the program it updates (so that putting it in place
// is one rename on one file system), written as the answer arrives, checked from disk, then
// handed over (see hand_over.h). It goes whenever the update stops short of that.
class Package {
 public:
  explicit Package(const fs::path& target)
      : target_(target),
        file_(os::File::create_in(target.parent_path(),
                                  "." + os::utf8(target.filename()) + ".update-")) {}

  Status opened() const {
    if (file_) return ok_status();
    return fail(install_text(target_.parent_path(), "cannot write in", file_.error()));
  }

  // For the download's sink: false stops the download; the reason is kept for `downloaded`.
  bool write(std::string_view chunk) {
    if (auto st = file_->write(chunk); !st) {
      write_failure_ = st.error();
      return false;
    }
    size_ += chunk.size();
    return true;
  }

  // The failure of the download, told as the file's when writing it was what failed.
  std::string download_failure(const std::string& transfer_text) const {
    if (write_failure_.empty()) return transfer_text;
    return install_text(file_->path(), "cannot write", write_failure_);
  }

  Status check(const PublicKey& key, const Offer& offer) {
    if (auto st = file_->flush(); !st)
      return fail(install_text(file_->path(), "cannot flush", st.error()));
    return check_package_file(key, offer, *file_, size_);
  }

  Status put_in_place(std::string_view version) {
    if (auto st = file_->make_executable_like(target_); !st)
      return fail(install_text(file_->path(), "cannot make executable", st.error()));
    if (auto st = file_->close(); !st)
      return fail(install_text(file_->path(), "cannot close", st.error()));
    if (auto st = hand_over(file_->path(), target_, version); !st) return st;
    file_->keep();
    return ok_status();
  }

 private:
  fs::path target_;
  Expected<os::File> file_;
  uint64_t size_ = 0;
  std::string write_failure_;
};

// The file itself is replaced, not a link to it.
fs::path resolved(const fs::path& target) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(target, ec);
  return ec ? target : real;
}

}  // namespace

Updater::Updater(http::Client& http, Settings settings)
    : http_(http), settings_(std::move(settings)) {
  tidy_up(resolved(install_target(settings_)));
}

Expected<Json> Updater::check() {
  auto check = run_check(http_, settings_);
  if (!check) return fail(check.error());
  if (!check->offer) return Json{{"available", false}};
  return Json{
      {"available", true}, {"version", check->offer->version}, {"notes", check->offer->notes}};
}

Expected<Json> Updater::install() {
  auto check = run_check(http_, settings_);
  if (!check) return fail(check.error());
  if (!check->offer) return fail("当前已是最新版本");
  const Offer& offer = *check->offer;

  Package package(resolved(install_target(settings_)));
  if (auto st = package.opened(); !st) return fail(st.error());
  http::Request req;
  req.url = offer.url;
  req.limits = http::kPackageLimits;
  // Packages are often served from a mirror; the signature, not the address, vouches for them.
  req.follow_redirects = true;
  req.sink = [&package](std::string_view chunk) { return package.write(chunk); };
  auto res = http_.perform(req);
  if (!res) return fail(package.download_failure(res.error()));
  if (res->status != 200) return fail("GET " + offer.url + " -> " + http::status_text(res->status));
  if (auto st = package.check(check->key, offer); !st) return fail(st.error());
  if (auto st = package.put_in_place(offer.version); !st) return fail(st.error());
  return Json(nullptr);
}

void Updater::register_commands(CommandTable& t) {
  t.add<>("check_update", Lane::Service, {}, [this] { return reply_from(check()); });
  t.add<>("do_update", Lane::Service, {}, [this] { return reply_from(install()); });
}

}  // namespace vorn::update
