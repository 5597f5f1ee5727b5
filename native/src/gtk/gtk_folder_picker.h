// The system's folder picker.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "../platform.h"

namespace pendyx::gtk {

// Shows "Choose Backup Folder"; `done` gets the folder, or nothing when
// cancelled, once the picker closes.
void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done);

}  // namespace pendyx::gtk
