// The page's native commands: decoding their JSON arguments and running them
// against the window and the host services, both behind small interfaces so
// the decisions are tested without a display.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup_writer.h"

namespace pendyx {

using Json = nlohmann::json;

// An operation that either succeeds or fails with one error text.
using OpError = std::optional<std::string>;

// A query that answers a value or fails with one error text.
template <class T>
struct Answer {
  std::optional<T> value;
  std::string error;
  static Answer of(T v) { return Answer{std::move(v), {}}; }
  static Answer failed(std::string e) { return Answer{std::nullopt, std::move(e)}; }
};

// What the commands may do to the window that called them.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual OpError hide() = 0;
  // Shows the window, restores it from minimised and gives it focus.
  virtual OpError show() = 0;
  virtual OpError minimize() = 0;
  virtual OpError maximize() = 0;
  virtual OpError unmaximize() = 0;
  virtual Answer<bool> is_maximized() = 0;
  virtual Answer<bool> is_visible() = 0;
  virtual OpError set_always_on_top(bool on) = 0;
  virtual Answer<bool> is_always_on_top() = 0;
  // A move drag from the mouse button that is still held down.
  virtual OpError start_dragging() = 0;
  // true: ask for the user's attention until cleared; false: clear it.
  virtual OpError request_attention(bool on) = 0;
};

// What a URL opener is handed once the URL has passed the scheme rule.
struct OpenTarget {
  bool is_local_path = false;  // a "file" URL turned into a local path
  std::string text;            // the URL unchanged, or the local path
};

// Services outside the window that some commands use.
class HostServices {
 public:
  virtual ~HostServices() = default;
  virtual OpError open_external(const OpenTarget& target) = 0;
  // Shows the folder picker; `done` gets the chosen folder, nothing when
  // cancelled, or an error text. It may be called later, from the loop.
  virtual void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) = 0;
  // Hands the notification over and returns at once.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  virtual void request_exit(int code) = 0;
  // The tray icon's own attention state, alongside the window's.
  virtual void set_tray_attention(bool on) = 0;
  // Whether a tray host shows our icon, so a hidden window can come back.
  virtual bool tray_available() = 0;
};

// The single answer a command gives: a JSON value or an error text.
struct CommandOutcome {
  bool ok = true;
  Json value;  // null, a boolean or a text
  std::string error;
  static CommandOutcome success(Json v = nullptr) { return {true, std::move(v), {}}; }
  static CommandOutcome failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

using Responder = std::function<void(CommandOutcome)>;

struct CommandContext {
  WindowControl& window;
  HostServices& host;
  BackupEnvironment backup_env = BackupEnvironment::system();
};

// The command names the dispatcher answers, in the order they are documented.
const std::vector<std::string_view>& command_names();

// Runs the named command and answers `respond` exactly once (for
// pick_backup_folder possibly after returning). Returns false, without
// answering, when the name is not one of the commands.
bool invoke_handler(std::string_view name, const Json& args, CommandContext& ctx, const Responder& respond);

// The rejection the bridge gives for a name the dispatcher does not handle.
std::string unknown_command_error(std::string_view name);

}  // namespace pendyx
