// What the tray menu and a close do to the main window, without GTK.
#pragma once

#include <functional>
#include <string_view>

#include "commands.h"

namespace pendyx {

inline constexpr const char* kTrayTitle = "Pendyx";
inline constexpr const char* kTrayOpenId = "open";
inline constexpr const char* kTrayOpenText = "Open Pendyx";
inline constexpr const char* kTrayQuitId = "quit";
inline constexpr const char* kTrayQuitText = "Quit Pendyx";

// How long quitting waits for the page to store pending edits.
inline constexpr int kQuitFlushTimeoutMs = 1500;

// Hides the window while a tray icon can bring it back; with no tray host the
// window is minimised instead, so it can never be lost.
OpError close_to_tray(WindowControl& window, bool tray_available);

// Quitting asks the page to flush first, and exits with 0 when the page says
// it is done or when the time-out runs out, whichever comes first.
class QuitSequence {
 public:
  using Flush = std::function<void(std::function<void()> done)>;
  using Timer = std::function<void(int ms, std::function<void()> fire)>;
  using Exit = std::function<void(int code)>;

  QuitSequence(Flush flush, Timer timer, Exit exit);
  void start();  // later calls while quitting change nothing

 private:
  void finish();

  Flush flush_;
  Timer timer_;
  Exit exit_;
  bool started_ = false;
  bool finished_ = false;
};

// The menu entry `id` was chosen; `main` may be null when there is no window.
void on_tray_menu_event(std::string_view id, WindowControl* main, QuitSequence& quit);

}  // namespace pendyx
