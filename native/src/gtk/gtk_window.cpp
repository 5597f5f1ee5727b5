#include "gtk_window.h"

#include <libsoup/soup.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <vector>

#include "gtk_downloads.h"
#include "gtk_error.h"

namespace pendyx::gtk {

namespace {

// Going back, forward or reloading would throw the page's state away.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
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

bool offscreen_start_possible() {
  bool x11 = false;
#ifdef GDK_WINDOWING_X11
  x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
#endif
  return can_start_offscreen(x11, g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"),
                             g_getenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM"));
}

// No zoom: whatever asks for it, the page stays at 100 %.
void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void reply_to_page(WebKitScriptMessageReply* reply, JSCContext* js, bool ok, const std::string& payload) {
  if (ok) {
    JSCValue* result = jsc_value_new_from_json(js, payload.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  } else {
    webkit_script_message_reply_return_error_message(reply, payload.c_str());
  }
}

// Alarms are timers in the page. Hidden in the tray, the engine would align
// them to whole seconds and let them slip further, so that throttling is off.
void keep_hidden_page_timers(WebKitSettings* settings) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
#else
  (void)settings;
#endif
}

}  // namespace

GtkMainWindow::GtkMainWindow(GtkApplication* app, const WindowOptions& window, const WebViewOptions& view,
                             CloseRequestHandler on_close)
    : options_(view), on_close_(std::move(on_close)), focus_on_show_(window.focused) {
  context_ = make_context();
  view_ = make_view();
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  configure_window(window);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_release), this);
  listen_for_messages();
  // An unmapped view draws nothing, so the page starts in an offscreen
  // window of the same size where it can; the first show moves the drawn
  // view into the window (adopt_view).
  if (offscreen_start_possible()) {
    stage_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(stage_), window.width, window.height);
    gtk_container_add(GTK_CONTAINER(stage_), GTK_WIDGET(view_));
    gtk_widget_show_all(stage_);
  } else {
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  webkit_web_view_load_uri(view_, options_.start_uri.c_str());
}

GtkMainWindow::~GtkMainWindow() {
  if (fallback_) g_source_remove(fallback_);
  if (stage_) gtk_widget_destroy(stage_);
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (edge_css_) g_object_unref(edge_css_);
  if (context_) g_object_unref(context_);
}

Answer<> GtkMainWindow::show() {
  end_first_show_wait();
  const bool returning = hidden_at_known_ && !gtk_widget_get_visible(GTK_WIDGET(window_));
  // Moved before it is mapped, the window carries its place as a position
  // hint the window manager keeps; moved again after, for one that did not.
  if (returning) gtk_window_move(window_, hidden_x_, hidden_y_);
  adopt_view();
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
  if (returning) gtk_window_move(window_, hidden_x_, hidden_y_);
  hidden_at_known_ = false;
  return Answer<>::done();
}

Answer<> GtkMainWindow::hide() {
  end_first_show_wait();
  if (gtk_widget_get_visible(GTK_WIDGET(window_))) {
    gtk_window_get_position(window_, &hidden_x_, &hidden_y_);
    hidden_at_known_ = true;
  }
  // Hidden, the page is told so (the offscreen window would keep it shown).
  adopt_view();
  gtk_widget_hide(GTK_WIDGET(window_));
  return Answer<>::done();
}

Answer<> GtkMainWindow::show_when_ready() {
  const FirstShow::Action action = first_show_.show_when_ready();
  if (action == FirstShow::Action::kWait && !fallback_) {
    fallback_ = g_timeout_add(FirstShow::kFallbackMs, on_first_show_fallback, this);
  }
  act_on(action);
  return Answer<>::done();
}

void GtkMainWindow::end_first_show_wait() {
  first_show_.requested();
  if (fallback_) g_source_remove(fallback_);
  fallback_ = 0;
}

void GtkMainWindow::act_on(FirstShow::Action action) {
  if (action == FirstShow::Action::kWait) return;
  if (fallback_) g_source_remove(fallback_);
  fallback_ = 0;
  if (action == FirstShow::Action::kShowFailure) show_failure();
  adopt_view();
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (focus_on_show_) gtk_window_present(window_);
}

