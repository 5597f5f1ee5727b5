#include "gtk_platform.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "../startup.h"
#include "../storage_wipe.h"
#include "gtk_clipboard.h"
#include "gtk_folder_picker.h"
#include "gtk_fonts.h"
#include "gtk_url_opener.h"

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

// The one-minute load average, or -1 when it cannot be read.
double load_average() {
  double load[1] = {-1};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The engine's processes die with this one; the storage process must first
// finish writing what the page stored last, which it does once the view and
// its context are gone. Wait for them, longer on a busy machine. True when
// they all ended: their storage databases are closed then (the 4.1 API
// tells of no such moment).
bool wait_for_engine_processes(int wait_ms) {
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(wait_ms) * 1000;
  while (g_get_monotonic_time() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (engine_processes() == 0) return true;
    g_usleep(10 * 1000);
  }
  return false;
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

Answer<std::unique_ptr<Platform>> make_platform(const BackendOptions& options) {
  using Made = Answer<std::unique_ptr<Platform>>;
  // WM_CLASS is (program name, program class). GTK would capitalise the
  // class, on every window: only its --class option sets it before the
  // display's first window is made.
  g_set_prgname(options.app_id.c_str());
  g_set_application_name(options.application_name.c_str());
  choose_renderer();
  std::string class_option = "--class=" + options.app_id;
  char* init_args[] = {const_cast<char*>(g_get_prgname()), class_option.data(), nullptr};
  int init_count = 2;
  char** init_argv = init_args;
  if (!gtk_init_check(&init_count, &init_argv)) return Made::failed("cannot open the display");
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  // Without a session bus there is no way to find a running instance.
  if (!session_bus_available()) flags = G_APPLICATION_NON_UNIQUE;
  if (!g_application_id_is_valid(options.instance_id.c_str()))
    return Made::failed("invalid application id " + options.instance_id);
  GtkApplication* app = gtk_application_new(options.instance_id.c_str(), flags);
  if (app == nullptr) return Made::failed("cannot create the application");
  set_default_icons(options.icons);
  return Made::of(std::make_unique<GtkPlatform>(app, options.app_id));
}

GtkPlatform::GtkPlatform(GtkApplication* app, const std::string& app_id) : app_(app), notifier_(app_id) {
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate_signal), this);
}

GtkPlatform::~GtkPlatform() {
  tray_.reset();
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
  tray_.reset();
  const bool had_engine = main_ != nullptr;
  main_.reset();
  const int wait_ms = engine_end_wait_ms(load_average(), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  const bool engine_ended = wait_for_engine_processes(wait_ms);
  if (had_engine && engine_ended && hooks_.on_engine_stopped) hooks_.on_engine_stopped();
  if (had_engine && !engine_ended)
    report_error("The web engine did not end within " + std::to_string(wait_ms) +
                 " ms after quitting; its storage is cleaned at the next start");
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

Answer<Window*> GtkPlatform::create_main_window(const WindowOptions& window, const WebViewOptions& view,
                                                CloseRequestHandler on_close_request) {
  if (!main_) main_ = std::make_unique<GtkMainWindow>(app_, window, view, std::move(on_close_request));
  if (!main_->made()) return Answer<Window*>::failed("the window or its web view could not be made");
  return Answer<Window*>::of(main_.get());
}

WebView* GtkPlatform::main_web_view() { return main_.get(); }

Answer<Tray*> GtkPlatform::create_tray(const TrayOptions& options) {
  if (!tray_) {
    auto made = GtkTray::create(options);
    if (!made.ok()) return failure_of<Tray*>(made);
    tray_ = std::move(made.value());
  }
  return Answer<Tray*>::of(tray_.get());
}

void GtkPlatform::quit(int exit_code) {
  exit_code_ = exit_code;
  g_application_quit(G_APPLICATION(app_));
}

void GtkPlatform::after(int ms, std::function<void()> fire) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(ms),
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fire)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

Answer<> GtkPlatform::open_external(const OpenTarget& target) { return open_with_default_handler(target); }

void GtkPlatform::pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) {
  gtk::pick_folder(std::move(done));
}

void GtkPlatform::notify(const std::string& title, const std::string& body) { notifier_.notify(title, body); }

void GtkPlatform::read_clipboard_markup(std::function<void(Answer<ClipboardMarkup>)> done) {
  gtk::read_clipboard_markup(std::move(done));
}

bool GtkPlatform::font_family_missing(const std::string& family) { return fontconfig_family_missing(family); }

}  // namespace pendyx::gtk
