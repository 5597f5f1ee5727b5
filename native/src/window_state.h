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

}  // namespace pendyx
