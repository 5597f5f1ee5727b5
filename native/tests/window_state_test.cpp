#include "../src/window_state.h"

#include <gtest/gtest.h>

namespace pendyx {
namespace {

TEST(FirstShow, WaitsForThePageThenShowsOnceWhicheverComesFirst) {
  struct Row {
    const char* name;
    bool loaded_first;
  };
  for (const Row& row : {Row{"the page loads", true}, Row{"the fallback runs out", false}}) {
    FirstShow first;
    EXPECT_FALSE(first.show_when_ready()) << row.name;
    EXPECT_TRUE(first.waiting()) << row.name;
    EXPECT_TRUE(row.loaded_first ? first.page_loaded() : first.fallback_elapsed()) << row.name;
    // The other, later, shows nothing again: the user may have hidden it since.
    EXPECT_FALSE(row.loaded_first ? first.fallback_elapsed() : first.page_loaded()) << row.name;
    EXPECT_FALSE(first.waiting()) << row.name;
  }
}

TEST(FirstShow, APageLoadedBeforeTheAskShowsAtOnce) {
  FirstShow first;
  EXPECT_FALSE(first.page_loaded());
  EXPECT_TRUE(first.show_when_ready());
  EXPECT_FALSE(first.waiting());
}

TEST(FirstShow, AShowOrHideAskedForMeanwhileEndsTheWait) {
  FirstShow first;
  EXPECT_FALSE(first.show_when_ready());
  first.requested();  // the tray hid or showed it
  EXPECT_FALSE(first.waiting());
  EXPECT_FALSE(first.page_loaded());
  EXPECT_FALSE(first.fallback_elapsed());
}

}  // namespace
}  // namespace pendyx
