// A move drag must start from the press that is still held: the page's
// start_drag arrives after the press it reacts to.
#pragma once

#include <cstdint>
#include <optional>

namespace pendyx {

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
