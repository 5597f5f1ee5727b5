/*
 * Connects the page to the desktop: messages from the page go through a command bridge to the
 * window and host services, with the tray, downloads and refused links handled beside it. Work
 * comes in two stages. The build hook puts the bridge script and navigation rules into the web
 * view's spec; the ready hook then makes the window control and host services, the bridge over
 * them, the quit sequence and last the tray. The hooks share one NativeShell, which keeps these
 * objects and the bridge key. Slow calls answer later through callbacks kept on the heap.
 */
#include "gtk_native_shell.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

#include "../command_bridge.h"
#include "../download_names.h"
#include "../tray_logic.h"
#include "../url_policy.h"
#include "../window_state.h"
#include "gtk_platform.h"
#include "gtk_tray.h"

namespace pendyx::gtk {

namespace {

// WebKit runs this text as the body of an async function, which is why return and await work at
// its top level. The call finishes once the page's flush has settled; a page without that function
// answers null at once.
constexpr const char* kFlushPendingScript =
    "if (typeof window.pendyxFlushPending !== 'function') return null;\n"
    "await window.pendyxFlushPending();\n"
    "return null;";

// The main window as the commands see it. A move drag needs the press that
// is still held, so presses on the web view are recorded as they pass.
class GtkWindowControl final : public WindowControl {
 public:
  GtkWindowControl(Window& window, GtkWindow* gtk_window, WebKitWebView* view)
      : window_(window), gtk_window_(gtk_window) {
    // GDK delivers just the event kinds a widget has asked for, so the button masks are added for
    // the handlers below. They get this object as a bare pointer, so it must stay at its address
    // while the widgets can still emit.
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(gtk_window, "window-state-event", G_CALLBACK(on_window_state), this);
  }

  OpError hide() override { return window_.hide(), std::nullopt; }
  OpError show() override { return window_.show(), std::nullopt; }
  OpError minimize() override { return window_.minimize(), std::nullopt; }
  OpError maximize() override {
    // The request is noted before the window is asked, since GTK maximizes asynchronously and the
    // window's own flag may lag behind. is_maximized passes that flag through the same record.
    maximized_.requested(true);
    return window_.maximize(), std::nullopt;
  }
  OpError unmaximize() override {
    maximized_.requested(false);
    return window_.unmaximize(), std::nullopt;
  }
  Answer<bool> is_maximized() override { return Answer<bool>::of(maximized_.current(window_.is_maximized())); }
  Answer<bool> is_visible() override { return Answer<bool>::of(window_.is_visible()); }
  OpError set_always_on_top(bool on) override { return window_.set_keep_above(on), std::nullopt; }
  Answer<bool> is_always_on_top() override { return Answer<bool>::of(window_.is_keep_above()); }
  OpError request_attention(bool on) override { return window_.set_urgent(on), std::nullopt; }

  OpError start_dragging() override {
    // The window manager takes over the drag and needs the button, screen position and time of a
    // real press. With none recorded, no drag starts and the caller gets the error text.
    auto press = presses_.take();
    if (!press) return std::string("no mouse button is held down to drag the window with");
    gtk_window_begin_move_drag(gtk_window_, static_cast<gint>(press->button), press->x_root, press->y_root,
                               press->time);
    return std::nullopt;
  }

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    // GDK sends double and triple clicks through this signal as well, in addition to their plain
    // presses; the type test records just the plain ones.
    if (event->type == GDK_BUTTON_PRESS) {
      static_cast<GtkWindowControl*>(self)->presses_.pressed(
          {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time});
    }
    return FALSE;  // the page still gets the press
  }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // The mask tells which state bits changed, not their new values. Focus or minimize changes
    // thus leave the maximize record alone.
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) static_cast<GtkWindowControl*>(self)->maximized_.reported();
    return FALSE;
  }
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    static_cast<GtkWindowControl*>(self)->presses_.released(event->button);
    return FALSE;
  }

  Window& window_;
  GtkWindow* gtk_window_;
  PressRecorder presses_;
  RequestedState maximized_;
};

struct PendingNotification {
  std::string title;
  std::string body;
  std::string icon;
  std::string desktop_entry;
};