// Moved with its realisation kept, the view keeps the frame it drew
// offscreen, and the window's first frame is that page.
void GtkMainWindow::adopt_view() {
  if (!stage_ || showing_failure_) return;
  GtkWidget* view = GTK_WIDGET(view_);
  gtk_widget_realize(GTK_WIDGET(window_));
  if (gtk_widget_get_realized(view)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_reparent(view, GTK_WIDGET(window_));
    G_GNUC_END_IGNORE_DEPRECATIONS
  } else {
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(stage_), view);
    gtk_container_add(GTK_CONTAINER(window_), view);
    g_object_unref(view);
  }
  gtk_widget_destroy(stage_);
  stage_ = nullptr;
}

// The page could not start: the window says so rather than showing an
// empty view. The view is put offscreen, out of the way.
void GtkMainWindow::show_failure() {
  if (showing_failure_) return;
  if (!stage_) {
    GtkWidget* view = GTK_WIDGET(view_);
    stage_ = gtk_offscreen_window_new();
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(window_), view);
    gtk_container_add(GTK_CONTAINER(stage_), view);
    g_object_unref(view);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(box), 32);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(title), "<big><b>Pendyx could not start</b></big>");
  std::string detail = failure_ + "\n\nQuit Pendyx from its tray icon and start it again.";
  GtkWidget* text = gtk_label_new(detail.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_container_add(GTK_CONTAINER(box), title);
  gtk_container_add(GTK_CONTAINER(box), text);
  // A clear window would show the words on the desktop behind it.
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), FALSE);
  gtk_container_add(GTK_CONTAINER(window_), box);
  showing_failure_ = true;
}

// The window and the view are painted in the page's background: until the
// engine has drawn its first frame into a newly mapped window, that is
// what shows, instead of the system's light window colour.
void GtkMainWindow::paint_background(const GdkRGBA& color) {
  webkit_web_view_set_background_color(view_, &color);
  gchar* text = gdk_rgba_to_string(&color);
  gchar* css = g_strdup_printf("* { background-color: %s; }", text);
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, css, -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);
  g_free(css);
  g_free(text);
}

// Waits, in the page, until its start has put in the stored theme and the
// open note; drawn offscreen, then until the engine's next frame, the one
// that draws them, is done (the task after its frame callbacks runs once the
// frame is made). Answers the page's background. A page that is slow to
// start is waited for as long as it takes.
static const char kWhenStarted[] =
    "if (!document.documentElement?.hasAttribute('data-started')) {"
    "  await new Promise((r) => document.addEventListener('workspace-started', r, { once: true }));"
    "}";
static const char kThenDrawn[] = "await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));";
static const char kAnswerBackground[] = "return getComputedStyle(document.body).backgroundColor;";

// The page's document is there: the wait for its first painted frame
// starts at once, not at the load's end (which waits for every image).
void GtkMainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (event == WEBKIT_LOAD_FINISHED && !self->loaded_) {
    self->loaded_ = true;
    self->clear_disk_cache();
  }
  if (event != WEBKIT_LOAD_COMMITTED || self->committed_) return;
  self->committed_ = true;
  // An unmapped view draws no frame to wait for.
  self->when_ready_script_ = std::string(kWhenStarted) + (self->stage_ ? kThenDrawn : "") + kAnswerBackground;
  webkit_web_view_call_async_javascript_function(
      view, self->when_ready_script_.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer p) {
        auto* me = static_cast<GtkMainWindow*>(p);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value && !me->transparent_) {
          gchar* text = jsc_value_to_string(value);
          GdkRGBA color;
          if (text && gdk_rgba_parse(&color, text) && color.alpha == 1.0) me->paint_background(color);
          g_free(text);
        }
        if (value) {
          g_object_unref(value);
          me->act_on(me->first_show_.page_painted());
        } else {
          // The engine's words for it are for the log (the process's end, if
          // that is why, follows with its own).
          g_warning("The page's start could not be awaited: %s", take_error_text(error).c_str());
          me->fail_start("Its page stopped before it was drawn.");
        }
      },
      self);
}

