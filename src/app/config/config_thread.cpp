/*
 * Runs the configuration builder on a joined thread with a larger stack and moves the result out
 * to the caller.
 */
#include "app/config/config_thread.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/fatal.h"
#include "db/paths.h"

namespace korvane::app {
namespace {

constexpr size_t kConfigStack = 8 * 1024 * 1024;

struct Job {
  AppConfig config;
  bool ok = false;
};

void* create(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->config = build_app_config();
    job->ok = true;
  } catch (const std::exception&) {
    // An exception leaving a thread's entry function would terminate the process, so it becomes a
    // flag that the caller checks after the join.
    job->ok = false;
  }
  return nullptr;
}

}  // namespace

AppConfig create_config_on_big_stack() {
  Job job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attr, kConfigStack);
  // The job lives on this function's stack, which is sound because the join below comes before any
  // return.
  if (error == 0) error = pthread_create(&thread, &attr, &create, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) fatal("unable to create thread with 8MiB stack");
  error = pthread_join(thread, nullptr);
  if (error != 0) fatal(fmt::format("failed to join thread: {}", db::os_error_text(error)));
  if (!job.ok) {
    std::fputs("the generated configuration panicked during creation\n", stderr);
    // _Exit skips the usual flushing of streams, so it is done here first.
    std::fflush(nullptr);
    std::_Exit(101);
  }
  return std::move(job.config);
}

}  // namespace korvane::app