bool server_parses_body_markup() {
  GList* caps = notify_get_server_caps();
  // The comparison answers 0 for equal strings, which the list search takes as a match. A null
  // list, as from a server that gave no capabilities, finds nothing and reads as false.
  bool markup = g_list_find_custom(caps, "body-markup", reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
  g_list_free_full(caps, g_free);
  return markup;
}

// Runs on the notification thread: talking to the server may take long, or
// time out when none answers, and must never hold up the page.
void show_notification_now(gpointer data, gpointer) {
  // Takes ownership of the queued item, which is freed when this function ends.
  std::unique_ptr<PendingNotification> n(static_cast<PendingNotification*>(data));
  std::string body = n->body;
  // A server that parses markup would read a less-than sign or an ampersand in the body as syntax,
  // so the text is escaped for it. Other servers would show the escapes literally and get the body
  // as it is.
  if (server_parses_body_markup()) {
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  NotifyNotification* note = notify_notification_new(n->title.c_str(), body.c_str(), n->icon.c_str());
  notify_notification_set_app_name(note, g_get_application_name());
  notify_notification_set_hint_string(note, "desktop-entry", n->desktop_entry.c_str());
  GError* error = nullptr;
  notify_notification_show(note, &error);
  g_clear_error(&error);  // whether it appeared is not reported
  g_object_unref(note);
}

class GtkHostServices final : public HostServices {
 public:
  GtkHostServices(Platform& platform, std::string app_id) : platform_(platform), app_id_(std::move(app_id)) {
    notify_init(g_get_application_name());
    // At most one thread, so queued notifications are shown one after another in the order they
    // were pushed. libnotify is initialised first because that thread relies on it.
    notifications_ = g_thread_pool_new(show_notification_now, nullptr, 1, FALSE, nullptr);
  }

  void set_tray(GtkTray* tray) { tray_ = tray; }

  OpError open_external(const OpenTarget& target) override {
    std::string uri = target.text;
    // The launcher takes URIs, so a local path is converted first, which also escapes it: a space
    // becomes %20. The path must be absolute, or the conversion fails and its message is returned.
    if (target.is_local_path) {
      GError* error = nullptr;
      gchar* file_uri = g_filename_to_uri(target.text.c_str(), nullptr, &error);
      if (!file_uri) return take_error(error);
      uri = file_uri;
      g_free(file_uri);
    }
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), &error);
    g_object_unref(launch);
    if (!ok) return take_error(error);
    return std::nullopt;
  }

  void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Choose Backup Folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    using Done = std::function<void(Answer<std::optional<std::string>>)>;
    // Showing a native dialog does not block, so the callback moves to the heap to outlive this
    // call. The response handler takes it back and deletes it after use.
    auto* pending = new Done(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                       std::unique_ptr<Done> finish(static_cast<Done*>(p));
                       std::optional<std::string> folder;
                       // Cancelling, or a choice without a local path, leaves the folder empty.
                       // That is still a successful answer, not an error.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           folder = name;
                           g_free(name);
                         }
                       }
                       g_object_unref(d);
                       (*finish)(Answer<std::optional<std::string>>::of(folder));
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void notify(const std::string& title, const std::string& body) override {
    // The item now belongs to the pool's thread, which deletes it. The application id serves as
    // both icon and desktop entry.
    g_thread_pool_push(notifications_, new PendingNotification{title, body, app_id_, app_id_}, nullptr);
  }

  void request_exit(int code) override { platform_.quit(code); }
  void set_tray_attention(bool on) override {
    // The tray is made after the host, so a request before set_tray has no effect.
    if (tray_) tray_->set_attention(on);
  }
  bool tray_available() override { return tray_ && tray_->connected(); }

 private:
  static OpError take_error(GError* error) {
    // The text is copied out before the error that owns it is freed.
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
  }

  Platform& platform_;
  std::string app_id_;
  GThreadPool* notifications_ = nullptr;
  GtkTray* tray_ = nullptr;
};

// The user's download folder, created when missing.
std::string download_folder() {
  // GLib answers null when no download directory is configured; Downloads under the home directory
  // is used then.
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = dir ? dir : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

gboolean decide_download_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string folder = download_folder();
  const auto path =
      unique_download_path(folder, safe_download_name(suggested ? suggested : ""), [](const std::filesystem::path& p) {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling symlink counts as a taken
        // name. The error code keeps the check from throwing; a path whose status cannot be read
        // counts as free.
        return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
      });
  // Should a file take the name between the check and the write, the download fails instead of
  // replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download_destination), nullptr);
}

// Writes the tray icon where the tray host can read it.
std::string write_tray_icon(const AppContext& context, const std::string& name) {
  const IconImage* best = nullptr;
  for (const IconImage& icon : context.icons) {
    // With sizes 32, 48 and 128 the distances to 64 are 32, 16 and 64, so 48 wins. The strict
    // comparison keeps the first on a tie, such as 48 before 80.
    if (!best || std::abs(icon.size - 64) < std::abs(best->size - 64)) best = &icon;
  }
  if (!best) return {};
  // The folder is answered without the file name because ready hands the two to the tray
  // separately. No icons or a failed write give an empty string.
  std::string dir = std::string(g_get_user_runtime_dir()) + "/pendyx-tray";
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string file = dir + "/" + name + ".png";
  if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(best->png), static_cast<gssize>(best->png_size),
                           nullptr)) {
    return {};
  }
  return dir;
}

// Everything that lives as long as the application.
struct NativeShell {
  // Made with the shell itself, because the injected script needs it at build time and the bridge
  // must later get the same one.
  std::string key = make_bridge_key();
  // Members are destroyed from last to first, so the bridge goes before the host and window it was
  // given.
  std::unique_ptr<GtkWindowControl> window;
  std::unique_ptr<GtkHostServices> host;
  std::unique_ptr<CommandBridge> bridge;
  std::unique_ptr<GtkTray> tray;
  std::unique_ptr<QuitSequence> quit;
  WebKitWebView* view = nullptr;