void GtkMainWindow::fail_start(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  g_warning("%s", why.c_str());
  act_on(first_show_.page_failed());
}

// Only the start page's own load: once its document is there (a later
// download turns a navigation into a failed load too), its start decides.
gboolean GtkMainWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (self->committed_ || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  self->fail_start(std::string("Its page did not load (") + (uri ? uri : "") +
                   "): " + (error ? error->message : "unknown error"));
  return FALSE;
}

void GtkMainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
  static_cast<GtkMainWindow*>(data)->fail_start(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                    ? "Its page ran out of memory."
                                                    : "Its page's process ended unexpectedly.");
}

// A page slow to start keeps the window unmapped; the delay is only told.
gboolean GtkMainWindow::on_first_show_fallback(gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  self->fallback_ = 0;
  if (self->first_show_.fallback_elapsed()) g_message("The page has not drawn yet; the window shows once it has.");
  return G_SOURCE_REMOVE;
}

Answer<bool> GtkMainWindow::is_visible() { return Answer<bool>::of(gtk_widget_get_visible(GTK_WIDGET(window_))); }

Answer<> GtkMainWindow::minimize() {
  gtk_window_iconify(window_);
  return Answer<>::done();
}

Answer<> GtkMainWindow::maximize() {
  maximized_.requested(true);
  gtk_window_maximize(window_);
  return Answer<>::done();
}

Answer<> GtkMainWindow::unmaximize() {
  maximized_.requested(false);
  gtk_window_unmaximize(window_);
  return Answer<>::done();
}

Answer<bool> GtkMainWindow::is_maximized() {
  return Answer<bool>::of(maximized_.current(gtk_window_is_maximized(window_)));
}

Answer<> GtkMainWindow::set_always_on_top(bool on) {
  keep_above_ = on;
  gtk_window_set_keep_above(window_, on);
  return Answer<>::done();
}

Answer<bool> GtkMainWindow::is_always_on_top() { return Answer<bool>::of(keep_above_); }

Answer<> GtkMainWindow::set_dark_look(bool dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Answer<>::failed("no GTK settings to follow the theme");
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  return Answer<>::done();
}

// The frame GTK draws round a window without the system's title bar (its
// resize handles) takes the page's colours in place of the toolkit theme's
// light bands and lines; its widths, and so the handles, stay.
Answer<> GtkMainWindow::set_edge_colours(const EdgeColours& c) {
  if (!edge_css_) {
    edge_css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(edge_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const std::string css = "decoration { border-top-color: " + c.top + "; border-right-color: " + c.right +
                          "; border-bottom-color: " + c.bottom + "; border-left-color: " + c.left +
                          "; background-color: " + c.bottom + "; box-shadow: inset 0 5px " + c.top + ", inset -5px 0 " +
                          c.right + ", inset 0 -5px " + c.bottom + ", inset 5px 0 " + c.left + "; }";
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(edge_css_, css.c_str(), -1, &error)) {
    std::string why = error ? error->message : "the style sheet was not taken";
    if (error) g_error_free(error);
    return Answer<>::failed("the window's edge could not be drawn: " + why);
  }
  return Answer<>::done();
}

Answer<> GtkMainWindow::request_attention(bool on) {
  gtk_window_set_urgency_hint(window_, on);
  return Answer<>::done();
}

Answer<> GtkMainWindow::start_dragging() {
  auto press = presses_.take();
  if (!press) return Answer<>::failed("no mouse button is held down to drag the window with");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press->button), press->x_root, press->y_root, press->time);
  return Answer<>::done();
}

void GtkMainWindow::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

std::string GtkMainWindow::uri() const {
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

// The top frame's, at the page's own level.
void GtkMainWindow::add_user_style_sheet(const std::string& css) {
  const std::string pattern = options_.scheme + "://localhost/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_AUTHOR, allow, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view_), sheet);
  webkit_user_style_sheet_unref(sheet);
}

void GtkMainWindow::run_async_script(const std::string& body, std::function<void(Answer<std::string>)> done) {
  using Done = std::function<void(Answer<std::string>)>;
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Done> finish(static_cast<Done*>(p));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string text;
        if (value && jsc_value_is_string(value)) {
          gchar* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
        }
        if (value) g_object_unref(value);
        (*finish)(error ? Answer<std::string>::failed(take_error_text(error)) : Answer<std::string>::of(text));
      },
      new Done(std::move(done)));
}

