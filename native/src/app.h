// The host's application: what it does when the loop is ready, on a later
// launch, on a close request and on a navigation. Runs against the seam only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context.h"
#include "data_folder.h"
#include "platform.h"

namespace pendyx {

inline constexpr const char* kAutomationSwitch = "--automation";

struct CommandLine {
  bool automation = false;  // started by WebKitWebDriver: allow an automation session
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// True for URIs on the app's own origin (`origin` is "scheme://host").
bool is_app_uri(const std::string& uri, const std::string& origin);

// How long quitting waits for the page to store pending edits: a stop of
// the system's (SIGTERM), and the user's Quit, whose keys may still be on
// their way into a page a busy machine keeps waiting.
inline constexpr int kQuitFlushTimeoutMs = 1500;
inline constexpr int kAskedQuitFlushTimeoutMs = 4000;

// The page function that takes the keys still on their way, stores pending
// edits and answers whether the program may end ("stay": the page asks the
// user first, who quits from there). The user's Quit may be asked about;
// the system's SIGTERM is not.
std::string flush_pending_script(bool may_ask);
inline constexpr const char* kStayAnswer = "stay";
// The start of the line on standard error when that function failed.
inline constexpr const char* kFlushFailure = "Saving before quitting failed: ";

// Quitting asks the page to flush first, and exits with 0 when the page says
// it is done or when the time-out runs out, whichever comes first. A flush
// that failed or did not finish in time is reported on standard error. When
// the page answers that it asks the user, the quit is called off (`stay`
// shows the window) and a later one starts afresh.
class QuitSequence {
 public:
  using Flush = std::function<void(bool may_ask, std::function<void(Answer<std::string>)> done)>;
  using Timer = std::function<void(int ms, std::function<void()> fire)>;
  using Exit = std::function<void(int code)>;
  using Stay = std::function<void()>;

  QuitSequence(Flush flush, Timer timer, Exit exit, Stay stay = nullptr);
  // Later calls while quitting change nothing.
  void start(bool may_ask = true);

 private:
  void finish();

  Flush flush_;
  Timer timer_;
  Exit exit_;
  Stay stay_;
  bool started_ = false;
  bool finished_ = false;
  int round_ = 0;  // a timer or an answer of a quit called off is ignored
};

class App;

// A part of the host that plugs into the application (command bridge, tray,
// notifications). Extensions run in the order they were added.
struct Extension {
  std::string name;
  // When the application is built, before the loop runs; may add scripts and
  // handlers to `App::web_view_options()`.
  std::function<void(App&)> on_build;
  // When the loop is ready, after the main window exists (e.g. the tray). A
  // failure ends the program with a fatal report.
  std::function<Answer<>(App&, Platform&)> on_ready;
  // On a close request; true when it took care of the window (e.g. minimised
  // it because no tray could bring it back), else the window is hidden.
  std::function<bool(App&)> on_close_request;
  // When the loop is ready, before the main window and its web engine exist.
  std::function<void(App&)> before_window = nullptr;
  // After the loop has ended and the web engine's processes with it.
  std::function<void(App&)> on_engine_stopped = nullptr;
};

class App {
 public:
  App(AppContext context, WebEnvironment environment, CommandLine command_line, std::vector<Extension> extensions);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  const WebEnvironment& environment() const { return environment_; }
  WebViewOptions& web_view_options() { return view_options_; }
  // The window labelled "main", once created.
  Window* main_window() const { return main_window_; }

  LoopHooks loop_hooks();
  void on_ready(Platform& platform);
  void on_activate(Platform& platform);
  void on_close_request();
  void on_terminate(Platform& platform);
  void on_engine_stopped();
  // Ends the program the way the tray's Quit and the system's SIGTERM do:
  // the page flushes first, for at most kQuitFlushTimeoutMs.
  void quit(Platform& platform);
  QuitSequence& quit_sequence(Platform& platform);
  // The engine's databases the clean-up at start could not clean (relative
  // to the data folder): they may still hold deleted text.
  const std::vector<std::string>& storage_left_uncleaned() const { return storage_left_uncleaned_; }
  void set_storage_left_uncleaned(std::vector<std::string> names) { storage_left_uncleaned_ = std::move(names); }

 private:
  void add_font_stacks(Platform& platform);

  AppContext context_;
  WebEnvironment environment_;
  CommandLine command_line_;
  std::vector<Extension> extensions_;
  WebViewOptions view_options_;
  Window* main_window_ = nullptr;
  bool activated_ = false;  // the window was shown once
  std::unique_ptr<QuitSequence> quit_;
  std::vector<std::string> storage_left_uncleaned_;
};

class AppBuilder {
 public:
  AppBuilder& add(Extension extension);
  // Runs every extension's on_build against the new application.
  std::unique_ptr<App> build(AppContext context, WebEnvironment environment, CommandLine command_line) const;

 private:
  std::vector<Extension> extensions_;
};

}  // namespace pendyx