  void ready(App& app, GtkPlatform& platform);
  // Links to web and mail addresses open in the system's handler instead.
  void open_elsewhere(const std::string& uri) {
    auto target = external_target_for_navigation(uri);
    // Before ready has made the host, a refused link is dropped. A failed launch is ignored too.
    if (target && host) (void)host->open_external(*target);
  }
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
};

void reply_to_page(WebKitScriptMessageReply* reply, JSCContext* js, bool ok, const std::string& payload) {
  // On success the payload must be JSON text, so a plain string needs its quotes. On failure it is
  // the bare error message, which rejects the page's promise.
  if (ok) {
    JSCValue* result = jsc_value_new_from_json(js, payload.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  } else {
    webkit_script_message_reply_return_error_message(reply, payload.c_str());
  }
}

void NativeShell::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // A value with no JSON form, such as undefined, gives null here and becomes an empty message.
  gchar* json = jsc_value_to_json(value, 0);
  const std::string message = json ? json : "";
  g_free(json);
  const char* uri = webkit_web_view_get_uri(view);
  // The reply may come later (the folder picker): hold it and its context.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // This callback gives back both references taken above, so it must run exactly once: a second
  // run would release them twice, and none would leak them.
  bridge->handle(message, uri ? uri : "", [reply, js](bool ok, const std::string& payload) {
    reply_to_page(reply, js, ok, payload);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
}

void NativeShell::ready(App& app, GtkPlatform& platform) {
  view = platform.web_view();
  window = std::make_unique<GtkWindowControl>(*app.main_window(), platform.gtk_window(), view);
  host = std::make_unique<GtkHostServices>(platform, app.context().identifier);
  bridge = std::make_unique<CommandBridge>(*window, *host, app.context().origin, key);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Connected before the handler is registered, so no message can arrive with nobody listening.
  // The signal's detail limits it to messages for this handler name.
  g_signal_connect(content, ("script-message-with-reply-received::" + std::string(kBridgeHandlerName)).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<NativeShell*>(self)->handle_message(value, reply);
                     return TRUE;
                   }),
                   this);
  // The page is already loading, but it reaches document start only after
  // this registration has reached its web process (one ordered channel).
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName, nullptr);

  g_signal_connect(platform.web_context(), "download-started", G_CALLBACK(on_download_started), nullptr);

  quit = std::make_unique<QuitSequence>(
      [this](std::function<void()> done) {
        // The callback crosses WebKit's C interface as a pointer and is owned again on completion.
        // It runs whether or not the script succeeded.
        auto* pending = new std::function<void()>(std::move(done));
        webkit_web_view_call_async_javascript_function(
            view, kFlushPendingScript, -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer p) {
              std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(p));
              GError* error = nullptr;
              JSCValue* value =
                  webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
              if (value) g_object_unref(value);
              g_clear_error(&error);  // a failed flush still lets the program quit
              (*finish)();
            },
            pending);
      },
      [](int ms, std::function<void()> fire) {
        auto* pending = new std::function<void()>(std::move(fire));
        // The function is deleted by the destroy notifier, not the timer callback, so it is also
        // freed if the source is removed before firing.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(ms),
            +[](gpointer p) -> gboolean {
              (*static_cast<std::function<void()>*>(p))();
              return G_SOURCE_REMOVE;
            },
            pending, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
      },
      [&platform](int code) { platform.quit(code); });

  const std::string icon_name = app.context().identifier;
  tray = std::make_unique<GtkTray>(app.context().identifier, write_tray_icon(app.context(), icon_name), icon_name,
                                   [this, &app](const std::string& id) {
                                     // The main window is looked up at each menu event, and a
                                     // missing one is passed on as null. The quit sequence is
                                     // dereferenced here, so it is created before the tray.
                                     WindowControl* main = app.main_window() ? window.get() : nullptr;
                                     on_tray_menu_event(id, main, *quit);
                                   });
  host->set_tray(tray.get());
}

}  // namespace

Extension native_shell_extension() {
  auto shell = std::make_shared<NativeShell>();
  Extension extension;
  extension.name = "native commands, tray and downloads";
  extension.on_build = [shell](App& app) {
    WebViewSpec& view = app.web_view_spec();
    view.user_scripts.push_back(bridge_script(shell->key));
    view.on_refused_navigation = [shell](const std::string& uri) { shell->open_elsewhere(uri); };
    // The closing slash ends the origin, so a longer origin that merely starts with the same text
    // does not match.
    const std::string blob_prefix = "blob:" + app.context().origin + "/";
    view.is_download = [blob_prefix](const std::string& uri) {
      return uri.rfind(blob_prefix, 0) == 0 || uri.rfind("data:", 0) == 0;
    };
  };
  extension.on_ready = [shell](App& app, Platform& platform) {
    // The cast to a reference throws if the platform is not the GTK one.
    shell->ready(app, dynamic_cast<GtkPlatform&>(platform));
  };
  extension.on_close_request = [shell](App&) {
    // Until ready has made the window, the answer is false. Afterwards it is true whatever
    // close_to_tray returned.
    if (!shell->window) return false;
    (void)close_to_tray(*shell->window, shell->host->tray_available());
    return true;
  };
  return extension;
}

}  // namespace pendyx::gtk
