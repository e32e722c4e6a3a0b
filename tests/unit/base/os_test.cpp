// The system-specific pieces: names, paths in any script, owner-only files and folders, and the
// install that replaces a file in use, including the running program.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/os/files.h"
#include "base/os/paths.h"
#include "os_check.h"
#include "test_support.h"

namespace vorn::os {
namespace {

using testing::slurp;
using testing::spit;
using testing::TempDir;

TEST(OsNames, PlainNamesUnderEachSystemsRules) {
  struct Case {
    std::string_view name;
    bool posix, windows;
  };
  const Case cases[] = {
      {"42", true, true},
      {"photo 1.jpg", true, true},
      {"照片.png", true, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"a/b", false, false},
      {"a\\b", false, false},
      {std::string_view("a\0b", 3), false, false},
      {"a:b", true, false},  // an alternate data stream of "a" on NTFS
      {"what?", true, false},
      {"x*", true, false},
      {"tab\tname", true, false},
      {"trailing.", true, false},
      {"trailing ", true, false},
      {"CON", true, false},
      {"nul.txt", true, false},
      {"com1", true, false},
      {"LPT9.log", true, false},
      {"CONSOLE", true, true},
      {"com10", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_name(c.name, NameRules::Posix), c.posix) << c.name;
    EXPECT_EQ(is_plain_name(c.name, NameRules::Windows), c.windows) << c.name;
  }
}

TEST(OsFiles, PathsInAnyScriptRoundTripAndOpen) {
  TempDir tmp("vorn-测试-");
  const fs::path file = tmp.path() / from_utf8("密钥 key.txt");
  ASSERT_TRUE(write_private_file(file, "秘密"));
  EXPECT_EQ(slurp(file), "秘密");
  EXPECT_TRUE(utf8(file).ends_with("密钥 key.txt")) << utf8(file);
  EXPECT_TRUE(utf8(tmp.path()).find("vorn-测试-") != std::string::npos);
  EXPECT_EQ(from_utf8(utf8(file)), file);
}

TEST(OsFiles, PrivateFilesAndFoldersAreTheOwnersOnly) {
  if (!testing::access_rules_are_kept())
    GTEST_SKIP() << "this file system keeps no access rules (Wine): nothing to read back";
  TempDir tmp;
  const fs::path dir = tmp / "data";
  fs::create_directory(dir);
  EXPECT_EQ(restrict_to_owner(dir), "");
  EXPECT_EQ(testing::owner_only_problem(dir), "");
  // A file that was already there, open to others, is narrowed as it is rewritten.
  const fs::path key = dir / "vorn.key";
  spit(key, "old");
  std::error_code ec;
  fs::permissions(key, fs::perms(0644), fs::perm_options::replace, ec);
  ASSERT_TRUE(write_private_file(key, "new"));
  EXPECT_EQ(slurp(key), "new");
  EXPECT_EQ(testing::owner_only_problem(key), "");
}

// A package written beside `target` as the updater writes it.
fs::path package_beside(const fs::path& target, const std::string& content) {
  auto file = File::create_in(target.parent_path(), ".pkg-");
  EXPECT_TRUE(file) << (file ? "" : file.error());
  if (!file) return {};
  EXPECT_TRUE(file->write(content));
  EXPECT_TRUE(file->flush());
  EXPECT_TRUE(file->close());
  file->keep();
  return file->path();
}

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(OsInstall, ReplacesAFileHeldOpenAsARunningProgramIs) {
  TempDir tmp;
  const fs::path target = tmp / "vorn.exe";
  spit(target, "old");
  {
    auto held = testing::hold_open(target);
    const fs::path package = package_beside(target, "new");
    ASSERT_TRUE(install_file(package, target));
    EXPECT_EQ(slurp(target), "new");
  }
  remove_set_aside(target);
  EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(OsInstall, AFailedInstallLeavesTheTargetAsItWas) {
  TempDir tmp;
  const fs::path target = tmp / "vorn.exe";
  fs::create_directory(target);  // a folder where the program should be
  const fs::path package = package_beside(target, "new");
  EXPECT_FALSE(install_file(package, target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(fs::exists(set_aside_name(target)));
}

// The program these tests replace while it runs: a copy of this test program, running only the
// helper below, which waits until the file named by --vorn-release is gone.
std::optional<fs::path> release_file() {
  for (const std::string& arg : ::testing::internal::GetArgvs()) {
    if (arg.starts_with("--vorn-release=")) return from_utf8(arg.substr(15));
  }
  return std::nullopt;
}

TEST(OsHelper, WaitsUntilReleased) {
  const auto release = release_file();
  if (!release) GTEST_SKIP() << "runs only as the program the install tests replace";
  spit(fs::path(*release) += ".started", "");
  for (int i = 0; i < 600 && fs::exists(*release); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(OsInstall, ReplacesTheRunningProgramAndTidiesUpAtTheNextStart) {
  TempDir tmp;
  const fs::path program = tmp.path() / running_executable().filename();
  fs::copy_file(running_executable(), program);
  const fs::path release = tmp / "release";
  spit(release, "");
  const fs::path started = fs::path(release) += ".started";
  auto copy = testing::run_copy(
      program, "--gtest_filter=OsHelper.WaitsUntilReleased --vorn-release=" + utf8(release));
  for (int i = 0; i < 600 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(started)) << "the copy did not start";

  const fs::path package = package_beside(program, "the next version");
  ASSERT_TRUE(install_file(package, program));
  EXPECT_EQ(slurp(program), "the next version");
  EXPECT_TRUE(copy->running());

  fs::remove(release);
  copy.reset();               // waits for it to end
  remove_set_aside(program);  // what the next start does
  EXPECT_FALSE(fs::exists(set_aside_name(program)));
  fs::remove(started);
  EXPECT_EQ(entries(tmp.path()), 1u);
}

}  // namespace
}  // namespace vorn::os
