/*
 * Launches the default application for a URI, first converting a local path to one, and returns
 * the error text if either step fails.
 */
#include "gtk_url_opener.h"

#include <gtk/gtk.h>

#include "gtk_error.h"

namespace pendyx::gtk {

Answer<> open_with_default_handler(const OpenTarget& target) {
  std::string uri = target.text;
  if (target.is_local_path) {
    GError* error = nullptr;
    // Needs an absolute path, a relative one fails here; special characters are escaped, so a
    // space becomes %20.
    gchar* file_uri = g_filename_to_uri(target.text.c_str(), nullptr, &error);
    if (!file_uri) return Answer<>::failed(take_error_text(error));
    uri = file_uri;
    g_free(file_uri);
  }
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), &error);
  // Released before the result is checked, so failure drops the reference too.
  g_object_unref(launch);
  if (!ok) return Answer<>::failed(take_error_text(error));
  return Answer<>::done();
}

}  // namespace pendyx::gtk
