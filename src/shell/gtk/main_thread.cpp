#include "main_thread.h"

#include <glib.h>

#include <memory>

namespace vorn::shell {

namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
  (*static_cast<Job*>(data))();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { std::unique_ptr<Job> owned(static_cast<Job*>(data)); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  auto job = std::make_unique<Job>(std::move(fn));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, job.release(), free_job);
}

}  // namespace vorn::shell
