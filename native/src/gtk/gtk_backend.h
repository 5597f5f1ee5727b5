// The GTK 3 + WebKitGTK 4.1 backend as `main` sees it: no GTK types here.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "../platform.h"

namespace pendyx::gtk {

struct BackendOptions {
  std::string instance_id;       // one running instance per id and session
  std::string app_id;            // the desktop entry notifications name
  std::string program_name;      // "pendyx"
  std::string application_name;  // "Pendyx"
  std::span<const IconImage> icons;
};

// Initialises GTK and creates the application; fails, e.g., without a display.
Answer<std::unique_ptr<Platform>> make_platform(const BackendOptions& options);

}  // namespace pendyx::gtk
