/*
 * Checks that the application context is built on a thread of its own with a large stack, and that
 * a failure there ends the process with code 101. The failure cases run as death tests, because
 * the code under test exits instead of returning.
 */
#include "startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace pendyx {
namespace {

TEST(ContextThread, RunsWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  pthread_t main_thread = pthread_self();
  ASSERT_TRUE(run_on_thread(kContextThreadStack, [&] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size checked is the one it really got.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), main_thread);
  }));
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024u * 1024u);
}

TEST(ContextThread, AnswersTheBuiltContext) {
  AppContext c = build_context_on_thread([] { return build_context(); });
  EXPECT_EQ(c.start_uri, "pendyx://localhost/index.html");
}

using ContextThreadDeathTest = ::testing::Test;

TEST_F(ContextThreadDeathTest, AThreadThatCannotStartEndsWith101) {
  // This style starts the test program afresh for the child instead of only forking it, which
  // matters where threads are in use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto refuse = [](std::size_t, std::function<void()>) { return false; };
  EXPECT_EXIT(build_context_on_thread([] { return build_context(); }, refuse), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack\n$");
}

TEST_F(ContextThreadDeathTest, AFailingContextEndsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ConfigSource bad = generated::kConfig;
  bad.version = "one.five";
  EXPECT_EXIT(build_context_on_thread([&] { return build_context_from(bad, generated::kPageAssets, {}); }),
              ::testing::ExitedWithCode(101), "generated application context failed during creation: malformed version");
  // An int is not a std::exception, so handling only that type would miss it.
  EXPECT_EXIT(build_context_on_thread([]() -> AppContext { throw 42; }), ::testing::ExitedWithCode(101),
              "failed during creation");
}

}  // namespace
}  // namespace pendyx
