// A window, a tray and a platform that record what the host asks of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

namespace pendyx::testing {

// Stands in for a real window, tray, web view and platform, so a test can drive the host without a
// desktop. What the host asks for is kept in public fields, and a test sets error strings and
// flags beforehand to choose the answers. FakePlatform owns the other fakes: creating a window
// adds a FakeWindow, and until then no web view is handed out. Work that would finish later, such
// as scripts, timers and the folder picker, is stored as a callback for the test to call, while
// the clipboard read answers at once.
class FakeWindow : public Window {
 public:
  std::vector<std::string> log;
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool on_top = false;
  bool dark_look = false;
  bool attention = false;
  std::string fail_with;  // when set, every operation fails with it

  Answer<> hide() override {
    return act("hide", [&] { visible = false; });
  }
  // Showing also ends the minimized state, which show_when_ready() leaves as it is.
  Answer<> show() override {
    return act("show", [&] {
      visible = true;
      minimized = false;
    });
  }
  Answer<> show_when_ready() override {
    return act("show_when_ready", [&] { visible = true; });
  }
  Answer<> minimize() override {
    return act("minimize", [&] { minimized = true; });
  }
  Answer<> maximize() override {
    return act("maximize", [&] { maximized = true; });
  }
  Answer<> unmaximize() override {
    return act("unmaximize", [&] { maximized = false; });
  }
  Answer<bool> is_maximized() override { return ask("is_maximized", maximized); }
  Answer<bool> is_visible() override { return ask("is_visible", visible); }
  Answer<> set_always_on_top(bool on) override {
    return act(on ? "set_always_on_top(true)" : "set_always_on_top(false)", [&] { on_top = on; });
  }
  Answer<bool> is_always_on_top() override { return ask("is_always_on_top", on_top); }
  Answer<> set_dark_look(bool on) override {
    return act(on ? "dark_look(on)" : "dark_look(off)", [&] { dark_look = on; });
  }
  Answer<> set_edge_colours(const EdgeColours& c) override {
    // No field keeps the colours, so they go into the log entry itself. The string has to outlive
    // the act() call, which takes a bare pointer and copies the text into the log.
    const std::string what = "edge(" + c.top + " " + c.right + " " + c.bottom + " " + c.left + ")";
    return act(what.c_str(), [] {});
  }
  Answer<> start_dragging() override {
    return act("start_dragging", [] {});
  }
  Answer<> request_attention(bool on) override {
    return act(on ? "attention(on)" : "attention(off)", [&] { attention = on; });
  }

 private:
  // The call is logged first, then fail_with is checked, and only then is the change applied. A
  // failing call therefore still shows in the log but leaves the flags alone: with fail_with set,
  // hide() logs "hide" and visible stays true.
  template <class F>
  Answer<> act(const char* what, F change) {
    log.push_back(what);
    if (!fail_with.empty()) return Answer<>::failed(fail_with);
    change();
    return Answer<>::done();
  }
  // Queries are logged as well, so a test that compares the whole log has to expect them.
  Answer<bool> ask(const char* what, bool value) {
    log.push_back(what);
    if (!fail_with.empty()) return Answer<bool>::failed(fail_with);
    return Answer<bool>::of(value);
  }
};

class FakeTray : public Tray {
 public:
  bool shown = true;  // a tray host shows the icon
  // Keeps each request in order, repeats included, so a test can tell one call from two.
  std::vector<bool> attention;
  bool connected() const override { return shown; }
  void set_attention(bool on) override { attention.push_back(on); }
};

// The page's side of the view: scripts run are held until the test answers.
class FakeWebView : public WebView {
 public:
  std::vector<std::string> scripts;
  std::function<void(Answer<std::string>)> pending_script;
  void load(const std::string&) override {}
  std::string uri() const override { return "pendyx://localhost/index.html"; }
  void run_async_script(const std::string& body, std::function<void(Answer<std::string>)> done) override {
    scripts.push_back(body);
    // Only the latest callback is held: a second script replaces the first one's, though both
    // bodies stay in scripts.
    pending_script = std::move(done);
  }
  std::vector<std::string> style_sheets;
  void add_user_style_sheet(const std::string& css) override { style_sheets.push_back(css); }
};

class FakePlatform : public Platform {
 public:
  std::vector<std::unique_ptr<FakeWindow>> windows;
  WindowOptions window_options;
  WebViewOptions view_options;
  CloseRequestHandler on_close;
  std::string window_error;  // when set, the window cannot be made
  FakeWebView view;
  bool has_view = true;

  std::vector<TrayOptions> trays;
  FakeTray tray;
  std::string tray_error;  // when set, the tray cannot be made

  std::vector<int> quit_codes;
  std::vector<std::pair<int, std::function<void()>>> timers;

  std::vector<OpenTarget> opened;
  std::string open_error;
  std::vector<std::pair<std::string, std::string>> notifications;
  // The picker's answer is held until the test calls it.
  std::function<void(Answer<std::optional<std::string>>)> pending_pick;

  int run(LoopHooks) override { return 0; }
  Answer<Window*> create_main_window(const WindowOptions& w, const WebViewOptions& v,
                                     CloseRequestHandler close) override {
    // A refused window leaves nothing behind: no entry is added, and the options and close handler
    // keep their earlier values.
    if (!window_error.empty()) return Answer<Window*>::failed(window_error);
    windows.push_back(std::make_unique<FakeWindow>());
    window_options = w;
    view_options = v;
    on_close = std::move(close);
    // The vector keeps ownership and the caller gets a bare pointer. Holding windows through
    // unique_ptr keeps that pointer valid when a later push grows the vector.
    return Answer<Window*>::of(windows.back().get());
  }
  WebView* main_web_view() override { return has_view && !windows.empty() ? &view : nullptr; }
  Answer<Tray*> create_tray(const TrayOptions& options) override {
    if (!tray_error.empty()) return Answer<Tray*>::failed(tray_error);
    trays.push_back(options);
    // Successful calls share this one tray, so a second request adds its options to trays but
    // answers the same pointer.
    return Answer<Tray*>::of(&tray);
  }
  void quit(int code) override { quit_codes.push_back(code); }
  // The delay is recorded, not waited for; the test calls the stored function when the time should
  // have passed.
  void after(int ms, std::function<void()> fire) override { timers.emplace_back(ms, std::move(fire)); }
  Answer<> open_external(const OpenTarget& target) override {
    // The target is recorded before the error is checked, unlike in create_tray(), so a failed
    // opening is still seen by the test.
    opened.push_back(target);
    if (!open_error.empty()) return Answer<>::failed(open_error);
    return Answer<>::done();
  }
  void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) override {
    pending_pick = std::move(done);
  }
  void notify(const std::string& title, const std::string& body) override { notifications.emplace_back(title, body); }
  Answer<ClipboardMarkup> clipboard = Answer<ClipboardMarkup>::of({});
  void read_clipboard_markup(std::function<void(Answer<ClipboardMarkup>)> done) override { done(clipboard); }
  std::set<std::string> missing_fonts;
  bool font_family_missing(const std::string& family) override { return missing_fonts.count(family) > 0; }
};

}  // namespace pendyx::testing
