#pragma once

// Self-update: the manifest at the service origin + "/api/app/version", the package streamed
// into a file beside the running executable (never held in memory) under its own size limit,
// its minisign signature checked with libsodium against the key fixed in the build over that
// file, and the verified file handed over (hand_over.h): renamed over the executable on Linux,
// kept as the installer that runs as the program ends on Windows.
//
// A package is accepted only when its signature's trusted comment names the offered version as
// one of its blank-separated fields, "version:" + the version (as in
// `minisign -S -t "version:1.5.0 file:vorn-1.5.0-linux-x86_64" ...`). The trusted comment is
// covered by the global signature, so this ties the signed bytes to the version the manifest
// claims: an older signed package served under a newer version number is refused.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"
#include "base/os/files.h"
#include "net/http.h"

namespace vorn::update {

// The key of this build's download in the manifest's `platforms`.
inline constexpr const char* kTarget = VORN_UPDATE_TARGET;

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

// Strict semantic version text; a leading "v" is tolerated, as release tags often carry one.
std::optional<SemVer> parse_semver(std::string_view text);
// Precedence as semantic versioning orders it: <0, 0 or >0.
int compare(const SemVer& a, const SemVer& b);

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// `file_base64`: the Base64 text of a minisign public-key file (comment line + key line).
Expected<PublicKey> parse_public_key(std::string_view file_base64);

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the file
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> sig{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_sig{};
};

// The text of a minisign signature file.
Expected<Signature> parse_signature(std::string_view file_text);

// Key id, the file's signature and the trusted comment's global signature.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

// What the manifest offers when it is newer than the running version.
struct Offer {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;  // Base64 text of the minisign signature file
};

// nullopt when the manifest's version is not newer than `running`.
Expected<std::optional<Offer>> read_manifest(std::string_view body, std::string_view running);

// Checks the offer's signature (and that it signs `offer.version`) over the downloaded bytes.
Status check_package(const PublicKey& key, const Offer& offer, std::string_view data);
// The same over the file being written, read from its start, which must hold `size` bytes.
Status check_package_file(const PublicKey& key, const Offer& offer, const os::File& file,
                          uint64_t size);

// What the updater is fixed with by the front end.
struct Settings {
  std::string service_origin;
  // Base64 text of the minisign public-key file fixed in the build.
  std::string pubkey;
  http::Limits limits = http::kServiceLimits;
  // The program an install updates: the running executable unless given (tests).
  std::optional<std::filesystem::path> install_target;
};

// The two update commands: each builds its own check from the settings.
class Updater {
 public:
  // Removes what earlier updates left beside the program (an installer that has run).
  Updater(http::Client& http, Settings settings);

  // {"available": false} or {"available": true, "version", "notes"}.
  Expected<Json> check();
  // Downloads, verifies and hands over the offered version.
  Expected<Json> install();

  void register_commands(CommandTable& table);

 private:
  http::Client& http_;
  Settings settings_;
};

}  // namespace vorn::update
