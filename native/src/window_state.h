// Window state GTK cannot be asked for directly.
#pragma once

#include <cstdint>
#include <optional>

namespace pendyx {

// GTK 3 has no keep-above getter: the window manager reports it through
// window-state events, and where it never does (Wayland), the last request
// stands in for it.
class KeepAboveTracker {
public:
    void requested(bool on) {
        requested_ = on;
        reported_.reset();
    }
    void reported(bool on) { reported_ = on; }
    bool current() const { return reported_.value_or(requested_); }

private:
    bool requested_ = false;
    std::optional<bool> reported_;
};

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
    const std::optional<ButtonPress>& held() const { return held_; }

private:
    std::optional<ButtonPress> held_;
};

}  // namespace pendyx
