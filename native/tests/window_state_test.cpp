#include <gtest/gtest.h>

#include "window_state.h"

namespace {

TEST(KeepAbove, FollowsTheWindowManagerAndFallsBackToTheLastRequest) {
    pendyx::KeepAboveTracker above;
    EXPECT_FALSE(above.current());

    above.requested(true);  // no window manager report (Wayland)
    EXPECT_TRUE(above.current());
    above.requested(false);
    EXPECT_FALSE(above.current()) << "must not answer true forever without reports";

    above.requested(true);
    above.reported(false);  // the window manager refused
    EXPECT_FALSE(above.current());
    above.reported(true);  // set from elsewhere (a window menu)
    EXPECT_TRUE(above.current());
    above.requested(false);  // a new request wins until the next report
    EXPECT_FALSE(above.current());
}

TEST(PressRecorder, OnlyAHeldPressCanStartADrag) {
    pendyx::PressRecorder presses;
    EXPECT_FALSE(presses.held());
    presses.pressed({1, 100, 200, 42});
    ASSERT_TRUE(presses.held());
    EXPECT_EQ(presses.held()->x_root, 100);
    presses.released(3);  // another button: the primary is still down
    EXPECT_TRUE(presses.held());
    presses.released(1);
    EXPECT_FALSE(presses.held());
}

}  // namespace
