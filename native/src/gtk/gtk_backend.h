// The GTK 3 + WebKitGTK 4.1 backend as `main` sees it: no GTK types here.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "../platform.h"

namespace pendyx::gtk {

struct BackendOptions {
  std::string instance_id;       // one running instance per id and session
  // The name the desktop knows the program by: its desktop entry, its icon,
  // the window's class (so docks group the window with its launcher) and
  // the sender of its notifications.
  std::string app_id;
  std::string application_name;  // "Pendyx"
  std::span<const IconImage> icons;
};

// Initialises GTK and creates the application; fails, e.g., without a display.
Answer<std::unique_ptr<Platform>> make_platform(const BackendOptions& options);

}  // namespace pendyx::gtk
