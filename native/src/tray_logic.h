// What the tray menu and a close do to the main window, without GTK.
#pragma once

#include <functional>
#include <string_view>

#include "app.h"
#include "platform.h"

namespace pendyx {

inline constexpr const char* kTrayTitle = "Pendyx";
inline constexpr const char* kTrayOpenId = "open";
inline constexpr const char* kTrayOpenText = "Open Pendyx";
inline constexpr const char* kTrayQuitId = "quit";
inline constexpr const char* kTrayQuitText = "Quit Pendyx";

// Whether a tray host shows our icon, so a hidden window can come back.
bool tray_available(const Tray* tray);

// Hides the window while a tray icon can bring it back; with no tray host the
// window is minimised instead, so it can never be lost.
Answer<> close_to_tray(Window& window, bool tray_available);

// The menu entry `id` was chosen; `main` may be null when there is no window.
void on_tray_menu_event(std::string_view id, Window* main, QuitSequence& quit);

}  // namespace pendyx
