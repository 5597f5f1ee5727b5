// The GTK 3 + WebKitGTK 4.1 backend of the platform seam.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "../context.h"
#include "../platform.h"

namespace pendyx::gtk {

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class GtkMainWindow;

class GtkPlatform final : public Platform {
 public:
  // Initialises GTK and creates the application with the id `app_id` (one
  // instance per id and session). Throws BuildError, e.g. without a display.
  GtkPlatform(const std::string& app_id, const std::string& program_name, std::span<const IconImage> icons);
  ~GtkPlatform() override;

  // Runs the event loop until `quit`; answers the exit code.
  int run(LoopHooks hooks);

  Window& create_main_window(const WindowSpec& window, const WebViewSpec& view,
                             CloseRequestHandler on_close_request) override;
  WebView* main_web_view() override;
  void quit(int exit_code) override;

  // For GTK-side extensions (tray, bridge, dialogs); null before the window exists.
  GtkApplication* application() const { return app_; }
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const;
  WebKitWebContext* web_context() const;

 private:
  static void on_activate_signal(GApplication*, gpointer self);
  static gboolean on_unix_signal(gpointer self);

  GtkApplication* app_ = nullptr;
  LoopHooks hooks_;
  bool ready_ = false;
  int exit_code_ = 0;
  std::unique_ptr<GtkMainWindow> main_;
};

}  // namespace pendyx::gtk
