/*
 * Reports errors on standard error, ends the process on fatal ones, and builds the application
 * context on a separate thread whose stack size is chosen by the caller.
 */
#include "startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace pendyx {

void report_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

void fatal(const std::string& message) {
  report_error(message);
  // Skips destructors and exit handlers, so nothing else runs after the report.
  std::_Exit(kExitFatal);
}

namespace {

void* thread_main(void* arg) {
  // Takes over the heap copy made by run_on_thread and frees it when the body ends.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

bool run_on_thread(std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, stack_size) == 0;
  pthread_t thread;
  auto* arg = new std::function<void()>(std::move(body));
  if (ok && pthread_create(&thread, &attr, thread_main, arg) == 0) {
    pthread_setname_np(thread, "context-build");
    pthread_join(thread, nullptr);
  } else {
    // No thread took ownership of the copy, so it is freed here.
    delete arg;
    ok = false;
  }
  pthread_attr_destroy(&attr);
  return ok;
}

AppContext build_context_on_thread(const ContextBuilder& builder, const ThreadRunner& runner) {
  std::optional<AppContext> context;
  std::string failure;
  // Exceptions are caught inside the body, since none can cross to the waiting thread. The
  // captured locals stay valid because the runner returns after the body has ended.
  bool started = runner(kContextThreadStack, [&] {
    try {
      context = builder();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) fatal("unable to create thread with 8MiB stack");
  if (!context) fatal("the generated application context failed during creation: " + failure);
  return std::move(*context);
}

}  // namespace pendyx
