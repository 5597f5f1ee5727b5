#include "app.h"

#include <gtest/gtest.h>

namespace pendyx {
namespace {

class FakeWindow final : public Window {
 public:
  void show() override { log.push_back("show"), visible = true; }
  void hide() override { log.push_back("hide"), visible = false; }
  bool is_visible() const override { return visible; }
  void minimize() override { log.push_back("minimize"); }
  void maximize() override { log.push_back("maximize"); }
  void unmaximize() override { log.push_back("unmaximize"); }
  bool is_maximized() const override { return false; }
  void set_keep_above(bool) override {}
  bool is_keep_above() const override { return false; }
  void set_urgent(bool) override {}
  std::vector<std::string> log;
  bool visible = true;
};

class FakePlatform final : public Platform {
 public:
  Window& create_main_window(const WindowSpec& w, const WebViewSpec& v, CloseRequestHandler close) override {
    windows.push_back(std::make_unique<FakeWindow>());
    window_spec = w;
    view_spec = v;
    on_close = std::move(close);
    return *windows.back();
  }
  WebView* main_web_view() override { return nullptr; }
  void quit(int code) override { quit_codes.push_back(code); }

  std::vector<std::unique_ptr<FakeWindow>> windows;
  WindowSpec window_spec;
  WebViewSpec view_spec;
  CloseRequestHandler on_close;
  std::vector<int> quit_codes;
};

WebEnvironment per_user_env() {
  WebEnvironment env;
  env.data = {DataMode::per_user, "/home/u/.local/share/Halvorn.Inc/Pendyx/data", "/home/u/.local/share"};
  env.autoplay_allowed = true;
  return env;
}

std::unique_ptr<App> make_app(AppBuilder builder = {}, CommandLine cl = {}) {
  return builder.build(build_context(), per_user_env(), cl);
}

TEST(App, FirstActivationCreatesOneVisibleWindowFromTheContext) {
  FakePlatform p;
  auto app = make_app();
  LoopHooks hooks = app->loop_hooks();
  hooks.on_ready(p);
  hooks.on_activate(p);
  ASSERT_EQ(p.windows.size(), 1u);
  EXPECT_EQ(app->main_window(), p.windows[0].get());
  EXPECT_EQ(p.window_spec.title, "Pendyx");
  EXPECT_EQ(p.window_spec.width, 1080);
  EXPECT_EQ(p.view_spec.start_uri, "pendyx://localhost/index.html");
  EXPECT_EQ(p.view_spec.data_dir, "/home/u/.local/share/Halvorn.Inc/Pendyx/data");
  EXPECT_TRUE(p.view_spec.autoplay_allowed);
  EXPECT_FALSE(p.view_spec.automation);
}

TEST(App, CloseHidesAndALaterLaunchShowsTheSameWindow) {
  FakePlatform p;
  auto app = make_app();
  app->on_activate(p);  // activation before "ready" still makes the window once
  for (int i = 0; i < 5; ++i) p.on_close();
  EXPECT_FALSE(p.windows[0]->visible);
  EXPECT_TRUE(p.quit_codes.empty());
  app->on_activate(p);  // the program started again
  ASSERT_EQ(p.windows.size(), 1u);
  EXPECT_TRUE(p.windows[0]->visible);
  EXPECT_EQ(p.windows[0]->log.back(), "show");
}

TEST(App, AnExtensionThatTakesTheCloseKeepsTheWindowFromHiding) {
  for (bool taken : {true, false}) {
    AppBuilder builder;
    int asked = 0;
    builder.add({"tray", nullptr, nullptr, [&](App&) { return ++asked, taken; }});
    FakePlatform p;
    auto app = make_app(builder);
    app->on_ready(p);
    p.on_close();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.windows[0]->visible, taken) << "taken " << taken;
  }
}

TEST(App, TerminationQuitsWithZero) {
  FakePlatform p;
  auto app = make_app();
  app->loop_hooks().on_terminate(p);
  EXPECT_EQ(p.quit_codes, std::vector<int>{0});
}

TEST(App, ExtensionsBuildInOrderAndSetUpAfterTheWindowExists) {
  std::vector<std::string> calls;
  AppBuilder builder;
  builder.add({"bridge", [&](App& a) { calls.push_back("build bridge"); a.web_view_spec().user_scripts.push_back("x"); },
               nullptr, nullptr});
  builder.add({"tray", [&](App&) { calls.push_back("build tray"); },
               [&](App& a, Platform&) { calls.push_back(a.main_window() ? "tray with window" : "tray without window"); },
               nullptr});
  auto app = make_app(builder);
  EXPECT_EQ(calls, (std::vector<std::string>{"build bridge", "build tray"}));
  FakePlatform p;
  app->on_ready(p);
  app->on_activate(p);
  EXPECT_EQ(calls.back(), "tray with window");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "tray with window"), 1);
  EXPECT_EQ(p.view_spec.user_scripts, std::vector<std::string>{"x"});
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
  for (const auto& [args, expected] : rows) {
    EXPECT_EQ(parse_command_line(args).automation, expected);
    FakePlatform p;
    make_app({}, parse_command_line(args))->on_ready(p);
    EXPECT_EQ(p.view_spec.automation, expected);
  }
}

TEST(AppOrigin, OnlyTheAppsOwnOriginIsAllowed) {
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
  make_app()->on_ready(p);
  EXPECT_TRUE(p.view_spec.allow_navigation("pendyx://localhost/index.html"));
  EXPECT_FALSE(p.view_spec.allow_navigation("https://example.com/"));
  SchemeAnswer own = p.view_spec.serve("pendyx://localhost/index.html", "/index.html");
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.content_type, "text/html; charset=utf-8");
  SchemeAnswer foreign = p.view_spec.serve("pendyx://elsewhere/index.html", "/index.html");
  EXPECT_EQ(foreign.status, 404);
}

}  // namespace
}  // namespace pendyx
