#include "tray_logic.h"

#include <gtest/gtest.h>

#include "fakes.h"

using pendyx::QuitSequence;
using pendyx::testing::FakeWindow;

namespace {

// A quit sequence whose flush and timer the test fires by hand.
struct Quit {
  std::function<void(pendyx::Answer<>)> flush_done;
  std::function<void()> timer_fire;
  int timer_ms = -1;
  std::vector<int> exits;
  std::vector<std::string> order;
  QuitSequence sequence{
      [this](std::function<void(pendyx::Answer<>)> done) {
        order.push_back("flush");
        flush_done = std::move(done);
      },
      [this](int ms, std::function<void()> fire) {
        order.push_back("timer");
        timer_ms = ms;
        timer_fire = std::move(fire);
      },
      [this](int code) { exits.push_back(code); },
  };
};

struct MenuCase {
  const char* id;
  bool minimized;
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
    EXPECT_FALSE(window.minimized) << c.id;
    EXPECT_EQ(!quit.order.empty(), c.quits) << c.id;
  }
}

TEST(TrayMenu, QuitWorksWithoutAWindow) {
  Quit quit;
  pendyx::on_tray_menu_event("open", nullptr, quit.sequence);
  pendyx::on_tray_menu_event("quit", nullptr, quit.sequence);
  ASSERT_TRUE(quit.flush_done);
  quit.flush_done(pendyx::Answer<>::done());
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
}

TEST(QuitFromTray, ExitsOnceWhenThePageHasFlushed) {
  Quit quit;
  quit.sequence.start();
  EXPECT_EQ(quit.order, (std::vector<std::string>{"timer", "flush"}));
  EXPECT_EQ(quit.timer_ms, 1500);
  EXPECT_TRUE(quit.exits.empty()) << "exited before the page flushed";
  ::testing::internal::CaptureStderr();
  quit.flush_done(pendyx::Answer<>::done());
  quit.timer_fire();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
}

TEST(QuitFromTray, ExitsOnTheTimeOutWhenThePageNeverAnswers) {
  Quit quit;
  quit.sequence.start();
  quit.sequence.start();  // a second click while waiting
  EXPECT_EQ(quit.order.size(), 2u);
  ::testing::internal::CaptureStderr();
  quit.timer_fire();
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
  // The page torn down afterwards fails the call: said once, as the time-out.
  quit.flush_done(pendyx::Answer<>::failed("Unsupported result type"));
  EXPECT_EQ(quit.exits, (std::vector<int>{0}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Saving before quitting did not finish within 1500 ms\n");
}

TEST(CloseToTray, HidesOnlyWhenATrayCanBringTheWindowBack) {
  FakeWindow with_tray;
  EXPECT_TRUE(pendyx::close_to_tray(with_tray, true).ok());
  EXPECT_FALSE(with_tray.visible);

  FakeWindow without_tray;
  EXPECT_TRUE(pendyx::close_to_tray(without_tray, false).ok());
  EXPECT_TRUE(without_tray.visible);
  EXPECT_TRUE(without_tray.minimized);
}

}  // namespace
