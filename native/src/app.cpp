#include "app.h"

#include "assets.h"
#include "font_stacks.h"
#include "startup.h"

#include <string>

namespace pendyx {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine c;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == kAutomationSwitch) c.automation = true;
  return c;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != lower(prefix[i])) return false;
  return true;
}

}  // namespace

bool is_app_uri(const std::string& uri, const std::string& origin) {
  if (!starts_with_nocase(uri, origin)) return false;
  // The origin must end where the authority ends: not "localhost.evil" or
  // "localhost:8080" or "localhost@elsewhere".
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

App::App(AppContext context, WebEnvironment environment, CommandLine command_line, std::vector<Extension> extensions)
    : context_(std::move(context)),
      environment_(std::move(environment)),
      command_line_(command_line),
      extensions_(std::move(extensions)) {
  view_options_.scheme = context_.scheme;
  view_options_.start_uri = context_.start_uri;
  view_options_.data_dir = environment_.data.folder.string();
  view_options_.autoplay_allowed = environment_.autoplay_allowed;
  view_options_.automation = command_line_.automation;
  const AssetTable* assets = context_.assets;
  std::string origin = context_.origin;
  view_options_.serve = [assets, origin](const std::string& uri, const std::string& path) {
    if (!is_app_uri(uri, origin)) return refused_answer();
    return serve_asset(*assets, path);
  };
  view_options_.allow_navigation = [origin](const std::string& uri) { return is_app_uri(uri, origin); };
}

LoopHooks App::loop_hooks() {
  LoopHooks hooks;
  hooks.on_ready = [this](Platform& p) { on_ready(p); };
  hooks.on_activate = [this](Platform& p) { on_activate(p); };
  hooks.on_terminate = [this](Platform& p) { on_terminate(p); };
  hooks.on_engine_stopped = [this] { on_engine_stopped(); };
  return hooks;
}

// Without its window or its tray the program cannot be used: stop with a
// report instead of running on unseen.
void App::on_ready(Platform& platform) {
  if (main_window_ != nullptr) return;
  for (const Extension& e : extensions_)
    if (e.before_window) e.before_window(*this);
  Answer<Window*> window = platform.create_main_window(context_.window, view_options_, [this] { on_close_request(); });
  if (!window.ok()) fatal(std::string(kSetupFailure) + "cannot create the main window: " + window.error());
  main_window_ = window.value();
  // The engine's processes start with the load: the font look-ups run
  // meanwhile, long before the page is parsed.
  add_font_stacks(platform);
  for (const Extension& e : extensions_) {
    if (!e.on_ready) continue;
    Answer<> ready = e.on_ready(*this, platform);
    if (!ready.ok()) fatal(std::string(kSetupFailure) + e.name + ": " + ready.error());
  }
}

// The page's font stacks from the first family this system may have, so
// that the engine's first layout does not look up, at each text size, the
// fonts of other systems.
void App::add_font_stacks(Platform& platform) {
  const AssetRecord* sheet = context_.assets ? context_.assets->find(kFontStacksSheet) : nullptr;
  WebView* view = platform.main_web_view();
  if (sheet == nullptr || view == nullptr) return;
  std::optional<std::string> css = decompress(*sheet);
  if (!css) return;
  std::string cut =
      trimmed_font_stacks(*css, [&platform](const std::string& family) { return platform.font_family_missing(family); });
  if (!cut.empty()) view->add_user_style_sheet(cut);
}

// The first activation shows the window once its page has drawn; a later
// one (the program launched again) brings it back at once.
void App::on_activate(Platform& platform) {
  if (main_window_ == nullptr) on_ready(platform);
  if (activated_) {
    (void)main_window_->show();
  } else {
    activated_ = true;
    (void)main_window_->show_when_ready();
  }
}

// A close only hides the window: the page keeps its state and the program
// keeps running in the background.
void App::on_close_request() {
  if (main_window_ == nullptr) return;
  for (const Extension& e : extensions_)
    if (e.on_close_request && e.on_close_request(*this)) return;
  (void)main_window_->hide();
}

void App::on_terminate(Platform& platform) { quit(platform); }

void App::on_engine_stopped() {
  if (main_window_ == nullptr) return;
  for (const Extension& e : extensions_)
    if (e.on_engine_stopped) e.on_engine_stopped(*this);
}

std::string flush_pending_script(bool may_ask) {
  return std::string(
             "if (typeof window.pendyxPrepareQuit !== 'function') return null;\n"
             "const answer = await window.pendyxPrepareQuit(") +
         (may_ask ? "true" : "false") +
         ");\n"
         "return typeof answer === 'string' ? answer : null;";
}

void App::quit(Platform& platform) { quit_sequence(platform).start(false); }

QuitSequence& App::quit_sequence(Platform& platform) {
  if (!quit_) {
    quit_ = std::make_unique<QuitSequence>(
        [&platform](bool may_ask, std::function<void(Answer<std::string>)> done) {
          WebView* view = platform.main_web_view();
          if (view == nullptr) return done(Answer<std::string>::of(""));
          view->run_async_script(flush_pending_script(may_ask), std::move(done));
        },
        [&platform](int ms, std::function<void()> fire) { platform.after(ms, std::move(fire)); },
        [&platform](int code) { platform.quit(code); },
        [this] {
          if (main_window_) (void)main_window_->show();
        });
  }
  return *quit_;
}

QuitSequence::QuitSequence(Flush flush, Timer timer, Exit exit, Stay stay)
    : flush_(std::move(flush)), timer_(std::move(timer)), exit_(std::move(exit)), stay_(std::move(stay)) {}

void QuitSequence::start(bool may_ask) {
  if (started_ || finished_) return;
  started_ = true;
  const int round = ++round_;
  const int limit = may_ask ? kAskedQuitFlushTimeoutMs : kQuitFlushTimeoutMs;
  timer_(limit, [this, round, limit] {
    if (round != round_) return;
    if (!finished_) report_error("Saving before quitting did not finish within " + std::to_string(limit) + " ms");
    finish();
  });
  // A flush that failed still lets the program quit. An answer after the
  // time-out comes from the page being torn down: nothing to add.
  flush_(may_ask, [this, round](Answer<std::string> flushed) {
    if (round != round_ || finished_) return;
    if (!flushed.ok()) report_error(std::string(kFlushFailure) + flushed.error());
    if (flushed.ok() && flushed.value() == kStayAnswer) {
      started_ = false;
      ++round_;
      if (stay_) stay_();
      return;
    }
    finish();
  });
}

void QuitSequence::finish() {
  if (finished_) return;
  finished_ = true;
  exit_(kExitOk);
}

AppBuilder& AppBuilder::add(Extension extension) {
  extensions_.push_back(std::move(extension));
  return *this;
}

std::unique_ptr<App> AppBuilder::build(AppContext context, WebEnvironment environment,
                                       CommandLine command_line) const {
  auto app = std::make_unique<App>(std::move(context), std::move(environment), command_line, extensions_);
  for (const Extension& e : extensions_)
    if (e.on_build) e.on_build(*app);
  return app;
}

}  // namespace pendyx
