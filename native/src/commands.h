// The page's native commands: decoding their JSON arguments and running them
// against the window and the platform's services, both behind the seam so the
// decisions are tested without a display.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup_writer.h"
#include "data_folder.h"
#include "platform.h"

namespace pendyx {

using Json = nlohmann::json;

// A command answers a JSON value (null, a boolean, a text, or for
// get_data_folder_state an object) or an error text.
using Responder = std::function<void(Answer<Json>)>;

// What a command acts on: the calling window, the platform's URL opener,
// folder picker, notifications and exit, the tray icon (null when there is
// none yet) and the web view's data folder (empty: the engine's default).
struct CommandContext {
  Window& window;
  Platform& platform;
  Tray* tray = nullptr;
  BackupEnvironment backup_env = BackupEnvironment::system();
  fs::path data_folder = {};
  // The engine's databases the clean-up at start left as they were.
  std::function<std::vector<std::string>()> storage_left_uncleaned = nullptr;
};

// The command names the dispatcher answers, in the order they are documented.
const std::vector<std::string_view>& command_names();

// Runs the named command and answers `respond` exactly once (for
// pick_backup_folder possibly after returning). Returns false, without
// answering, when the name is not one of the commands.
bool invoke_handler(std::string_view name, const Json& args, CommandContext& ctx, const Responder& respond);

// The rejection the bridge gives for a name the dispatcher does not handle.
std::string unknown_command_error(std::string_view name);

}  // namespace pendyx
