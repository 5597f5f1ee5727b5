# The program's identity, read from config/app.json (its one home): the
# application id names the desktop entry, the icons and the window's class.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../config/app.json" _pendyx_config)
string(JSON PENDYX_APP_ID GET "${_pendyx_config}" identifier)
string(JSON PENDYX_PRODUCT_NAME GET "${_pendyx_config}" package productName)
string(JSON PENDYX_PROGRAM GET "${_pendyx_config}" package name)
string(JSON _pendyx_icon_count LENGTH "${_pendyx_config}" icons)
set(PENDYX_WINDOW_ICON_SIZES "")
math(EXPR _pendyx_last "${_pendyx_icon_count} - 1")
foreach(i RANGE ${_pendyx_last})
  string(JSON _size GET "${_pendyx_config}" icons ${i})
  list(APPEND PENDYX_WINDOW_ICON_SIZES ${_size})
endforeach()

# Where an installation puts its files, under its prefix. The record of what
# one installation put there lets `make uninstall` remove exactly that; it
# stays out of share/, which in ~/.local is where the data lives, and where a
# folder named by the application id is an older data folder to copy from.
set(PENDYX_BINDIR bin)
set(PENDYX_APPLICATIONS_DIR share/applications)
set(PENDYX_ICONS_DIR share/icons/hicolor)
set(PENDYX_RECORD lib/${PENDYX_APP_ID}/installed-files.txt)
