// The platform seam: everything the host needs from the windowing system and
// the web engine, behind small interfaces. The host's decisions (app.h,
// data_folder.h, assets.h, startup.h) talk only to these, so they run in unit
// tests against fakes; src/gtk/ is the one real backend (GTK 3 + WebKitGTK 4.1).
//
// Offered so far:
//   Window    - operations on the main window (show, hide, minimise, maximise,
//               keep-above, urgency); main thread only.
//   WebView   - the web view filling the window (load, current URI, scripts).
//   Scheme    - `SchemeHandler` answers every request on the private scheme.
//   Platform  - creates the main window with its web view; ends the loop.
//   LoopHooks - what the event loop calls back: ready, activation, signals.
// To extend (tray, notifications, dialogs, script messages), add an interface
// here and its GTK implementation under src/gtk/; keep GTK types out of here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pendyx {

struct HttpHeader {
  std::string name;
  std::string value;
};

// One answer on the private scheme. `body` is shared so the backend can hand
// the bytes to the engine without another copy.
struct SchemeAnswer {
  int status = 200;
  std::string content_type;
  std::vector<HttpHeader> headers;
  std::shared_ptr<const std::string> body;
};

// Answers a request for `uri` on the private scheme; `path` is its path part,
// still percent-encoded.
using SchemeHandler = std::function<SchemeAnswer(const std::string& uri, const std::string& path)>;

// The main window as the context describes it.
struct WindowSpec {
  std::string label;  // "main"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool decorations = false;  // false: no system title bar, the page draws its own
  bool transparent = false;  // transparent where the screen can composite
  bool shadow = true;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
};

// The web view, its storage and what it may load.
struct WebViewSpec {
  std::string scheme;             // private scheme, e.g. "pendyx"
  std::string start_uri;          // first page, e.g. "pendyx://localhost/index.html"
  std::string data_dir;           // persistent storage; empty: the engine's default
  bool autoplay_allowed = false;  // media may play without a user gesture
  bool automation = false;        // allow a WebDriver session to control the view
  SchemeHandler serve;
  // Main-frame navigations (and new-window requests) are asked here first; a
  // refused one is ignored and handed to `on_refused_navigation`.
  std::function<bool(const std::string& uri)> allow_navigation;
  std::function<void(const std::string& uri)> on_refused_navigation;
  // Main-frame navigations that are the page's own downloads (its blobs, data
  // addresses) are turned into downloads instead of being refused.
  std::function<bool(const std::string& uri)> is_download;
  // Scripts run in the top frame at document start, before the page's own.
  std::vector<std::string> user_scripts;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void show() = 0;  // map, de-iconify, raise and focus
  virtual void hide() = 0;
  virtual bool is_visible() const = 0;  // an iconified window counts as visible
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual void set_keep_above(bool on) = 0;
  virtual bool is_keep_above() const = 0;  // the last requested value
  virtual void set_urgent(bool on) = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void load(const std::string& uri) = 0;
  virtual std::string uri() const = 0;
};

// Called by the window when the system asks it to close (Alt+F4, the window
// manager's close); the close itself is always cancelled.
using CloseRequestHandler = std::function<void()>;

class Platform {
 public:
  virtual ~Platform() = default;
  // Creates the main window and its web view (at most once; main thread).
  virtual Window& create_main_window(const WindowSpec& window, const WebViewSpec& view,
                                     CloseRequestHandler on_close_request) = 0;
  virtual WebView* main_web_view() = 0;
  // Ends the event loop; the process then exits with `exit_code`.
  virtual void quit(int exit_code) = 0;
};

// What the event loop calls back, all on the main thread.
struct LoopHooks {
  // Once, when the loop is ready (the primary instance only).
  std::function<void(Platform&)> on_ready;
  // On the first start (after on_ready) and whenever the program is launched
  // again while this instance runs.
  std::function<void(Platform&)> on_activate;
  // SIGTERM or SIGINT: the system asks the program to end.
  std::function<void(Platform&)> on_terminate;
};

}  // namespace pendyx
