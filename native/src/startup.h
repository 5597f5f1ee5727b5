// Start-up: the context thread, fatal reports and exit codes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "context.h"

namespace pendyx {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 101;
// The start of the fatal report when the window or the tray cannot be made.
inline constexpr const char* kSetupFailure = "error while setting up the application: ";
inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

// Writes `message` as one line on standard error.
void report_error(const std::string& message);

// Writes `message` as one line on standard error and ends the process with 101.
[[noreturn]] void fatal(const std::string& message);

// Starts a thread with a stack of `stack_size` bytes running `body`, and waits
// for it. False when the thread could not be started.
using ThreadRunner = std::function<bool(std::size_t stack_size, std::function<void()> body)>;
bool run_on_thread(std::size_t stack_size, std::function<void()> body);

using ContextBuilder = std::function<AppContext()>;

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. Fatal (exit 101) when the thread cannot start or the builder fails.
AppContext build_context_on_thread(const ContextBuilder& builder, const ThreadRunner& runner = run_on_thread);

}  // namespace pendyx
