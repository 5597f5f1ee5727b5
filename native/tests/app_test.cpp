/*
 * Drives the application against a fake platform that records windows, view options, trays,
 * timers, scripts and quit codes for the tests to read. A test builds an App with make_app or
 * make_shell_app, fires loop events such as ready, activate, close and terminate by hand, then
 * compares the records. Script answers and timers stay pending until the test runs them, so the
 * state between asking the page to save and quitting can be checked. Two death tests cover failed
 * setup, and the last tests cover the automation switch and the origin rule behind navigation and
 * serving.
 */
#include "app.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "native_shell.h"
#include "startup.h"

namespace pendyx {
namespace {

using testing::FakePlatform;

// Fixed values, so checks on the data folder and autoplay compare against known text and not
// against the machine running the test.
WebEnvironment per_user_env() {
  WebEnvironment env;
  env.data = {DataMode::per_user, "/home/u/.local/share/Halvorn.Inc/Pendyx/data", "/home/u/.local/share"};
  env.autoplay_allowed = true;
  return env;
}

// Without arguments this gives an app with no extensions, hence no commands and no tray. The
// builder is passed by value, but callbacks in it that capture by reference still reach the test's
// own variables, which must outlive the App.
std::unique_ptr<App> make_app(AppBuilder builder = {}, CommandLine cl = {}) {
  return builder.build(build_context(), per_user_env(), cl);
}

// The application as the program builds it, with the commands and the tray.
std::unique_ptr<App> make_shell_app() {
  AppBuilder builder;
  builder.add(native_shell_extension());
  return make_app(builder);
}

TEST(App, FirstActivationCreatesOneVisibleWindowFromTheContext) {
  FakePlatform p;
  auto app = make_app();
  LoopHooks hooks = app->loop_hooks();
  // Ready makes the window and the first activation asks to show it. The log must then hold that
  // one request, and the activation must not make a second window.
  hooks.on_ready(p);
  hooks.on_activate(p);
  ASSERT_EQ(p.windows.size(), 1u);
  EXPECT_EQ(app->main_window(), p.windows[0].get());
  // Shown once its page has drawn, not as an empty window.
  EXPECT_EQ(p.windows[0]->log, std::vector<std::string>{"show_when_ready"});
  EXPECT_EQ(p.window_options.title, "Pendyx");
  EXPECT_EQ(p.window_options.width, 1080);
  EXPECT_EQ(p.view_options.start_uri, "pendyx://localhost/index.html");
  EXPECT_EQ(p.view_options.data_dir, "/home/u/.local/share/Halvorn.Inc/Pendyx/data");
  EXPECT_TRUE(p.view_options.autoplay_allowed);
  EXPECT_FALSE(p.view_options.automation);
}

TEST(App, TheViewGetsThePageFontStacksFromTheirFirstFamilyThisSystemMayHave) {
  FakePlatform p;
  // Leading families reported missing are dropped from a stack. The sans stack therefore starts at
  // Helvetica, and the mono stack, without "SF Mono", at "Cascadia Code".
  p.missing_fonts = {"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Inter", "Roboto", "SF Mono"};
  auto app = make_app();
  app->on_ready(p);
  ASSERT_EQ(p.view.style_sheets.size(), 1u);
  const std::string& sheet = p.view.style_sheets[0];
  EXPECT_NE(sheet.find("--font-sans: Helvetica, Arial, sans-serif;"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("--font-mono: \"Cascadia Code\", \"Fira Code\""), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("--font-serif"), std::string::npos) << sheet;

  // With no family missing there is nothing to override, so no style sheet may be added at all.
  FakePlatform all_found;
  auto other = make_app();
  other->on_ready(all_found);
  EXPECT_TRUE(all_found.view.style_sheets.empty());
}

TEST(App, CloseHidesAndALaterLaunchShowsTheSameWindow) {
  FakePlatform p;
  auto app = make_app();
  app->on_activate(p);  // activation before "ready" still makes the window once
  // Closing again while already hidden must change nothing: no quit code may appear, however often
  // it happens.
  for (int i = 0; i < 5; ++i) p.on_close();
  EXPECT_FALSE(p.windows[0]->visible);
  EXPECT_TRUE(p.quit_codes.empty());
  app->on_activate(p);  // the program started again: shown at once
  ASSERT_EQ(p.windows.size(), 1u);
  EXPECT_TRUE(p.windows[0]->visible);
  // The first entry dates from the window's creation and the last from the second activation. The
  // page has been asked to draw by then, so the window is shown directly and not through
  // "show_when_ready" again.
  EXPECT_EQ(p.windows[0]->log.front(), "show_when_ready");
  EXPECT_EQ(p.windows[0]->log.back(), "show");
}

TEST(App, AnExtensionThatTakesTheCloseKeepsTheWindowFromHiding) {
  for (bool taken : {true, false}) {
    AppBuilder builder;
    int asked = 0;
    // The comma operator counts the call and then returns taken. True means the extension has
    // dealt with the close, so the app leaves the window visible; false lets the app hide it.
    builder.add({"tray", nullptr, nullptr, [&](App&) { return ++asked, taken; }});
    FakePlatform p;
    auto app = make_app(builder);
    app->on_ready(p);
    p.on_close();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.windows[0]->visible, taken) << "taken " << taken;
  }
}

// SIGTERM (logout, a service stop) quits as the tray's Quit does: the page
// stores what is pending first, within the same time-out.
TEST(App, TerminationLetsThePageFlushThenQuitsWithZero) {
  FakePlatform p;
  auto app = make_app();
  app->on_ready(p);
  app->loop_hooks().on_terminate(p);
  ASSERT_EQ(p.view.scripts.size(), 1u);
  // The system's stop is not asked about.
  EXPECT_NE(p.view.scripts[0].find("pendyxPrepareQuit(false)"), std::string::npos);
  ASSERT_EQ(p.timers.size(), 1u);
  EXPECT_EQ(p.timers[0].first, kQuitFlushTimeoutMs);
  EXPECT_TRUE(p.quit_codes.empty()) << "quit before the page flushed";
  // While the first request is pending, another signal must not run the script a second time.
  app->loop_hooks().on_terminate(p);  // a second signal while waiting
  EXPECT_EQ(p.view.scripts.size(), 1u);
  ::testing::internal::CaptureStderr();
  // A page that fails to save cannot hold the program back: the error goes to stderr and the exit
  // code is still 0.
  p.view.pending_script(Answer<std::string>::failed("the page threw"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Saving before quitting failed: the page threw\n");
  EXPECT_EQ(p.quit_codes, std::vector<int>{0});
  // The time-out fires after the answer has already led to a quit. The list of codes must stay at
  // one entry, so whichever of the two comes first settles it.
  p.timers[0].second();
  EXPECT_EQ(p.quit_codes, std::vector<int>{0});
}

TEST(App, TerminationBeforeThereIsAPageQuitsAtOnce) {
  FakePlatform p;
  auto app = make_app();
  // Ready was never called, so there is no view to run the script in and nothing to wait for.
  app->on_terminate(p);
  EXPECT_TRUE(p.view.scripts.empty());
  EXPECT_EQ(p.quit_codes, std::vector<int>{0});
}

// Without its window or its tray the program would run on unseen.
TEST(AppSetup, AWindowOrTrayThatCannotBeMadeEndsTheProgramWith101) {
  // EXPECT_EXIT runs the block in a child process, so the exit ends only that child. The last
  // argument is matched against what the child wrote to stderr.
  EXPECT_EXIT(
      {
        FakePlatform p;
        p.window_error = "no screen to show it on";
        make_app()->on_ready(p);
      },
      ::testing::ExitedWithCode(kExitFatal),
      "error while setting up the application: cannot create the main window: no screen to show it on");
  // The tray comes from the shell extension, so this case needs make_shell_app. The message also
  // gains the extension's name, "native commands and tray", ahead of the cause.
  EXPECT_EXIT(
      {
        FakePlatform p;
        p.tray_error = "the indicator could not be made";
        make_shell_app()->on_ready(p);
      },
      ::testing::ExitedWithCode(kExitFatal),
      "error while setting up the application: native commands and tray: cannot create the tray icon: the "
      "indicator could not be made");
}

TEST(AppSetup, NoTrayHostIsNotAFailureAndClosingThenMinimises) {
  FakePlatform p;
  // With no tray icon on show, a hidden window could not be reopened from the tray, so closing has
  // to minimise it.
  p.tray.shown = false;
  auto app = make_shell_app();
  app->on_ready(p);
  ASSERT_EQ(p.trays.size(), 1u);
  EXPECT_TRUE(p.quit_codes.empty());
  p.on_close();
  EXPECT_EQ(p.windows[0]->log, std::vector<std::string>{"minimize"});
  // The tray's state is looked at on each close and not just once at setup, so this change alone
  // makes the next close hide the window.
  p.tray.shown = true;
  p.on_close();
  EXPECT_EQ(p.windows[0]->log.back(), "hide");
}

TEST(NativeShell, TheTrayMenuOpensTheWindowAndQuitsThroughTheFlush) {
  FakePlatform p;
  auto app = make_shell_app();
  app->on_ready(p);
  ASSERT_EQ(p.trays.size(), 1u);
  const TrayOptions& tray = p.trays[0];
  ASSERT_EQ(tray.items.size(), 2u);
  EXPECT_EQ(tray.items[0].text, "Open Pendyx");
  EXPECT_EQ(tray.items[1].text, "Quit Pendyx");
  // The tray's secondary action shares the id of the Open item, so both lead to the same handling.
  EXPECT_EQ(tray.secondary_item, tray.items[0].id);
  (void)p.windows[0]->hide();
  tray.on_menu(tray.items[0].id);
  EXPECT_TRUE(p.windows[0]->visible);
  // The user's Quit may be asked about: the page asks, and the window
  // with the question comes back instead of the program ending.
  (void)p.windows[0]->hide();
  tray.on_menu(tray.items[1].id);
  ASSERT_EQ(p.view.scripts.size(), 1u);
  EXPECT_NE(p.view.scripts[0].find("pendyxPrepareQuit(true)"), std::string::npos);
  // The answer "stay" cancels the quit and brings the hidden window back, so the user can see the
  // page's question.
  p.view.pending_script(Answer<std::string>::of("stay"));
  EXPECT_TRUE(p.quit_codes.empty());
  EXPECT_TRUE(p.windows[0]->visible);
  // A cancelled quit must leave no pending state behind: choosing Quit again sends a fresh script,
  // unlike a second signal during a wait.
  tray.on_menu(tray.items[1].id);
  ASSERT_EQ(p.view.scripts.size(), 2u);
  p.view.pending_script(Answer<std::string>::of(""));
  EXPECT_EQ(p.quit_codes, std::vector<int>{0});
}

TEST(NativeShell, PageMessagesReachTheCommandsOnlyWithThisRunsBridge) {
  FakePlatform p;
  auto app = make_shell_app();
  std::vector<std::pair<bool, std::string>> replies;
  auto reply = [&](bool ok, const std::string& payload) { replies.emplace_back(ok, payload); };
  const WebViewOptions& view = app->web_view_options();
  ASSERT_EQ(view.user_scripts.size(), 1u);
  const std::string& script = view.user_scripts[0];
  // The text searched for is 11 characters long, so at points to the first character of the key,
  // and the next 64 characters are the key itself.
  const std::size_t at = script.find("var key = '") + 11;
  const std::string key = script.substr(at, 64);
  const std::string call = "{\"key\":\"" + key + "\",\"cmd\":\"minimize_window\"}";
  // The options exist as soon as the app is built, so a message can arrive before ready. The key
  // is right here, but with no window to minimise the reply must be a failure.
  view.on_message(call, "pendyx://localhost/index.html", reply);  // before the window exists
  app->on_ready(p);
  p.view_options.on_message(call, "pendyx://localhost/index.html", reply);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_FALSE(replies[0].first);
  EXPECT_EQ(replies[1], std::make_pair(true, std::string("null")));
  EXPECT_EQ(p.windows[0]->log, std::vector<std::string>{"minimize"});
}

TEST(App, ExtensionsBuildInOrderAndSetUpAfterTheWindowExists) {
  std::vector<std::string> calls;
  AppBuilder builder;
  // Build callbacks run inside AppBuilder::build, before the view is made. That is why a script
  // added here still reaches the platform, as the last check shows.
  builder.add({"bridge", [&](App& a) { calls.push_back("build bridge"); a.web_view_options().user_scripts.push_back("x"); },
               nullptr, nullptr});
  builder.add({"tray", [&](App&) { calls.push_back("build tray"); },
               [&](App& a, Platform&) {
                 calls.push_back(a.main_window() ? "tray with window" : "tray without window");
                 return Answer<>::done();
               },
               nullptr});
  auto app = make_app(builder);
  EXPECT_EQ(calls, (std::vector<std::string>{"build bridge", "build tray"}));
  FakePlatform p;
  app->on_ready(p);
  // Activation after ready must not repeat the setup, so "tray with window" may be counted once
  // only.
  app->on_activate(p);
  EXPECT_EQ(calls.back(), "tray with window");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "tray with window"), 1);
  EXPECT_EQ(p.view_options.user_scripts, std::vector<std::string>{"x"});
}

TEST(App, AutomationOnlyWithTheExactSwitch) {
  const std::pair<std::vector<std::string>, bool> rows[] = {
      {{"pendyx"}, false},
      {{"pendyx", "--automation"}, true},
      {{"pendyx", "--portable", "--automation"}, true},
      {{"pendyx", "--Automation"}, false},
      {{"pendyx", "--automation=1"}, false},
      {{"--automation"}, false},  // the program's own path
  };
  // Each row is checked twice: as the parsed flag, and as the option that reaches the view. The
  // first argument is skipped, so a lone "--automation" does not count.
  for (const auto& [args, expected] : rows) {
    EXPECT_EQ(parse_command_line(args).automation, expected);
    FakePlatform p;
    make_app({}, parse_command_line(args))->on_ready(p);
    EXPECT_EQ(p.view_options.automation, expected);
  }
}

TEST(AppOrigin, OnlyTheAppsOwnOriginIsAllowed) {
  // Scheme and host match without regard to case. After "localhost" the text may end or go on with
  // "/" or "?". A ".", ":" or "@" there would make it another host or port, so a plain prefix
  // comparison would not do.
  const std::pair<const char*, bool> rows[] = {
      {"pendyx://localhost/index.html", true},
      {"pendyx://localhost/", true},
      {"pendyx://localhost", true},
      {"PENDYX://LOCALHOST/index.html", true},
      {"pendyx://localhost/shared/a.js?x=1#y", true},
      {"pendyx://localhost?x", true},
      {"pendyx://localhost.evil.com/", false},
      {"pendyx://localhost:8080/", false},
      {"pendyx://localhost@evil.com/", false},
      {"pendyx://other/index.html", false},
      {"https://localhost/index.html", false},
      {"http://example.com/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : rows) EXPECT_EQ(is_app_uri(uri, "pendyx://localhost"), allowed) << uri;
}

TEST(AppOrigin, NavigationAndServingFollowTheOrigin) {
  FakePlatform p;
  // The App is a temporary and is destroyed at the end of this statement. The callbacks called
  // below must therefore work without it.
  make_app()->on_ready(p);
  EXPECT_TRUE(p.view_options.allow_navigation("pendyx://localhost/index.html"));
  EXPECT_FALSE(p.view_options.allow_navigation("https://example.com/"));
  SchemeAnswer own = p.view_options.serve("pendyx://localhost/index.html", "/index.html");
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.content_type, "text/html; charset=utf-8");
  // The path is the same as in the call before, so the 404 comes from the foreign origin and not
  // from a missing file.
  SchemeAnswer foreign = p.view_options.serve("pendyx://elsewhere/index.html", "/index.html");
  EXPECT_EQ(foreign.status, 404);
}

}  // namespace
}  // namespace pendyx
