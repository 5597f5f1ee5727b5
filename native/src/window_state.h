// Window state GTK answers late or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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
// request, the requested value answers until the manager reports it, so a
// query or a second toggle right after the first sees the new state. A
// report of the other state is the manager still answering an earlier
// request; a second one means it refused, and its word holds again.
class RequestedState {
 public:
  void requested(bool on) {
    requested_ = on;
    other_reports_ = 0;
  }
  void reported(bool now) {
    if (!requested_ || *requested_ == now || ++other_reports_ > 1) {
      requested_.reset();
      other_reports_ = 0;
    }
  }
  bool current(bool reported_value) const { return requested_.value_or(reported_value); }

 private:
  std::optional<bool> requested_;
  int other_reports_ = 0;
};

// Whether the page may start in an offscreen window (FirstShow's paint
// before the map). In a Wayland session WebKit draws a GPU frame through a GL
// context of the view's window, which an offscreen window cannot give, and
// WebKit then aborts; under X11 it maps its buffers, and without its DMA-BUF
// renderer or with shared memory it draws through cairo. The variables are
// WebKit's own: set to anything but "0", they are on.
inline bool can_start_offscreen(bool x11_display, const char* disable_dmabuf_renderer, const char* force_shared_memory) {
  auto on = [](const char* value) { return value != nullptr && std::string_view(value) != "0"; };
  return x11_display || on(disable_dmabuf_renderer) || on(force_shared_memory);
}

// When the main window is first shown: on the first frame the page has
// drawn after its start (the stored theme and the open note), never on an
// empty or flat view. A page that is slow to start keeps the window
// unmapped however long it takes (the fallback delay only reports it); a
// page that cannot start gets a message in the window instead. A show or
// hide asked for meanwhile (the tray, a second launch) is the user's and
// ends the wait.
class FirstShow {
 public:
  static constexpr int kFallbackMs = 20000;

  enum class Action { kWait, kShowPage, kShowFailure };

  // The first show is asked for.
  Action show_when_ready() {
    if (painted_) return Action::kShowPage;
    if (failed_) return Action::kShowFailure;
    waiting_ = true;
    return Action::kWait;
  }
  // The page has drawn its first frame after its start.
  Action page_painted() {
    if (painted_ || failed_) return Action::kWait;
    painted_ = true;
    return take(Action::kShowPage);
  }
  // The page cannot start (its load failed, its process ended); one that
  // has drawn already keeps its window.
  Action page_failed() {
    if (painted_ || failed_) return Action::kWait;
    failed_ = true;
    return take(Action::kShowFailure);
  }
  // The fallback delay ran out: true when the page is still awaited (to be
  // reported; the window stays unmapped).
  bool fallback_elapsed() const { return waiting_; }
  // The window was shown or hidden on request.
  void requested() { waiting_ = false; }
  bool waiting() const { return waiting_; }

 private:
  Action take(Action show) {
    const bool was_waiting = waiting_;
    waiting_ = false;
    return was_waiting ? show : Action::kWait;
  }
  bool painted_ = false;
  bool failed_ = false;
  bool waiting_ = false;
};

}  // namespace pendyx
