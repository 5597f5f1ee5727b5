#include "app.h"

#include "assets.h"
#include "startup.h"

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
  view_spec_.scheme = context_.scheme;
  view_spec_.start_uri = context_.start_uri;
  view_spec_.data_dir = environment_.data.folder.string();
  view_spec_.autoplay_allowed = environment_.autoplay_allowed;
  view_spec_.automation = command_line_.automation;
  const AssetTable* assets = context_.assets;
  std::string origin = context_.origin;
  view_spec_.serve = [assets, origin](const std::string& uri, const std::string& path) {
    if (!is_app_uri(uri, origin)) return refused_answer();
    return serve_asset(*assets, path);
  };
  view_spec_.allow_navigation = [origin](const std::string& uri) { return is_app_uri(uri, origin); };
}

LoopHooks App::loop_hooks() {
  LoopHooks hooks;
  hooks.on_ready = [this](Platform& p) { on_ready(p); };
  hooks.on_activate = [this](Platform& p) { on_activate(p); };
  hooks.on_terminate = [this](Platform& p) { on_terminate(p); };
  return hooks;
}

void App::on_ready(Platform& platform) {
  if (main_window_ == nullptr)
    main_window_ = &platform.create_main_window(context_.window, view_spec_, [this] { on_close_request(); });
  for (const Extension& e : extensions_)
    if (e.on_ready) e.on_ready(*this, platform);
}

void App::on_activate(Platform& platform) {
  if (main_window_ == nullptr) on_ready(platform);
  main_window_->show();
}

// A close only hides the window: the page keeps its state and the program
// keeps running in the background.
void App::on_close_request() {
  if (main_window_ == nullptr) return;
  for (const Extension& e : extensions_)
    if (e.on_close_request && e.on_close_request(*this)) return;
  main_window_->hide();
}

void App::on_terminate(Platform& platform) { platform.quit(kExitOk); }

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
