// A GLib error as the one text the host's answers carry.
#pragma once

#include <glib.h>

#include <string>

namespace pendyx::gtk {

// Frees `error`.
inline std::string take_error_text(GError* error, const char* fallback = "unknown error") {
  std::string text = error ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

}  // namespace pendyx::gtk
