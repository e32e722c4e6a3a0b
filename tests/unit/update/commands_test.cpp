// check_update and do_update as the bridge runs them, against an in-process fake service that
// serves the manifest and the package, installing over a file in a temporary folder.

#include <gtest/gtest.h>

#include "app/host.h"
#include "net/http.h"
#include "sync_fake_service.h"
#include "update/hand_over.h"
#include "update/update_test_support.h"

namespace vorn::update {
namespace {

namespace fs = std::filesystem;
using sync_testing::call_command;
using sync_testing::FakeService;
using sync_testing::RecordingPlatform;
using testing::slurp;
using testing::spit;
using testing::TempDir;
using update_testing::b64;
using update_testing::comment;
using update_testing::legacy;
using update_testing::TestKey;
using update_testing::with_key_id;

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

const std::string kPackage = "#!/bin/sh\necho 'vorn 1.5.0'\n" + std::string(5000, '#') + "\n";
const std::string kOld = "#!/bin/sh\necho 'vorn 1.4.0'\n";

class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands() : key_("\x01\x02\x03\x04\x05\x06\x07\x08"), platform_(dir_ / "data") {
    fs::create_directories(dir_ / "app");
    spit(target(), kOld);
    fs::permissions(target(), fs::perms(0755));
  }

  fs::path target() const { return dir_ / "app" / "vorn"; }
  std::string package_url() const { return service_.origin() + "/updates/vorn-1.5.0"; }

  std::unique_ptr<Host> host(std::string origin = "", std::optional<std::string> pubkey = {},
                             std::optional<fs::path> install = {}) {
    HostOptions o{origin.empty() ? service_.origin() : origin, pubkey.value_or(key_.pub_option()),
                  install.value_or(target()), std::nullopt};
    return std::make_unique<Host>(platform_, std::move(o));
  }

  void manifest(const Json& body, int status = 200) {
    service_.on_json("GET", "/api/app/version", status, body);
  }
  // A manifest offering 1.5.0 for this target with `signature` (the file text), and the package.
  void offer(const std::string& signature, const std::string& served = kPackage) {
    manifest({{"version", "1.5.0"},
              {"notes", "Faster sync"},
              {"platforms", {{kTarget, {{"url", package_url()}, {"signature", b64(signature)}}}}}});
    service_.on("GET", "/updates/vorn-1.5.0", 200, served);
  }

  // The install folder holds the old program only: no half-written or temporary file.
  void expect_untouched() {
    EXPECT_EQ(slurp(target()), kOld);
    EXPECT_EQ(entries(dir_ / "app"), 1u);
  }

  TempDir dir_;
  TestKey key_;
  RecordingPlatform platform_;
  FakeService service_;
};

TEST_F(UpdateCommands, SameVersionIsNotOfferedAndDoUpdateSaysSo) {
  manifest({{"version", "1.4.0"}, {"notes", "n"}, {"url", package_url()}, {"signature", "s"}});
  auto h = host();
  auto check = call_command(*h, "check_update");
  ASSERT_TRUE(check.ok) << check.value;
  EXPECT_EQ(check.value, Json({{"available", false}}));  // no other member
  auto upd = call_command(*h, "do_update");
  EXPECT_FALSE(upd.ok);
  EXPECT_EQ(upd.value, "当前已是最新版本");
  EXPECT_EQ(service_.targets(),
            (std::vector<std::string>{"GET /api/app/version", "GET /api/app/version"}));
  expect_untouched();
}

TEST_F(UpdateCommands, NewerVersionIsOfferedWithNotesOrEmptyNotes) {
  manifest({{"version", "1.5.0"}, {"url", package_url()}, {"signature", "s"}});
  auto h = host();
  EXPECT_EQ(call_command(*h, "check_update").value,
            Json({{"available", true}, {"version", "1.5.0"}, {"notes", ""}}));
  offer(key_.sign(kPackage));
  EXPECT_EQ(call_command(*h, "check_update").value,
            Json({{"available", true}, {"version", "1.5.0"}, {"notes", "Faster sync"}}));
}

// Linux: the package replaces the target. Windows: the installer is kept beside the target,
// which stays as it is until the installer runs.
TEST_F(UpdateCommands, VerifiedPackageIsHandedOver) {
  offer(key_.sign(kPackage));
  auto h = host();
  auto upd = call_command(*h, "do_update");
  ASSERT_TRUE(upd.ok) << upd.value;
  EXPECT_EQ(upd.value, nullptr);
  const fs::path handed = hand_over_path(target(), "1.5.0");
  EXPECT_EQ(slurp(handed), kPackage);
  if (os::has_posix_modes()) {
    EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, fs::perms(0755));
  }
  if (handed != target()) {
    EXPECT_EQ(slurp(target()), kOld);
  }
  EXPECT_EQ(entries(dir_ / "app"), handed == target() ? 1u : 2u);
  // It checks again itself rather than trusting an earlier check.
  EXPECT_EQ(service_.targets(),
            (std::vector<std::string>{"GET /api/app/version", "GET /updates/vorn-1.5.0"}));
}

