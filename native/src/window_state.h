// Window state GTK answers late or not at all.
#pragma once

#include <cstdint>
#include <optional>

namespace pendyx {

// A move drag must start from the press that is still held: the page's
// start_drag arrives after the press it reacts to.
struct ButtonPress {
  unsigned button = 0;
  int x_root = 0;
  int y_root = 0;
  std::uint32_t time = 0;
};

class PressRecorder {
 public:
  void pressed(const ButtonPress& press) { held_ = press; }
  void released(unsigned button) {
    if (held_ && held_->button == button) held_.reset();
  }
  // The held press, once: the window manager takes over the drag and GTK
  // may never see its release.
  std::optional<ButtonPress> take() {
    auto press = held_;
    held_.reset();
    return press;
  }

 private:
  std::optional<ButtonPress> held_;
};

// A state the window manager confirms only later (maximised): after a
// request, the requested value answers until the manager reports a change,
// so a query or a second toggle right after the first sees the new state.
class RequestedState {
 public:
  void requested(bool on) { requested_ = on; }
  void reported() { requested_.reset(); }
  bool current(bool reported_value) const { return requested_.value_or(reported_value); }

 private:
  std::optional<bool> requested_;
};

// When the main window is first shown: once its page has loaded, so that
// the first frame is the page in its stored theme rather than an empty
// white view; or, should the page never report, when the fallback delay
// runs out (a page that never loads still gets its window; a loaded
// machine may take seconds to load it). A show or hide asked for meanwhile
// (the tray, a second launch) is the user's and ends the wait.
class FirstShow {
 public:
  static constexpr int kFallbackMs = 20000;

  // The first show is asked for: true when the window is to be shown now
  // (the page has loaded already); else it waits.
  bool show_when_ready() {
    if (loaded_) return true;
    waiting_ = true;
    return false;
  }
  // The page loaded (or failed to): true when the window is to be shown now.
  bool page_loaded() {
    loaded_ = true;
    return take();
  }
  // The fallback delay ran out: true when the window is to be shown now.
  bool fallback_elapsed() { return take(); }
  // The window was shown or hidden on request.
  void requested() { waiting_ = false; }
  bool waiting() const { return waiting_; }

 private:
  bool take() {
    const bool show = waiting_;
    waiting_ = false;
    return show;
  }
  bool loaded_ = false;
  bool waiting_ = false;
};

}  // namespace pendyx
