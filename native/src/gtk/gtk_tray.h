// The tray icon through the StatusNotifierItem protocol (AppIndicator).
#pragma once

#include <string>

#include "../platform.h"

typedef struct _AppIndicator AppIndicator;

namespace pendyx::gtk {

class GtkTray final : public Tray {
 public:
  // Fails when the indicator or its menu cannot be made. No tray host on the
  // session is not a failure: the icon then waits, unconnected, for one.
  static Answer<std::unique_ptr<GtkTray>> create(const TrayOptions& options);
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  bool connected() const override { return connected_; }
  void set_attention(bool on) override;

 private:
  explicit GtkTray(std::function<void(const std::string&)> on_menu) : on_menu_(std::move(on_menu)) {}
  static void on_connection_changed(AppIndicator*, int connected, void* self);

  AppIndicator* indicator_ = nullptr;
  std::function<void(const std::string&)> on_menu_;
  bool connected_ = false;
};

}  // namespace pendyx::gtk
