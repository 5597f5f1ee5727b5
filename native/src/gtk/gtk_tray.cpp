#include "gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "../tray_logic.h"

namespace pendyx::gtk {

namespace {

struct ItemHandler {
  GtkTray::MenuHandler* handler;
  const char* id;
};

GtkWidget* add_item(GtkWidget* menu, const char* text, const char* id, GtkTray::MenuHandler* handler) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  auto* data = new ItemHandler{handler, id};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
        auto* h = static_cast<ItemHandler*>(p);
        (*h->handler)(h->id);
      }),
      data, [](gpointer p, GClosure*) { delete static_cast<ItemHandler*>(p); }, GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

}  // namespace

GtkTray::GtkTray(const std::string& id, const std::string& icon_dir, const std::string& icon_name, MenuHandler on_menu)
    : on_menu_(std::move(on_menu)) {
  indicator_ = app_indicator_new(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!icon_dir.empty()) app_indicator_set_icon_theme_path(indicator_, icon_dir.c_str());
  app_indicator_set_title(indicator_, kTrayTitle);

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = add_item(menu, kTrayOpenText, kTrayOpenId, &on_menu_);
  add_item(menu, kTrayQuitText, kTrayQuitId, &on_menu_);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // The protocol reports no left click; a middle click opens the window.
  app_indicator_set_secondary_activate_target(indicator_, open);

  g_signal_connect(indicator_, "connection-changed", G_CALLBACK(on_connection_changed), this);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

GtkTray::~GtkTray() {
  if (indicator_) {
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
  }
}

void GtkTray::set_attention(bool on) {
  if (on)
    app_indicator_set_attention_icon_full(indicator_, app_indicator_get_icon(indicator_), "Pendyx needs attention");
  app_indicator_set_status(indicator_, on ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
}

void GtkTray::on_connection_changed(AppIndicator*, int connected, void* self) {
  static_cast<GtkTray*>(self)->connected_ = connected != 0;
}

}  // namespace pendyx::gtk
