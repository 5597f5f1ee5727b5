#include "command_bridge.h"

namespace pendyx {

CommandBridge::CommandBridge(WindowControl& window, HostServices& host, std::string origin, std::string key)
    : ctx_{window, host}, origin_(std::move(origin)), key_(std::move(key)) {}

void CommandBridge::handle(const std::string& message_json, const std::string& page_uri, const Reply& reply) {
  BridgeCheck check = check_bridge_message(message_json, key_, page_uri, origin_);
  if (!check.call) return reply(false, check.error);
  const bool handled = invoke_handler(check.call->command, check.call->args, ctx_, [reply](CommandOutcome out) {
    if (out.ok)
      reply(true, out.value.dump());
    else
      reply(false, out.error);
  });
  if (!handled) reply(false, unknown_command_error(check.call->command));
}

}  // namespace pendyx
