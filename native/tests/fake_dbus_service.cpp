// Stand-ins for the session services the desktop tests need, logging every
// call as one JSON line:
//   fake_dbus_service notifications LOG [--hang]   a notification server
//                                                  (--hang: owns the name, never answers)
//   fake_dbus_service watcher LOG                  a tray host (StatusNotifierWatcher)
// Prints "ready" once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// GDBus checks incoming calls against this description before they reach the handler, so
// on_notifications_call can unpack Notify's eight arguments without testing their types.
const char* kNotificationsXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Both methods take exactly one string, which lets on_watcher_call unpack the argument before it
// looks at the method's name.
const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Opened in main before the bus name is requested, so it is set by the time a handler can run.
FILE* log_file = nullptr;
// Affects the notification server alone; the watcher's handler does not look at it.
bool hang_calls = false;
// Goes up by one with each answered Notify. The id a client asks to replace is read but not used,
// so a replacement gets a new number as well.
guint next_id = 1;
std::string registered_items;  // registered items as a JSON array body

// Flushed after each line, because a test reads the log while this process is still running and a
// buffered line would not be in the file yet.
void log_line(const std::string& line) {
  std::fprintf(log_file, "%s\n", line.c_str());
  std::fflush(log_file);
}

// A JSON string literal; UTF-8 passes through as it is.
std::string json_text(const char* s) {
  std::string out = "\"";
  // A null pointer is written as an empty string.
  for (const char* p = s ? s : ""; *p; ++p) {
    // Where char is signed, the bytes of a UTF-8 character are negative and would pass the test
    // for control characters below. Going through unsigned char keeps them above 0x20.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Answers or logs one call according to its method name. Sending the return value hands the
// invocation over, so whatever is read from params must be used before that.
void on_notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (hang_calls) {
    // Keep the call unanswered: the client waits for its own time-out.
    g_object_ref(invocation);
    log_line("{\"method\":" + json_text(method) + ",\"unanswered\":true}");
    return;
  }
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "pendyx-tests", "1", "1.2"));
  } else if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    // The "&s" strings point into params and are not freed. The "@" values are new references,
    // which is why actions and hints are released below.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    // The lookup leaves this untouched when the hint is missing or not a string, so the log then
    // shows an empty entry. A found string belongs to hints, so the line is logged before hints is
    // released.
    const gchar* entry = "";
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    log_line("{\"method\":\"Notify\",\"app\":" + json_text(app) + ",\"icon\":" + json_text(icon) + ",\"summary\":" +
             json_text(summary) + ",\"body\":" + json_text(body) + ",\"desktopEntry\":" + json_text(entry) + "}");
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else {
    // Reached by CloseNotification, which has no result; a null value sends an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Logs each registration with its sender, but remembers and announces items only, not hosts.
void on_watcher_call(GDBusConnection* bus, const gchar*, const gchar* path, const gchar* iface, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* arg = "";
  g_variant_get(params, "(&s)", &arg);
  const gchar* sender = g_dbus_method_invocation_get_sender(invocation);
  // An item may give its object path only; the sender completes it.
  std::string item = arg[0] == '/' ? std::string(sender) + arg : std::string(arg);
  log_line("{\"method\":" + json_text(method) + ",\"item\":" + json_text(item.c_str()) +
           ",\"sender\":" + json_text(sender) + "}");
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    // Each item is stored already quoted and parted by commas, so on_watcher_property just has to
    // put brackets around the list.
    registered_items += (registered_items.empty() ? "" : ",") + json_text(item.c_str());
    // The null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(bus, nullptr, path, iface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Serves the three properties of the description; whatever is not one of the two names tested here
// is answered as the list of items.
GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer) {
  // A tray program may look for a host before it shows its icon, so one is reported from the
  // start.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  // The array type is passed in because the text "[]" alone, before any item has registered, does
  // not tell the parser its element type.
  GVariant* parsed =
      g_variant_parse(G_VARIANT_TYPE("as"), ("[" + registered_items + "]").c_str(), nullptr, nullptr, nullptr);
  return parsed ? parsed : g_variant_builder_end(&builder);
}

// Ties a bus name to the object, the interface description and the handlers behind it. main picks
// one and passes its address to on_bus.
struct Service {
  const char* bus_name;
  const char* object_path;
  const char* xml;
  GDBusInterfaceVTable vtable;
};

// Runs once the bus connection exists and before the name is requested, so a client that sees the
// name also finds the object.
void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
  auto* service = static_cast<Service*>(data);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(service->xml, nullptr);
  // Each description holds a single interface, hence index 0. The registration keeps its own
  // reference to it, so the node can be released right after.
  g_dbus_connection_register_object(bus, service->object_path, node->interfaces[0], &service->vtable, nullptr, nullptr,
                                    nullptr);
  g_dbus_node_info_unref(node);
}

// The waiting test reads this from a pipe, where output is buffered, so it must be flushed.
void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Also called when there is no session bus to connect to. Exiting with an error spares the test
// from waiting for a "ready" that will not come.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "could not own %s\n", name);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s notifications|watcher LOG [--hang]\n", argv[0]);
    return 2;
  }
  // Opened for appending, so several runs can share one log and earlier lines survive.
  log_file = std::fopen(argv[2], "a");
  if (!log_file) return 2;
  // The switch is recognised only as the argument right after the log path.
  hang_calls = argc > 3 && std::strcmp(argv[3], "--hang") == 0;

  static Service notifications{"org.freedesktop.Notifications",
                               "/org/freedesktop/Notifications",
                               kNotificationsXml,
                               {on_notifications_call, nullptr, nullptr, {}}};
  static Service watcher{"org.kde.StatusNotifierWatcher",
                         "/StatusNotifierWatcher",
                         kWatcherXml,
                         {on_watcher_call, on_watcher_property, nullptr, {}}};
  // Any first argument other than "watcher" starts the notification server.
  Service* service = std::strcmp(argv[1], "watcher") == 0 ? &watcher : &notifications;

  // Returns at once; the three callbacks run later, from the main loop started below.
  g_bus_own_name(G_BUS_TYPE_SESSION, service->bus_name, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, on_name_lost,
                 service, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Nothing here quits the loop, so the process serves calls until it is killed or on_name_lost
  // exits.
  g_main_loop_run(loop);
  return 0;
}
