/*
 * Routes a close and the tray menu's choices to the window or the quit sequence; an unknown id
 * does nothing.
 */
#include "tray_logic.h"

namespace pendyx {

bool tray_available(const Tray* tray) { return tray != nullptr && tray->connected(); }

Answer<> close_to_tray(Window& window, bool tray_available) {
  return tray_available ? window.hide() : window.minimize();
}

void on_tray_menu_event(std::string_view id, Window* main, QuitSequence& quit) {
  if (id == kTrayOpenId) {
    if (main) (void)main->show();
  } else if (id == kTrayQuitId) {
    quit.start();
  }
}

}  // namespace pendyx
