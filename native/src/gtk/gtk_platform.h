// The GTK 3 + WebKitGTK 4.1 backend of the platform seam: the application,
// its loop and signals, and the services behind the seam.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "../platform.h"
#include "gtk_backend.h"
#include "gtk_notifications.h"
#include "gtk_tray.h"
#include "gtk_window.h"

namespace pendyx::gtk {

class GtkPlatform final : public Platform {
 public:
  // Call after GTK is initialised; `app` is owned from then on.
  GtkPlatform(GtkApplication* app, const std::string& app_id);
  ~GtkPlatform() override;

  int run(LoopHooks hooks) override;
  Answer<Window*> create_main_window(const WindowOptions& window, const WebViewOptions& view,
                                     CloseRequestHandler on_close_request) override;
  WebView* main_web_view() override;
  Answer<Tray*> create_tray(const TrayOptions& options) override;
  void quit(int exit_code) override;
  void after(int ms, std::function<void()> fire) override;
  Answer<> open_external(const OpenTarget& target) override;
  void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) override;
  void notify(const std::string& title, const std::string& body) override;
  void read_clipboard_markup(std::function<void(Answer<ClipboardMarkup>)> done) override;
  bool font_family_missing(const std::string& family) override;

 private:
  static void on_activate_signal(GApplication*, gpointer self);
  static gboolean on_unix_signal(gpointer self);

  GtkApplication* app_ = nullptr;
  LoopHooks hooks_;
  bool ready_ = false;
  int exit_code_ = 0;
  GtkNotifier notifier_;
  std::unique_ptr<GtkTray> tray_;
  std::unique_ptr<GtkMainWindow> main_;
};

}  // namespace pendyx::gtk
