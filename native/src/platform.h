// The platform seam: everything the host needs from the windowing system and
// the web engine, behind small interfaces. The host's decisions (app.h,
// native_shell.h, commands.h, data_folder.h, assets.h, startup.h) talk only to
// these, so they run in unit tests against fakes; src/gtk/ is the one real
// backend (GTK 3 + WebKitGTK 4.1) and the only place that includes GTK.
//
// Offered:
//   Window    - the main window: what the app, the tray and the page's
//               commands do to it; main thread only.
//   WebView   - the web view filling the window (load, current URI, scripts).
//   Tray      - the tray icon with its menu.
//   Platform  - runs the loop; creates the window and the tray; timers; the
//               system's URL opener, folder picker and notifications.
//   LoopHooks - what the event loop calls back: ready, activation, signals.
// To extend, add to an interface here and its GTK side under src/gtk/; keep
// GTK types out of here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "answer.h"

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

struct IconImage {
  int size;                  // pixels square
  const unsigned char* png;  // PNG file bytes
  std::size_t png_size;
};

// The main window as the context describes it.
struct WindowOptions {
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

// The answer to one page message: ok with the JSON text of the result, or
// not ok with the error text. Called exactly once, possibly later.
using MessageReply = std::function<void(bool ok, const std::string& payload)>;
// A message the page posted to the host; `page_uri` is the sender's address.
using MessageHandler =
    std::function<void(const std::string& message_json, const std::string& page_uri, MessageReply reply)>;

// The web view, its storage and what it may load.
struct WebViewOptions {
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
  // Messages the page posts to the handler named `message_handler`.
  std::string message_handler;
  MessageHandler on_message;
};

// The one window interface. Every operation answers whether it was done.
// The colours of the window's edge, side by side.
struct EdgeColours {
  std::string top, right, bottom, left;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual Answer<> show() = 0;  // map, restore from minimised, raise and focus
  // The first show: on the page's first frame after its start, so that no
  // empty or flat view shows (FirstShow in window_state.h); a show or hide
  // asked for meanwhile wins.
  virtual Answer<> show_when_ready() = 0;
  virtual Answer<> hide() = 0;
  virtual Answer<bool> is_visible() = 0;  // a minimised window counts as visible
  virtual Answer<> minimize() = 0;
  virtual Answer<> maximize() = 0;
  virtual Answer<> unmaximize() = 0;
  virtual Answer<bool> is_maximized() = 0;
  virtual Answer<> set_always_on_top(bool on) = 0;
  virtual Answer<bool> is_always_on_top() = 0;
  // The toolkit's own popups (an opened select's list, menus) drawn light
  // or dark, following the page's theme.
  virtual Answer<> set_dark_look(bool dark) = 0;
  // The window's own edge (the thin frame that holds the resize handles)
  // drawn in the page's colours: the page's colour along each side, each
  // "#rrggbb".
  virtual Answer<> set_edge_colours(const EdgeColours& colours) = 0;
  // true: ask for the user's attention until cleared; false: clear it.
  virtual Answer<> request_attention(bool on) = 0;
  // A move drag from the mouse button that is still held down.
  virtual Answer<> start_dragging() = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void load(const std::string& uri) = 0;
  virtual std::string uri() const = 0;
  // Runs `body` as an async function in the page; `done` gets the text it
  // answered (empty for any other value), or what it threw.
  virtual void run_async_script(const std::string& body, std::function<void(Answer<std::string>)> done) = 0;
  // A style sheet of the program's own, added to the page's before the page
  // is parsed when given while it loads.
  virtual void add_user_style_sheet(const std::string& css) = 0;
};

struct TrayItem {
  std::string id;
  std::string text;
};

struct TrayOptions {
  std::string id;
  std::string title;
  std::span<const IconImage> icons;
  std::vector<TrayItem> items;
  // The entry a middle click (the tray's secondary action) chooses.
  std::string secondary_item;
  std::function<void(const std::string& item_id)> on_menu;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Whether a tray host shows the icon right now.
  virtual bool connected() const = 0;
  virtual void set_attention(bool on) = 0;
};

// What an URL opener is handed once the URL has passed the scheme rule.
struct OpenTarget {
  bool is_local_path = false;  // a "file" URL turned into a local path
  std::string text;            // the URL unchanged, or the local path
};

// Called by the window when the system asks it to close (Alt+F4, the window
// manager's close); the close itself is always cancelled.
using CloseRequestHandler = std::function<void()>;

// What the event loop calls back, all on the main thread.
class Platform;
struct LoopHooks {
  // Once, when the loop is ready (the primary instance only).
  std::function<void(Platform&)> on_ready;
  // On the first start (after on_ready) and whenever the program is launched
  // again while this instance runs.
  std::function<void(Platform&)> on_activate;
  // SIGTERM or SIGINT: the system asks the program to end.
  std::function<void(Platform&)> on_terminate;
  // Once, after the loop has ended and every process of the web engine has
  // ended too: nothing holds the data folder's databases open any more.
  // Not called when the engine's processes outlive the wait for them.
  std::function<void()> on_engine_stopped;
};

// The clipboard's web markup as the copying program wrote it, and the
// address of the page it was copied from when the clipboard names one
// (empty when it holds none). The web view's own paste hands the page a
// rewritten copy, without the addresses of mailto and relative links.
struct ClipboardMarkup {
  std::string html;
  std::string source_url;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Runs the event loop until `quit`; answers the exit code.
  virtual int run(LoopHooks hooks) = 0;
  // Creates the main window and its web view (at most once; main thread).
  virtual Answer<Window*> create_main_window(const WindowOptions& window, const WebViewOptions& view,
                                             CloseRequestHandler on_close_request) = 0;
  virtual WebView* main_web_view() = 0;
  // Creates the tray icon. A session without a tray host is not a failure:
  // the tray then answers connected() == false.
  virtual Answer<Tray*> create_tray(const TrayOptions& options) = 0;
  // Ends the event loop; the process then exits with `exit_code`.
  virtual void quit(int exit_code) = 0;
  // Calls `fire` once on the loop after `ms` milliseconds.
  virtual void after(int ms, std::function<void()> fire) = 0;

  virtual Answer<> open_external(const OpenTarget& target) = 0;
  // Shows the folder picker; `done` gets the chosen folder, nothing when
  // cancelled, or an error text. It is called later, from the loop.
  virtual void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) = 0;
  // Hands the notification over and returns at once.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Reads the clipboard's markup; `done` is called later, from the loop.
  virtual void read_clipboard_markup(std::function<void(Answer<ClipboardMarkup>)> done) {
    done(Answer<ClipboardMarkup>::of({}));
  }
  // Whether the web engine's font look-up of `family` certainly finds no
  // installed font (no font of that name, no alias that binds one to it).
  virtual bool font_family_missing(const std::string& family) {
    (void)family;
    return false;
  }
};

}  // namespace pendyx
