// Desktop notifications through libnotify.
#pragma once

#include <glib.h>

#include <string>

namespace pendyx::gtk {

class GtkNotifier {
 public:
  // Notifications name the application and its desktop entry `app_id`.
  explicit GtkNotifier(std::string app_id);
  GtkNotifier(const GtkNotifier&) = delete;
  GtkNotifier& operator=(const GtkNotifier&) = delete;

  // Returns at once; the server is talked to on a thread of its own.
  void notify(const std::string& title, const std::string& body);

 private:
  std::string app_id_;
  GThreadPool* pool_ = nullptr;
};

}  // namespace pendyx::gtk
