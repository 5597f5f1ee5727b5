/*
 * Shows the application's tray icon and menu through the Ayatana indicator library. Creation
 * writes the icon to the runtime folder, makes the indicator and its menu, and activates it last,
 * when the menu and the connection handler are in place. A menu choice travels from the GTK item
 * through its ItemHandler to the stored callback with the item's id, while connection changes
 * update a flag on the tray object.
 */
#include "gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>

namespace pendyx::gtk {

namespace {

struct ItemHandler {
  std::function<void(const std::string&)>* handler;
  std::string id;
};

GtkWidget* add_item(GtkWidget* menu, const TrayItem& entry, std::function<void(const std::string&)>* handler) {
  GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
  // Each item owns a small record that is deleted with its signal connection. The callback inside
  // is borrowed, so it must outlive the menu.
  auto* data = new ItemHandler{handler, entry.id};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
        auto* h = static_cast<ItemHandler*>(p);
        (*h->handler)(h->id);
      }),
      data, [](gpointer p, GClosure*) { delete static_cast<ItemHandler*>(p); }, GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// Writes the icon nearest 64 px where the tray host can read it; answers
// the folder, or nothing.
std::string write_tray_icon(std::span<const IconImage> icons, const std::string& name) {
  const IconImage* best = nullptr;
  // Ties keep the earlier icon: 48 and 80 are both 16 away from 64.
  for (const IconImage& icon : icons) {
    if (!best || std::abs(icon.size - 64) < std::abs(best->size - 64)) best = &icon;
  }
  if (!best) return {};
  std::string dir = std::string(g_get_user_runtime_dir()) + "/pendyx-tray";
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string file = dir + "/" + name + ".png";
  if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(best->png), static_cast<gssize>(best->png_size),
                           nullptr)) {
    return {};
  }
  return dir;
}

}  // namespace

Answer<std::unique_ptr<GtkTray>> GtkTray::create(const TrayOptions& options) {
  // Menu items and the connection signal keep addresses inside this heap object. Returning the
  // pointer by move leaves the object where it is, so they stay valid.
  std::unique_ptr<GtkTray> tray(new GtkTray(options.on_menu));
  const std::string icon_dir = write_tray_icon(options.icons, options.id);
  tray->indicator_ = app_indicator_new(options.id.c_str(), options.id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray->indicator_ == nullptr)
    return Answer<std::unique_ptr<GtkTray>>::failed("the indicator " + options.id + " could not be made");
  if (!icon_dir.empty()) app_indicator_set_icon_theme_path(tray->indicator_, icon_dir.c_str());
  app_indicator_set_title(tray->indicator_, options.title.c_str());

  GtkWidget* menu = gtk_menu_new();
  if (menu == nullptr) return Answer<std::unique_ptr<GtkTray>>::failed("the tray menu could not be made");
  for (const TrayItem& entry : options.items) {
    GtkWidget* item = add_item(menu, entry, &tray->on_menu_);
    // The secondary target is the item that a middle click on the icon activates.
    if (entry.id == options.secondary_item) app_indicator_set_secondary_activate_target(tray->indicator_, item);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(tray->indicator_, GTK_MENU(menu));

  g_signal_connect(tray->indicator_, "connection-changed", G_CALLBACK(on_connection_changed), tray.get());
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return Answer<std::unique_ptr<GtkTray>>::of(std::move(tray));
}

GtkTray::~GtkTray() {
  if (indicator_) {
    // Disconnected first, so an indicator still referenced elsewhere cannot call into a destroyed
    // tray.
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
  }
}

void GtkTray::set_attention(bool on) {
  // The attention status shows an icon of its own, so the current one is set for it before the
  // switch.
  if (on)
    app_indicator_set_attention_icon_full(indicator_, app_indicator_get_icon(indicator_), "Pendyx needs attention");
  app_indicator_set_status(indicator_, on ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
}

void GtkTray::on_connection_changed(AppIndicator*, int connected, void* self) {
  static_cast<GtkTray*>(self)->connected_ = connected != 0;
}

}  // namespace pendyx::gtk
