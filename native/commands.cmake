# The page's native commands, backup writing, the tray and downloads: the
# decisions only, no GTK, no display.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)

add_library(pendyx_commands STATIC
  src/backup_writer.cpp
  src/bridge_protocol.cpp
  src/command_bridge.cpp
  src/commands.cpp
  src/download_names.cpp
  src/native_shell.cpp
  src/text_utf8.cpp
  src/tray_logic.cpp
  src/url_policy.cpp)
target_include_directories(pendyx_commands PUBLIC src)
target_link_libraries(pendyx_commands PUBLIC pendyx_core PkgConfig::GLIB nlohmann_json::nlohmann_json)