TEST_F(UpdateCommands, AStartRemovesSpentInstallersButNotTheOnePending) {
  if (hand_over_path(target(), "1.5.0") == target())
    GTEST_SKIP() << "no installer here: the package replaces the program itself";
  const fs::path spent = hand_over_path(target(), "1.3.0");
  // A release's installer saved beside the program is the user's, not a spent update.
  const fs::path release = dir_ / "app" / "vorn-setup-1.4.0-x64.exe";
  spit(spent, "ran at the last update");
  spit(release, "the user's");
  offer(key_.sign(kPackage));
  auto h = host();
  EXPECT_FALSE(fs::exists(spent));
  EXPECT_TRUE(fs::exists(release));
  ASSERT_TRUE(call_command(*h, "do_update").ok);
  host();  // another start while this process has yet to run it
  EXPECT_EQ(slurp(hand_over_path(target(), "1.5.0")), kPackage);
}

// Larger than any answer held in memory: it streams to disk and is checked from there, in
// both signature forms (the legacy one signs the bytes themselves, not their hash).
TEST_F(UpdateCommands, ALargePackageStreamsToDiskAndInstalls) {
  const std::string big = kPackage + std::string(6 * http::kMiB, 'z');
  for (bool prehashed : {true, false}) {
    spit(target(), kOld);
    offer(prehashed ? key_.sign(big) : key_.sign(big, legacy()), big);
    auto upd = call_command(*host(), "do_update");
    ASSERT_TRUE(upd.ok) << (prehashed ? "prehashed: " : "legacy: ") << upd.value;
    const fs::path handed = hand_over_path(target(), "1.5.0");
    EXPECT_EQ(fs::file_size(handed), big.size());
    EXPECT_TRUE(slurp(handed) == big);
    EXPECT_EQ(entries(dir_ / "app"), handed == target() ? 1u : 2u);
  }
}

TEST_F(UpdateCommands, APackageOverItsLimitIsRefusedBeforeItArrives) {
  // Announces one byte over the limit and would then send it all.
  sync_testing::LocalServer mirror([](httplib::Server& s) {
    s.Get("/vorn-1.5.0", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(http::kPackageLimits.max_body + 1, "application/octet-stream",
                               [](size_t, size_t length, httplib::DataSink& sink) {
                                 const std::string zeros(std::min<size_t>(length, 65536), '\0');
                                 return sink.write(zeros.data(), zeros.size());
                               });
    });
  });
  manifest({{"version", "1.5.0"},
            {"url", mirror.origin() + "/vorn-1.5.0"},
            {"signature", b64(key_.sign(kPackage))}});
  auto upd = call_command(*host(), "do_update");
  ASSERT_FALSE(upd.ok);
  EXPECT_EQ(upd.value, http::too_large_text(http::kPackageLimits.max_body));
  expect_untouched();
}

TEST_F(UpdateCommands, InstallGivesExecuteWhereReadIsAllowed) {
  if (!os::has_posix_modes()) GTEST_SKIP() << "no mode bits: Windows runs a file by its name";
  fs::permissions(target(), fs::perms(0640));
  offer(key_.sign(kPackage));
  ASSERT_TRUE(call_command(*host(), "do_update").ok);
  EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, fs::perms(0750));
}

TEST_F(UpdateCommands, ALinkedTargetHasItsFileReplacedAndKeepsTheLink) {
  if (!os::has_posix_modes())
    GTEST_SKIP() << "Windows lets only privileged users make symbolic links; a program there is "
                    "installed as a file";
  const fs::path link = dir_ / "vorn-link";
  fs::create_symlink(target(), link);
  offer(key_.sign(kPackage));
  ASSERT_TRUE(call_command(*host("", std::nullopt, link), "do_update").ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target()), kPackage);
}

