#include "gtk_platform.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace pendyx::gtk {

namespace {

GdkPixbuf* pixbuf_from_png(const IconImage& icon) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, icon.png, icon.png_size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

void set_default_icons(std::span<const IconImage> icons) {
  GList* list = nullptr;
  for (const IconImage& icon : icons)
    if (GdkPixbuf* p = pixbuf_from_png(icon)) list = g_list_append(list, p);
  if (list) gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

// WebKit's DMA-BUF renderer needs a DRM render node; without one (virtual
// machines, Xvfb) the page stays blank, so fall back to shared memory.
void choose_renderer() {
  if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
  bool render_node = false;
  if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir))
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    g_dir_close(dir);
  }
  if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
}

// Child processes of the web engine still running (WebKitWebProcess,
// WebKitNetworkProcess, ...).
int engine_processes() {
  int count = 0;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  if (dir == nullptr) return 0;
  std::string self = std::to_string(getpid());
  while (const char* name = g_dir_read_name(dir)) {
    if (name[0] < '0' || name[0] > '9') continue;
    gchar* contents = nullptr;
    std::string stat_path = std::string("/proc/") + name + "/stat";
    if (!g_file_get_contents(stat_path.c_str(), &contents, nullptr, nullptr)) continue;
    std::string stat(contents);
    g_free(contents);
    // pid (comm) state ppid ...
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    std::string comm = stat.substr(open + 1, close - open - 1);
    char state = stat[close + 2];
    std::string ppid = stat.substr(close + 4, stat.find(' ', close + 4) - (close + 4));
    if (ppid == self && state != 'Z' && comm.rfind("WebKit", 0) == 0) ++count;
  }
  g_dir_close(dir);
  return count;
}

// The engine's processes die with this one; the storage process must first
// finish writing what the page stored last, which it does once the view and
// its context are gone. Give it a moment.
void wait_for_engine_processes() {
  gint64 deadline = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (engine_processes() == 0) return;
    g_usleep(10 * 1000);
  }
}

bool session_bus_available() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_object_unref(bus);
  return true;
}

}  // namespace

// The main window and its web view.
class GtkMainWindow final : public Window, public WebView {
 public:
  GtkMainWindow(GtkApplication* app, const WindowSpec& window, const WebViewSpec& view, CloseRequestHandler on_close)
      : spec_(view), on_close_(std::move(on_close)) {
    context_ = make_context();
    view_ = make_view();
    window_ = GTK_WINDOW(gtk_application_window_new(app));
    configure_window(window);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    webkit_web_view_load_uri(view_, spec_.start_uri.c_str());
    if (window.visible) {
      gtk_widget_show_all(GTK_WIDGET(window_));
      if (window.focused) gtk_window_present(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(view_));
    }
  }

  ~GtkMainWindow() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    if (context_) g_object_unref(context_);
  }

  // Window
  void show() override {
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
  }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  void minimize() override { gtk_window_iconify(window_); }
  void maximize() override { gtk_window_maximize(window_); }
  void unmaximize() override { gtk_window_unmaximize(window_); }
  bool is_maximized() const override { return gtk_window_is_maximized(window_); }
  void set_keep_above(bool on) override {
    keep_above_ = on;
    gtk_window_set_keep_above(window_, on);
  }
  bool is_keep_above() const override { return keep_above_; }
  void set_urgent(bool on) override { gtk_window_set_urgency_hint(window_, on); }

  // WebView
  void load(const std::string& uri) override { webkit_web_view_load_uri(view_, uri.c_str()); }
  std::string uri() const override {
    const char* u = webkit_web_view_get_uri(view_);
    return u ? u : "";
  }

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  WebKitWebContext* web_context() const { return context_; }

 private:
  WebKitWebContext* make_context() {
    WebKitWebsiteDataManager* manager;
    if (!spec_.data_dir.empty()) {
      std::string cache = spec_.data_dir + "/cache";
      manager = webkit_website_data_manager_new("base-data-directory", spec_.data_dir.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
    } else {
      manager = webkit_website_data_manager_new(nullptr);
    }
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(ctx, spec_.scheme.c_str(), on_scheme_request, this, nullptr);
    // Secure: Web Crypto and the clipboard need a secure context.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, spec_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, spec_.scheme.c_str());
    if (spec_.automation) {
      webkit_web_context_set_automation_allowed(ctx, TRUE);
      g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return ctx;
  }

  WebKitWebView* make_view() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, spec_.autoplay_allowed ? FALSE : TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", spec_.autoplay_allowed ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* allow[] = {nullptr, nullptr};
    std::string pattern = spec_.scheme + "://localhost/*";
    allow[0] = pattern.c_str();
    for (const std::string& source : spec_.user_scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                              "user-content-manager", content, "website-policies", policies,
                                              "is-controlled-by-automation", spec_.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), this);
    return view;
  }

  void configure_window(const WindowSpec& w) {
    gtk_window_set_title(window_, w.title.c_str());
    gtk_window_set_default_size(window_, w.width, w.height);
    gtk_window_set_resizable(window_, w.resizable);
    // The minimum is the page's own area; resize edges come on top of it.
    gtk_widget_set_size_request(GTK_WIDGET(view_), w.min_width, w.min_height);
    if (!w.decorations) {
      // An empty title bar keeps client-side decorations (shadow, resize
      // edges) while the system title bar disappears.
      GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_widget_set_no_show_all(bar, TRUE);
      gtk_window_set_titlebar(window_, bar);
    }
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (w.transparent && gdk_screen_is_composited(screen)) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
      GdkRGBA clear = {0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    SchemeAnswer answer = self->spec_.serve(uri ? uri : "", path ? path : "");
    auto* keep = new std::shared_ptr<const std::string>(answer.body ? answer.body
                                                                    : std::make_shared<const std::string>());
    GBytes* bytes = g_bytes_new_with_free_func((*keep)->data(), (*keep)->size(),
                                               [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                               keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With headers of its own the answer carries no type unless it is one of them.
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    for (const HttpHeader& h : answer.headers) soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->spec_.allow_navigation &&
        self->spec_.allow_navigation(target))
      return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->spec_.is_download &&
        self->spec_.is_download(target)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (self->spec_.on_refused_navigation) self->spec_.on_refused_navigation(target);
    return TRUE;
  }

  // Going back, forward or reloading would throw the page's state away.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> drop;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
          drop.push_back(item);
          break;
        default:
          break;
      }
    }
    for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
    return FALSE;
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (self->on_close_) self->on_close_();
  }

  // No zoom: whatever asks for it, the page stays at 100 %.
  static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (self->on_close_) self->on_close_();
    return TRUE;  // the window is never destroyed by a close request
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_ABOVE)
      self->keep_above_ = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
    return FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, g_get_application_name());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  // The driver controls the one main view; the program makes no other.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkMainWindow*>(data)->view_;
  }

  WebViewSpec spec_;
  CloseRequestHandler on_close_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  bool keep_above_ = false;
};

