/*
 * Drives the tray menu, the quit sequence and closing to the tray with a fake window and with
 * callbacks in place of the page, the clock and the process exit. Starting the sequence stores its
 * flush and timer callbacks in Quit, and each test then fires them in the order it wants to check.
 * The recorded exits, stays and call order show the outcome. The stored callbacks are empty until
 * the sequence has started, so a start has to come first.
 */
#include "tray_logic.h"

#include <gtest/gtest.h>

#include "fakes.h"

using pendyx::QuitSequence;
using pendyx::testing::FakeWindow;

namespace {

// A quit sequence whose flush and timer the test fires by hand.
struct Quit {
  std::function<void(pendyx::Answer<std::string>)> flush_done;
  std::vector<bool> asked;
  int stays = 0;
  std::function<void()> timer_fire;
  // Stays -1 until the sequence arms its timer, so an unarmed timer cannot pass for a real delay.
  int timer_ms = -1;
  std::vector<int> exits;
  std::vector<std::string> order;
  // Declared last so that the fields its callbacks write to are built before it and destroyed
  // after it. The callbacks hold this, so a Quit has to stay where it was made.
  QuitSequence sequence{
      [this](bool may_ask, std::function<void(pendyx::Answer<std::string>)> done) {
        order.push_back("flush");
        asked.push_back(may_ask);
        flush_done = std::move(done);
      },
      [this](int ms, std::function<void()> fire) {
        order.push_back("timer");
        timer_ms = ms;
        timer_fire = std::move(fire);
      },
      [this](int code) { exits.push_back(code); },
      [this] { ++stays; },
  };
};

struct MenuCase {
  const char* id;
  bool minimized;
  // The calls the fake window should have recorded, in order; empty when the entry must leave the
  // window alone.
  std::vector<std::string> log;
  bool quits;
};

TEST(TrayMenu, EntriesActOnTheMainWindow) {
  const std::vector<MenuCase> cases = {
      {"open", false, {"show"}, false},     {"open", true, {"show"}, false}, {"quit", false, {}, true},
      {"something-else", false, {}, false}, {"", false, {}, false},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.minimized = c.minimized;
    Quit quit;
    pendyx::on_tray_menu_event(c.id, &window, quit.sequence);
    EXPECT_EQ(window.log, c.log) << c.id;
    // Matters for the "open" row that begins minimized: showing the window must also restore it.
    // The other rows begin with false and must keep it.
    EXPECT_FALSE(window.minimized) << c.id;
    // The flush is never answered here, so the recorded timer and flush calls, not an exit, tell
    // that quitting began.
    EXPECT_EQ(!quit.order.empty(), c.quits) << c.id;
  }
}

TEST(TrayMenu, QuitWorksWithoutAWindow) {
  Quit quit;
  // With no window there is nothing to show, and the entry must neither crash nor keep the later
  // "quit" from working.
  pendyx::on_tray_menu_event("open", nullptr, quit.sequence);
  pendyx::on_tray_menu_event("quit", nullptr, quit.sequence);
  ASSERT_TRUE(quit.flush_done);
  quit.flush_done(pendyx::Answer<std::string>::of(""));
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
}

TEST(QuitFromTray, ExitsOnceWhenThePageHasFlushed) {
  Quit quit;
  quit.sequence.start();
  // The timer is armed before the page is asked, so the wait already has a limit when the flush
  // begins.
  EXPECT_EQ(quit.order, (std::vector<std::string>{"timer", "flush"}));
  EXPECT_EQ(quit.timer_ms, pendyx::kAskedQuitFlushTimeoutMs);
  EXPECT_TRUE(quit.exits.empty()) << "exited before the page flushed";
  ::testing::internal::CaptureStderr();
  quit.flush_done(pendyx::Answer<std::string>::of(""));
  // The time-out comes after the answer and must find the sequence finished: still one exit, and
  // nothing on stderr.
  quit.timer_fire();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
}

TEST(QuitFromTray, ExitsOnTheTimeOutWhenThePageNeverAnswers) {
  Quit quit;
  quit.sequence.start();
  quit.sequence.start();  // a second click while waiting
  // Both entries, timer and flush, come from the first start; a second start that was not ignored
  // would make four.
  EXPECT_EQ(quit.order.size(), 2u);
  ::testing::internal::CaptureStderr();
  quit.timer_fire();
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
  // The page torn down afterwards fails the call: said once, as the time-out.
  quit.flush_done(pendyx::Answer<std::string>::failed("Unsupported result type"));
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
  // The whole text is compared, so an extra message for the late failure would fail the test as
  // well.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Saving before quitting did not finish within 4000 ms\n");
}

// Unsaved edits: the page asks the user and the program stays; the time-out
// of that quit is spent, and the user's next Quit asks the page again.
TEST(QuitFromTray, StaysWhenThePageAsksTheUserAndQuitsLater) {
  Quit quit;
  pendyx::on_tray_menu_event("quit", nullptr, quit.sequence);
  ASSERT_EQ(quit.asked, (std::vector<bool>{true}));
  // Copied because the next start replaces timer_fire, and this test is about the timer of the
  // first quit.
  auto first_timer = quit.timer_fire;
  ::testing::internal::CaptureStderr();
  quit.flush_done(pendyx::Answer<std::string>::of("stay"));
  first_timer();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(quit.exits.empty()) << "quit while the page asks";
  EXPECT_EQ(quit.stays, 1);

  quit.sequence.start();
  // Without a second request flush_done would still be the callback of the first quit, so the test
  // stops here if none was made.
  ASSERT_EQ(quit.asked.size(), 2u);
  quit.flush_done(pendyx::Answer<std::string>::of(""));
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
}

TEST(CloseToTray, HidesOnlyWhenATrayCanBringTheWindowBack) {
  FakeWindow with_tray;
  EXPECT_TRUE(pendyx::close_to_tray(with_tray, true).ok());
  EXPECT_FALSE(with_tray.visible);

  FakeWindow without_tray;
  EXPECT_TRUE(pendyx::close_to_tray(without_tray, false).ok());
  // Without a tray icon a hidden window could not be reached again, so it is minimized and stays
  // visible.
  EXPECT_TRUE(without_tray.visible);
  EXPECT_TRUE(without_tray.minimized);
}

}  // namespace
