#include "tray_logic.h"

namespace pendyx {

OpError close_to_tray(WindowControl& window, bool tray_available) {
  return tray_available ? window.hide() : window.minimize();
}

QuitSequence::QuitSequence(Flush flush, Timer timer, Exit exit)
    : flush_(std::move(flush)), timer_(std::move(timer)), exit_(std::move(exit)) {}

void QuitSequence::start() {
  if (started_) return;
  started_ = true;
  timer_(kQuitFlushTimeoutMs, [this] { finish(); });
  flush_([this] { finish(); });
}

void QuitSequence::finish() {
  if (finished_) return;
  finished_ = true;
  exit_(0);
}

void on_tray_menu_event(std::string_view id, WindowControl* main, QuitSequence& quit) {
  if (id == kTrayOpenId) {
    if (main) (void)main->show();
  } else if (id == kTrayQuitId) {
    quit.start();
  }
}

}  // namespace pendyx