GtkPlatform::GtkPlatform(const std::string& app_id, const std::string& program_name,
                         std::span<const IconImage> icons) {
  g_set_prgname(program_name.c_str());
  choose_renderer();
  if (!gtk_init_check(nullptr, nullptr)) throw BuildError("cannot open the display");
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  // Without a session bus there is no way to find a running instance.
  if (!session_bus_available()) flags = G_APPLICATION_NON_UNIQUE;
  if (!g_application_id_is_valid(app_id.c_str())) throw BuildError("invalid application id " + app_id);
  app_ = gtk_application_new(app_id.c_str(), flags);
  if (app_ == nullptr) throw BuildError("cannot create the application");
  set_default_icons(icons);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate_signal), this);
}

GtkPlatform::~GtkPlatform() {
  main_.reset();
  if (app_) g_object_unref(app_);
}

int GtkPlatform::run(LoopHooks hooks) {
  hooks_ = std::move(hooks);
  g_unix_signal_add(SIGTERM, on_unix_signal, this);
  g_unix_signal_add(SIGINT, on_unix_signal, this);
  char* argv[] = {const_cast<char*>(g_get_prgname()), nullptr};
  // The program's own arguments are read before; GTK sees none of them.
  int status = g_application_run(G_APPLICATION(app_), 1, argv);
  main_.reset();
  wait_for_engine_processes();
  return ready_ ? exit_code_ : status;
}

void GtkPlatform::on_activate_signal(GApplication*, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  if (!self->ready_) {
    self->ready_ = true;
    if (self->hooks_.on_ready) self->hooks_.on_ready(*self);
  }
  if (self->hooks_.on_activate) self->hooks_.on_activate(*self);
}

gboolean GtkPlatform::on_unix_signal(gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  if (self->hooks_.on_terminate) self->hooks_.on_terminate(*self);
  else self->quit(0);
  return G_SOURCE_CONTINUE;
}

Window& GtkPlatform::create_main_window(const WindowSpec& window, const WebViewSpec& view,
                                        CloseRequestHandler on_close_request) {
  if (!main_) main_ = std::make_unique<GtkMainWindow>(app_, window, view, std::move(on_close_request));
  return *main_;
}

WebView* GtkPlatform::main_web_view() { return main_.get(); }

void GtkPlatform::quit(int exit_code) {
  exit_code_ = exit_code;
  g_application_quit(G_APPLICATION(app_));
}

GtkWindow* GtkPlatform::gtk_window() const { return main_ ? main_->gtk_window() : nullptr; }
WebKitWebView* GtkPlatform::web_view() const { return main_ ? main_->web_view() : nullptr; }
WebKitWebContext* GtkPlatform::web_context() const { return main_ ? main_->web_context() : nullptr; }

}  // namespace pendyx::gtk
