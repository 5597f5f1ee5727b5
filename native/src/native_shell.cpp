/*
 * Connects the page, the command bridge and the tray to the application through one Extension,
 * whose callbacks share a single NativeShell. on_build sets up the web view's options; on_ready
 * then creates the tray and, after it, the bridge that uses it. Page messages that come before the
 * bridge exists are answered with an error.
 */
#include "native_shell.h"

#include <memory>

#include "command_bridge.h"
#include "tray_logic.h"
#include "url_policy.h"

namespace pendyx {

namespace {

constexpr const char* kNotReady = "the host is not ready for calls yet";

// Everything that lives as long as the application.
struct NativeShell {
  // Made once with the shell, because the page's script and the bridge must be given the same key.
  std::string key = make_bridge_key();
  Platform* platform = nullptr;
  Tray* tray = nullptr;
  std::unique_ptr<CommandBridge> bridge;

  // Links to web and mail addresses open in the system's handler instead.
  void open_elsewhere(const std::string& uri) {
    auto target = external_target_for_navigation(uri);
    if (target && platform) (void)platform->open_external(*target);
  }

  // Keeps references to the app and the platform, so both must outlive the callbacks set here. If
  // the tray cannot be made, the bridge stays empty and messages go on getting kNotReady.
  Answer<> ready(App& app, Platform& p) {
    platform = &p;
    TrayOptions options;
    options.id = app.context().identifier;
    options.title = kTrayTitle;
    options.icons = app.context().icons;
    options.items = {{kTrayOpenId, kTrayOpenText}, {kTrayQuitId, kTrayQuitText}};
    // The tray protocol reports no left click; a middle click opens the window.
    options.secondary_item = kTrayOpenId;
    // The window is looked up at each choice, not captured once.
    options.on_menu = [this, &app, &p](const std::string& id) {
      on_tray_menu_event(id, app.main_window(), app.quit_sequence(p));
    };
    Answer<Tray*> made = p.create_tray(options);
    if (!made.ok()) return Answer<>::failed("cannot create the tray icon: " + made.error());
    tray = made.value();
    // The main window is dereferenced here, so it must exist before this runs.
    bridge = std::make_unique<CommandBridge>(*app.main_window(), p, tray, app.context().origin, key,
                                             app.environment().data.folder);
    bridge->context().storage_left_uncleaned = [&app] { return app.storage_left_uncleaned(); };
    return Answer<>::done();
  }
};

}  // namespace

Extension native_shell_extension() {
  // Each callback holds its own share, which keeps the shell alive as long as any of them.
  auto shell = std::make_shared<NativeShell>();
  Extension extension;
  extension.name = "native commands and tray";
  extension.on_build = [shell](App& app) {
    WebViewOptions& view = app.web_view_options();
    view.user_scripts.push_back(bridge_script(shell->key));
    view.message_handler = kBridgeHandlerName;
    view.on_message = [shell](const std::string& message, const std::string& page_uri, MessageReply reply) {
      if (!shell->bridge) return reply(false, kNotReady);
      shell->bridge->handle(message, page_uri, reply);
    };
    view.on_refused_navigation = [shell](const std::string& uri) { shell->open_elsewhere(uri); };
    // The closing slash ends the origin, so a longer origin that begins with the same text does
    // not match.
    const std::string blob_prefix = "blob:" + app.context().origin + "/";
    view.is_download = [blob_prefix](const std::string& uri) {
      return uri.rfind(blob_prefix, 0) == 0 || uri.rfind("data:", 0) == 0;
    };
  };
  extension.on_ready = [shell](App& app, Platform& platform) { return shell->ready(app, platform); };
  extension.on_close_request = [shell](App& app) {
    if (!app.main_window()) return false;
    (void)close_to_tray(*app.main_window(), tray_available(shell->tray));
    return true;
  };
  return extension;
}

}  // namespace pendyx
