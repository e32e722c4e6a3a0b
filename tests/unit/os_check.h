#pragma once

// What the tests check on each system its own way: who may open a file, a file held open the
// way a running program's image is, and a program started from a copy that keeps running.

#include <filesystem>
#include <memory>
#include <string>

namespace vorn::testing {

// Empty when only the owner (and, on Windows, the system) may use `path`; otherwise what else
// may. A folder is checked for what its entries inherit too.
std::string owner_only_problem(const std::filesystem::path& path);

// Whether this system keeps what a program sets as a file's access: always on Linux; on Windows
// false where the file system does not (Wine keeps no ACLs of its own and reports every file as
// open to Everyone), found with a probe file and the plain Win32 calls.
bool access_rules_are_kept();

// Holds `path` open until it goes: shared for reading and for being renamed or deleted, as the
// system holds a running program's file.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
};
std::unique_ptr<HeldFile> hold_open(const std::filesystem::path& path);

// Runs `exe` with `args` until `release` is removed (or a minute passes); the destructor waits
// for it to end.
class RunningCopy {
 public:
  virtual ~RunningCopy() = default;
  virtual bool running() const = 0;
};
std::unique_ptr<RunningCopy> run_copy(const std::filesystem::path& exe, const std::string& args);

}  // namespace vorn::testing
