// The main window and the web view filling it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../platform.h"
#include "../window_state.h"

namespace pendyx::gtk {

class GtkMainWindow final : public Window, public WebView {
 public:
  GtkMainWindow(GtkApplication* app, const WindowOptions& window, const WebViewOptions& view,
                CloseRequestHandler on_close);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  // Whether GTK and WebKit gave the window, its view and their context.
  bool made() const { return context_ != nullptr && view_ != nullptr && window_ != nullptr; }

  // Window
  Answer<> show() override;
  Answer<> show_when_ready() override;
  Answer<> hide() override;
  Answer<bool> is_visible() override;
  Answer<> minimize() override;
  Answer<> maximize() override;
  Answer<> unmaximize() override;
  Answer<bool> is_maximized() override;
  Answer<> set_always_on_top(bool on) override;
  Answer<bool> is_always_on_top() override;
  Answer<> set_dark_look(bool dark) override;
  Answer<> set_edge_colours(const EdgeColours& colours) override;
  Answer<> request_attention(bool on) override;
  Answer<> start_dragging() override;

  // WebView
  void load(const std::string& uri) override;
  std::string uri() const override;
  void run_async_script(const std::string& body, std::function<void(Answer<std::string>)> done) override;
  void add_user_style_sheet(const std::string& css) override;

 private:
  WebKitWebContext* make_context();
  void clear_disk_cache();
  WebKitWebView* make_view();
  void configure_window(const WindowOptions& w);
  void listen_for_messages();
  void act_on(FirstShow::Action action);
  void adopt_view();
  void show_failure();
  void fail_start(const std::string& why);
  void paint_background(const GdkRGBA& color);
  void end_first_show_wait();

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean on_first_show_fallback(gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  WebViewOptions options_;
  CloseRequestHandler on_close_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  // GTK3 has no getter for keep-above: the window manager's reports, else
  // the last request.
  bool keep_above_ = false;
  // A move drag needs the press that is still held, so presses on the web
  // view are recorded as they pass.
  PressRecorder presses_;
  RequestedState maximized_;
  // Shown first on the page's first painted frame, never as an empty view.
  FirstShow first_show_;
  // Where the view draws until the first show.
  GtkWidget* stage_ = nullptr;
  bool showing_failure_ = false;
  std::string failure_;
  bool focus_on_show_ = true;
  bool committed_ = false;
  std::string when_ready_script_;
  bool loaded_ = false;
  guint fallback_ = 0;
  // A composited window keeps its clear background.
  bool transparent_ = false;
  GtkCssProvider* edge_css_ = nullptr;
  // Where a hidden window stood: mapped again, it would be placed anew by
  // the window manager.
  bool hidden_at_known_ = false;
  int hidden_x_ = 0;
  int hidden_y_ = 0;
};

}  // namespace pendyx::gtk