TEST_F(UpdateCommands, RefusedDownloadsLeaveTheTargetUntouched) {
  const TestKey other("\x09\x02\x03\x04\x05\x06\x07\x08");
  const TestKey impostor("\x01\x02\x03\x04\x05\x06\x07\x08");
  std::string flipped = kPackage;
  flipped[100] ^= 0x20;
  std::string edited = key_.sign(kPackage);
  edited.replace(edited.find("version:1.5.0"), 13, "version:1.5.1");
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    const char* why;
  };
  const Case cases[] = {
      {"another key", other.sign(kPackage), kPackage, "made with key"},
      {"another key under the trusted id", impostor.sign(kPackage), kPackage, "does not match"},
      {"wrong key id", key_.sign(kPackage, with_key_id(std::string(8, 'z'))), kPackage,
       "made with key"},
      {"flipped byte", key_.sign(kPackage), flipped, "does not match its signature"},
      {"edited trusted comment", edited, kPackage, "trusted comment does not match"},
      {"shorter body", key_.sign(kPackage), kPackage.substr(0, 4000), "does not match"},
      {"older package", key_.sign(kPackage, comment("version:1.4.0")), kPackage,
       "not version 1.5.0"},
      {"empty signature", "", kPackage, "not a minisign signature file"},
  };
  auto h = host();
  for (const auto& c : cases) {
    offer(c.signature, c.served);
    auto upd = call_command(*h, "do_update");
    ASSERT_FALSE(upd.ok) << c.name;
    EXPECT_NE(upd.value.get<std::string>().find(c.why), std::string::npos)
        << c.name << " -> " << upd.value;
    expect_untouched();
  }
}

TEST_F(UpdateCommands, DownloadCutShortOrMissingIsRefused) {
  offer(key_.sign(kPackage));
  service_.drop("GET", "/updates/vorn-1.5.0");  // promises more bytes than it sends
  auto h = host();
  auto cut = call_command(*h, "do_update");
  ASSERT_FALSE(cut.ok);
  EXPECT_FALSE(cut.value.get<std::string>().empty());
  expect_untouched();

  service_.on("GET", "/updates/vorn-1.5.0", 404, "gone");
  auto missing = call_command(*h, "do_update");
  EXPECT_EQ(missing.value, "GET " + package_url() + " -> 404 Not Found");
  expect_untouched();
}

TEST_F(UpdateCommands, ManifestFailuresFailBothCommands) {
  auto h = host();
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] {
         manifest({{"error", "x"}}, 503);
       },
       "GET /api/app/version -> 503 Service Unavailable"},
      {[&] { service_.on("GET", "/api/app/version", 200, "<html>"); },
       "update manifest: not a JSON object"},
      {[&] {
         manifest({{"version", "1.5.0"}});
       },
       std::string("update manifest: no download for ") + kTarget},
  };
  for (const auto& [stage, text] : cases) {
    stage();
    EXPECT_EQ(call_command(*h, "check_update").value, text);
    EXPECT_EQ(call_command(*h, "do_update").value, text);
  }
  expect_untouched();
}

TEST_F(UpdateCommands, NoContentMeansNothingNewer) {
  service_.on("GET", "/api/app/version", 204, "");
  EXPECT_EQ(call_command(*host(), "check_update").value, Json({{"available", false}}));
}

TEST_F(UpdateCommands, UnreachableServiceGivesTheTransportText) {
  auto h = host("http://127.0.0.1:9");
  for (const char* cmd : {"check_update", "do_update"}) {
    auto r = call_command(*h, cmd);
    ASSERT_FALSE(r.ok) << cmd;
    EXPECT_EQ(r.value.get<std::string>().rfind("Failed to connect to 127.0.0.1 port 9", 0), 0u)
        << cmd << " -> " << r.value;
  }
}

TEST_F(UpdateCommands, UnusableBuildKeyFailsBeforeAnyRequest) {
  auto h = host("", b64("untrusted comment: nothing here\n"));
  for (const char* cmd : {"check_update", "do_update"}) {
    EXPECT_EQ(call_command(*h, cmd).value, "update public key: not a minisign Ed25519 public key");
  }
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(UpdateCommands, FailedInstallLeavesNoTemporaryFile) {
  offer(key_.sign(kPackage));
  // A folder where the package should go: the rename cannot replace it.
  const fs::path busy = dir_ / "busy";
  const fs::path handed = hand_over_path(busy / "vorn", "1.5.0");
  fs::create_directories(handed);
  auto r = call_command(*host("", std::nullopt, busy / "vorn"), "do_update");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(
      r.value.get<std::string>().rfind("update install: cannot replace " + os::utf8(handed), 0), 0u)
      << r.value;
  EXPECT_TRUE(fs::is_directory(handed));
  EXPECT_EQ(entries(busy), 1u);

  auto nowhere = call_command(*host("", std::nullopt, dir_ / "missing" / "vorn"), "do_update");
  EXPECT_EQ(nowhere.value.get<std::string>().rfind("update install: cannot write in", 0), 0u)
      << nowhere.value;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace vorn::update