// The memory cache brings a disk cache with it: remote images a note
// shows, an unlocked vault note's too, would stay on disk from one run to
// the next. What an earlier run left is dropped once the page has loaded.
void GtkMainWindow::clear_disk_cache() {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context_);
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_DISK_CACHE, 0, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
          g_warning("Clearing the disk cache failed: %s", error ? error->message : "unknown error");
          if (error) g_error_free(error);
        }
      },
      nullptr);
}

WebKitWebContext* GtkMainWindow::make_context() {
  WebKitWebsiteDataManager* manager;
  if (!options_.data_dir.empty()) {
    std::string cache = options_.data_dir + "/cache";
    manager = webkit_website_data_manager_new("base-data-directory", options_.data_dir.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new(nullptr);
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The page's scripts are found by the engine's look-ahead and requested
  // while the page is still parsed; without a memory cache each is thrown
  // away when it arrives and requested again when its turn comes, one
  // after the other.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(ctx, options_.scheme.c_str(), on_scheme_request, this, nullptr);
  // Secure: Web Crypto and the clipboard need a secure context.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  save_downloads_to_download_folder(ctx);
  return ctx;
}

WebKitWebView* GtkMainWindow::make_view() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, options_.autoplay_allowed ? FALSE : TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  keep_hidden_page_timers(settings);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", options_.autoplay_allowed ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {nullptr, nullptr};
  std::string pattern = options_.scheme + "://localhost/*";
  allow[0] = pattern.c_str();
  for (const std::string& source : options_.user_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                            "user-content-manager", content, "website-policies", policies,
                                            "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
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

void GtkMainWindow::configure_window(const WindowOptions& w) {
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
    transparent_ = true;
  }
}

// Registered before the page loads, so its first call finds the handler.
void GtkMainWindow::listen_for_messages() {
  if (options_.message_handler.empty() || !options_.on_message) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  g_signal_connect(content, ("script-message-with-reply-received::" + options_.message_handler).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, options_.message_handler.c_str(),
                                                                          nullptr);
}

gboolean GtkMainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  gchar* json = jsc_value_to_json(value, 0);
  const std::string message = json ? json : "";
  g_free(json);
  // The reply may come later (the folder picker): hold it and its context.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  self->options_.on_message(message, self->uri(), [reply, js](bool ok, const std::string& payload) {
    reply_to_page(reply, js, ok, payload);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  return TRUE;
}

void GtkMainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  SchemeAnswer answer = self->options_.serve(uri ? uri : "", path ? path : "");
  auto* keep =
      new std::shared_ptr<const std::string>(answer.body ? answer.body : std::make_shared<const std::string>());
  GBytes* bytes = g_bytes_new_with_free_func(
      (*keep)->data(), (*keep)->size(), [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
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

gboolean GtkMainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  const WebViewOptions& o = self->options_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && o.allow_navigation && o.allow_navigation(target))
    return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && o.is_download && o.is_download(target)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (o.on_refused_navigation) o.on_refused_navigation(target);
  return TRUE;
}

void GtkMainWindow::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (self->on_close_) self->on_close_();
}

gboolean GtkMainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (self->on_close_) self->on_close_();
  return TRUE;  // the window is never destroyed by a close request
}

gboolean GtkMainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_ABOVE)
    self->keep_above_ = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
    self->maximized_.reported((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  return FALSE;
}

gboolean GtkMainWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<GtkMainWindow*>(data)->presses_.pressed(
        {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time});
  }
  return FALSE;  // the page still gets the press
}

gboolean GtkMainWindow::on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  static_cast<GtkMainWindow*>(data)->presses_.released(event->button);
  return FALSE;
}

void GtkMainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_application_name());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver controls the one main view; the program makes no other.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                     return static_cast<GtkMainWindow*>(self)->view_;
                   }),
                   data);
}

}  // namespace pendyx::gtk
