/*
 * Hooks a web context so that each new download gets its own handler, which picks a free path in
 * the download folder when WebKit asks for a destination.
 */
#include "gtk_downloads.h"

#include <filesystem>
#include <string>

#include "../download_names.h"

namespace pendyx::gtk {

namespace {

// The user's download folder, created when missing.
std::string download_folder() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = dir ? dir : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string folder = download_folder();
  const auto path =
      unique_download_path(folder, safe_download_name(suggested ? suggested : ""), [](const std::filesystem::path& p) {
        std::error_code ec;
        // The link itself is tested, so a dangling symbolic link also counts as taken.
        return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
      });
  // If a file appears at the path after the check, the download fails instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  // TRUE tells WebKit the destination has been handled.
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

void save_downloads_to_download_folder(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace pendyx::gtk
