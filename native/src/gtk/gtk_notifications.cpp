#include "gtk_notifications.h"

#include <libnotify/notify.h>

#include <memory>

namespace pendyx::gtk {

namespace {

struct PendingNotification {
  std::string title;
  std::string body;
  std::string icon;
  std::string desktop_entry;
};

bool server_parses_body_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = g_list_find_custom(caps, "body-markup", reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
  g_list_free_full(caps, g_free);
  return markup;
}

// Runs on the notification thread: talking to the server may take long, or
// time out when none answers, and must never hold up the page.
void show_notification_now(gpointer data, gpointer) {
  std::unique_ptr<PendingNotification> n(static_cast<PendingNotification*>(data));
  std::string body = n->body;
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

}  // namespace

GtkNotifier::GtkNotifier(std::string app_id) : app_id_(std::move(app_id)) {
  notify_init(g_get_application_name());
  pool_ = g_thread_pool_new(show_notification_now, nullptr, 1, FALSE, nullptr);
}

void GtkNotifier::notify(const std::string& title, const std::string& body) {
  g_thread_pool_push(pool_, new PendingNotification{title, body, app_id_, app_id_}, nullptr);
}

}  // namespace pendyx::gtk
