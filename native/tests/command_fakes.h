// A window and host services that record what the commands ask of them.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace pendyx::testing {

// Stands in for the real window: plain flags hold its state, the operations change them and the
// queries read them back. A test may set a flag first to choose the starting state, for example
// maximized = true.
class FakeWindow : public WindowControl {
 public:
  std::vector<std::string> log;
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool on_top = false;
  bool attention = false;
  std::string fail_with;  // when set, every operation fails with it

  OpError hide() override {
    return act("hide", [&] { visible = false; });
  }
  // Showing also restores a minimised window, so two flags change; hide leaves minimized as it
  // was.
  OpError show() override {
    return act("show", [&] {
      visible = true;
      minimized = false;
    });
  }
  OpError minimize() override {
    return act("minimize", [&] { minimized = true; });
  }
  OpError maximize() override {
    return act("maximize", [&] { maximized = true; });
  }
  OpError unmaximize() override {
    return act("unmaximize", [&] { maximized = false; });
  }
  Answer<bool> is_maximized() override { return ask("is_maximized", maximized); }
  Answer<bool> is_visible() override { return ask("is_visible", visible); }
  OpError set_always_on_top(bool on) override {
    return act(on ? "set_always_on_top(true)" : "set_always_on_top(false)", [&] { on_top = on; });
  }
  Answer<bool> is_always_on_top() override { return ask("is_always_on_top", on_top); }
  // No flag stands for dragging, so the log is the only trace of this call.
  OpError start_dragging() override {
    return act("start_dragging", [] {});
  }
  OpError request_attention(bool on) override {
    return act(on ? "attention(on)" : "attention(off)", [&] { attention = on; });
  }

 private:
  // Logs before it looks at fail_with, so a failed operation is recorded too, but its change does
  // not run. With fail_with = "gone", hide() logs "hide", returns "gone" and visible stays true.
  // An empty optional means success.
  template <class F>
  OpError act(const char* what, F change) {
    log.push_back(what);
    if (!fail_with.empty()) return fail_with;
    change();
    return std::nullopt;
  }
  // Keeps the same order as act: a failing query is logged, then answers with the error in place
  // of the flag.
  Answer<bool> ask(const char* what, bool value) {
    log.push_back(what);
    if (!fail_with.empty()) return Answer<bool>::failed(fail_with);
    return Answer<bool>::of(value);
  }
};

class FakeHost : public HostServices {
 public:
  std::vector<OpenTarget> opened;
  std::string open_error;
  std::vector<std::pair<std::string, std::string>> notifications;
  // Codes in the order they were asked for; nothing really exits, so the test goes on and can read
  // them.
  std::vector<int> exits;
  std::vector<bool> tray_attention;
  bool tray = true;
  // The picker's answer is held until the test calls finish_pick.
  std::function<void(Answer<std::optional<std::string>>)> pending_pick;

  // The target is recorded even when open_error makes the call fail, so opened counts attempts,
  // not successes.
  OpError open_external(const OpenTarget& target) override {
    opened.push_back(target);
    if (!open_error.empty()) return open_error;
    return std::nullopt;
  }
  // Room for one callback: a second pick before the first is answered replaces it, and the first
  // is then dropped unanswered.
  void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) override {
    pending_pick = std::move(done);
  }
  void notify(const std::string& title, const std::string& body) override { notifications.emplace_back(title, body); }
  void request_exit(int code) override { exits.push_back(code); }
  void set_tray_attention(bool on) override { tray_attention.push_back(on); }
  bool tray_available() override { return tray; }
};

}  // namespace pendyx::testing
