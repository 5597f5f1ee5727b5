/*
 * Checks the decisions behind showing and maximizing a window by plain calls, with no window or
 * display. RequestedState weighs what the program asked for against what the window manager
 * reports. FirstShow combines the request to show the window with news from the page, in whichever
 * order they come, and its return value tells the caller what to do. Both keep state between
 * calls, so the order of the calls is what these tests are about.
 */
#include "../src/window_state.h"

#include <gtest/gtest.h>

namespace pendyx {
namespace {

TEST(RequestedState, AnswersTheLastRequestUntilTheWindowManagerReportsIt) {
  RequestedState maximized;
  EXPECT_FALSE(maximized.current(false));
  // Maximise, then restore before the manager has answered the first.
  maximized.requested(true);
  // Two requests are now open and the last one, false, is the answer whatever is passed to
  // current().
  maximized.requested(false);
  // This report differs from the last request, and one such report is put down to an earlier
  // request, so current(true) still gives false.
  maximized.reported(true);  // the answer to the first request
  EXPECT_FALSE(maximized.current(true));
  // Now the report matches the request, which settles it: from here current() returns the state it
  // is given.
  maximized.reported(false);
  EXPECT_FALSE(maximized.current(false));
  EXPECT_TRUE(maximized.current(true));  // the manager's word again (a double click on its frame)

  // A request the manager refuses: its second report of the other state holds.
  maximized.requested(true);
  // The first contrary report may be a late answer, so the requested true still holds; the second
  // one below is taken as a refusal.
  maximized.reported(false);
  EXPECT_TRUE(maximized.current(false));
  maximized.reported(false);
  EXPECT_FALSE(maximized.current(false));
}

TEST(CanStartOffscreen, OnlyWhereWebKitDrawsWithoutAGlContextOfTheWindow) {
  struct Row {
    const char* name;
    bool x11;
    const char* disable_dmabuf;
    const char* force_shm;
    bool expected;
  };
  // On X11 the answer is true with neither value given. On Wayland a "1" in either one is enough,
  // while "0" counts the same as a null pointer.
  for (const Row& row : {
           Row{"X11", true, nullptr, nullptr, true},
           Row{"Wayland with the GPU renderer", false, nullptr, nullptr, false},
           Row{"Wayland, DMA-BUF renderer off", false, "1", nullptr, true},
           Row{"Wayland, DMA-BUF renderer asked for", false, "0", nullptr, false},
           Row{"Wayland, shared memory", false, nullptr, "1", true},
           Row{"Wayland, shared memory not asked for", false, "0", "0", false},
       }) {
    EXPECT_EQ(can_start_offscreen(row.x11, row.disable_dmabuf, row.force_shm), row.expected) << row.name;
  }
}

using Action = FirstShow::Action;

TEST(FirstShow, WaitsForThePagesFirstFrameOrItsFailureAndActsOnce) {
  struct Row {
    const char* name;
    bool painted_first;
    Action expected;
  };
  for (const Row& row : {Row{"the page paints", true, Action::kShowPage},
                         Row{"the page cannot start", false, Action::kShowFailure}}) {
    FirstShow first;
    EXPECT_EQ(first.show_when_ready(), Action::kWait) << row.name;
    EXPECT_TRUE(first.waiting()) << row.name;
    // The call that brings the awaited news returns the action itself, so the caller must act on
    // this result; asking again gives only kWait.
    EXPECT_EQ(row.painted_first ? first.page_painted() : first.page_failed(), row.expected) << row.name;
    EXPECT_FALSE(first.waiting()) << row.name;
    // Later news changes nothing: the user may have hidden the window since.
    EXPECT_EQ(first.page_painted(), Action::kWait) << row.name;
    EXPECT_EQ(first.page_failed(), Action::kWait) << row.name;
    // False because the wait is over; the delay has something to report only while the page is
    // still awaited.
    EXPECT_FALSE(first.fallback_elapsed()) << row.name;
  }
}

TEST(FirstShow, TheFallbackDelayLeavesTheWindowUnmappedUntilThePagePaints) {
  FirstShow first;
  EXPECT_EQ(first.show_when_ready(), Action::kWait);
  EXPECT_TRUE(first.fallback_elapsed());  // reported, not shown
  // The elapsed delay does not use up the wait, so the first paint still returns kShowPage
  // afterwards.
  EXPECT_TRUE(first.waiting());
  EXPECT_EQ(first.page_painted(), Action::kShowPage);
}

TEST(FirstShow, WhatHappenedBeforeTheAskIsActedOnAtOnce) {
  FirstShow painted;
  // Nobody has asked for the window yet, so there is nothing to do, but the paint is remembered
  // and decides the later request.
  EXPECT_EQ(painted.page_painted(), Action::kWait);
  EXPECT_EQ(painted.show_when_ready(), Action::kShowPage);
  EXPECT_FALSE(painted.waiting());

  FirstShow failed;
  EXPECT_EQ(failed.page_failed(), Action::kWait);
  EXPECT_EQ(failed.show_when_ready(), Action::kShowFailure);
  EXPECT_FALSE(failed.waiting());
}

TEST(FirstShow, APageThatHasDrawnKeepsItsWindowWhenItsProcessEndsLater) {
  FirstShow first;
  EXPECT_EQ(first.page_painted(), Action::kWait);
  // The earlier paint outranks this failure. Without it the same call would lead to kShowFailure,
  // as in the test above.
  EXPECT_EQ(first.page_failed(), Action::kWait);
  EXPECT_EQ(first.show_when_ready(), Action::kShowPage);
}

TEST(FirstShow, AShowOrHideAskedForMeanwhileEndsTheWait) {
  FirstShow first;
  EXPECT_EQ(first.show_when_ready(), Action::kWait);
  // Ends the wait without an action, so a paint that arrives later cannot undo what the user
  // chose.
  first.requested();  // the tray hid or showed it
  EXPECT_FALSE(first.waiting());
  EXPECT_FALSE(first.fallback_elapsed());
  EXPECT_EQ(first.page_painted(), Action::kWait);
}

}  // namespace
}  // namespace pendyx
