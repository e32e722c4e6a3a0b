#pragma once

// Ending a program a benchmark started, as a person would: closing its window, and killing it
// when it does not go within ten seconds.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "xprobe.h"

namespace vorn::bench {

inline void close_program(xprobe::Probe& probe, pid_t pid, const std::string& title) {
  using namespace std::chrono;
  if (auto w = probe.find_window(title)) probe.request_close(*w);
  const auto end = steady_clock::now() + seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

}  // namespace vorn::bench
