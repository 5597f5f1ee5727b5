// The clipboard's web markup, read from the system clipboard itself.
#pragma once

#include <functional>

#include "../platform.h"

namespace pendyx::gtk {

// Reads the clipboard's text/html target and the page address a browser's
// private target names; `done` is called once, from the loop.
void read_clipboard_markup(std::function<void(Answer<ClipboardMarkup>)> done);

}  // namespace pendyx::gtk
