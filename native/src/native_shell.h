// The native commands, the tray and the page's downloads as one part of the
// application: the bridge script goes into the page, the dispatcher answers
// its messages, the tray brings the window back and quits.
#pragma once

#include "app.h"

namespace pendyx {

Extension native_shell_extension();

}  // namespace pendyx
