// The tray icon through the StatusNotifierItem protocol (AppIndicator), with
// the menu "Open Pendyx" / "Quit Pendyx".
#pragma once

#include <functional>
#include <string>

typedef struct _AppIndicator AppIndicator;

namespace pendyx::gtk {

class GtkTray {
 public:
  using MenuHandler = std::function<void(const std::string& item_id)>;

  // `icon_dir` holds `icon_name`.png; an empty dir means a theme icon name.
  GtkTray(const std::string& id, const std::string& icon_dir, const std::string& icon_name, MenuHandler on_menu);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // Whether a tray host shows the icon right now.
  bool connected() const { return connected_; }
  void set_attention(bool on);

 private:
  static void on_connection_changed(AppIndicator*, int connected, void* self);

  AppIndicator* indicator_ = nullptr;
  MenuHandler on_menu_;
  bool connected_ = false;
};

}  // namespace pendyx::gtk
