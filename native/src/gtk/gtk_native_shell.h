// The native commands, the tray and downloads as one part of the application:
// the bridge script goes into the page, the dispatcher answers its messages.
#pragma once

#include "../app.h"

namespace pendyx::gtk {

Extension native_shell_extension();

}  // namespace pendyx::gtk
