// Opening an address with the system's default handler.
#pragma once

#include "../platform.h"

namespace pendyx::gtk {

Answer<> open_with_default_handler(const OpenTarget& target);

}  // namespace pendyx::gtk
