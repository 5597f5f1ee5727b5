// Downloads the page starts (its exports, backups, key files).
#pragma once

#include <webkit2/webkit2.h>

namespace pendyx::gtk {

// Every download of `context` goes to the user's download folder under a
// safe name that overwrites nothing.
void save_downloads_to_download_folder(WebKitWebContext* context);

}  // namespace pendyx::gtk
