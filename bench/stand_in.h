#pragma once

// The stand-in service as a child process of a benchmark: the one place in the benchmarks that
// starts service/dist/server.js (building it first when missing) and waits for its
// "listening on" line, which names the port it took.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vorn::bench {

class StandIn {
 public:
  // On a free loopback port with the SQLite file `db_file` and its test controls on; `root` is
  // the source tree. Throws std::runtime_error when it cannot be started.
  StandIn(const std::filesystem::path& root, const std::filesystem::path& db_file) {
    const std::filesystem::path script = root / "service/dist/server.js";
    if (!std::filesystem::exists(script)) {
      const std::string build =
          "npm --prefix '" + (root / "service").string() + "' run --silent build";
      if (std::system(build.c_str()) != 0) throw std::runtime_error("cannot build the stand-in");
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env = {"PORT=0", "VORN_SERVICE_DB=" + db_file.string(),
                                    "VORN_SERVICE_TEST=1"};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string script_path = script.string();
    std::vector<char*> argv = {const_cast<char*>("node"), const_cast<char*>(script_path.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start node");
    }
    stdout_ = fdopen(out[0], "r");
    char line[256];
    const std::string prefix = "listening on ";
    while (stdout_ != nullptr && std::fgets(line, sizeof line, stdout_) != nullptr) {
      std::string text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.rfind(prefix, 0) == 0) {
        origin_ = text.substr(prefix.size());
        return;
      }
    }
    stop();
    throw std::runtime_error("the stand-in did not start");
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  ~StandIn() { stop(); }

  // "http://127.0.0.1:PORT"
  const std::string& origin() const { return origin_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
    if (stdout_ != nullptr) {
      std::fclose(stdout_);
      stdout_ = nullptr;
    }
  }

  pid_t pid_ = 0;
  FILE* stdout_ = nullptr;
  std::string origin_;
};

}  // namespace vorn::bench
