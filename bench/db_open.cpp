// vorn-bench-db: opening an existing user database, key derivation included, as start-up and
// a user switch do. The folder is prepared once (key file and a user database with its schema);
// each measured run opens it afresh and closes it again.
//
//   vorn-bench-db [runs]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stats.h"
#include "store/store.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using Clock = std::chrono::steady_clock;
  const int runs = argc == 2 ? std::atoi(argv[1]) : 10;
  const fs::path dir = fs::temp_directory_path() / ("vorn-bench-db-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  const auto create_start = Clock::now();
  {
    auto conn = vorn::db::open_user_database(dir, "1");
    if (!conn) {
      std::fprintf(stderr, "vorn-bench-db: cannot prepare the database: %s\n",
                   conn.error().c_str());
      return 1;
    }
    if (!vorn::db::kv_set(**conn, "user", R"({"id":"1","username":"bench"})")) {
      std::fprintf(stderr, "vorn-bench-db: cannot write to the new database\n");
      return 1;
    }
  }
  const double create_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - create_start).count();

  std::vector<double> open_ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto conn = vorn::db::open_user_database(dir, "1");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!conn) {
      std::fprintf(stderr, "run %d: %s\n", i + 1, conn.error().c_str());
      continue;
    }
    // The key is only checked when the first page is read; make sure this run did that.
    if (vorn::db::kv_get(**conn, "user").value_or("").empty()) {
      std::fprintf(stderr, "run %d: the stored value did not come back\n", i + 1);
      continue;
    }
    open_ms.push_back(ms);
  }
  fs::remove_all(dir);
  std::printf("create a new user database (first start): %.1f ms\n", create_ms);
  vorn::bench::report("open an existing user database", open_ms);
  return open_ms.size() == static_cast<size_t>(runs) ? 0 : 1;
}
