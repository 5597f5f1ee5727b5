/*
 * Takes a page's message through check, dispatch and reply: what check_bridge_message accepts goes
 * to invoke_handler, and the resulting Answer becomes reply(true, JSON text) or reply(false, error
 * text).
 */
#include "command_bridge.h"

namespace pendyx {

CommandBridge::CommandBridge(Window& window, Platform& platform, Tray* tray, std::string origin, std::string key,
                             fs::path data_folder)
    : ctx_{window, platform, tray}, origin_(std::move(origin)), key_(std::move(key)) {
  ctx_.data_folder = std::move(data_folder);
}

void CommandBridge::handle(const std::string& message_json, const std::string& page_uri, const MessageReply& reply) {
  Answer<BridgeCall> call = check_bridge_message(message_json, key_, page_uri, origin_);
  if (!call.ok()) return reply(false, call.error());
  // The callback keeps its own copy of `reply`, because a command may answer after handle has
  // returned.
  const bool handled = invoke_handler(call->command, call->args, ctx_, [reply](Answer<Json> out) {
    if (out.ok())
      reply(true, out.value().dump());
    else
      reply(false, out.error());
  });
  // invoke_handler answers nothing for an unknown name, so the reply has to come from here.
  if (!handled) reply(false, unknown_command_error(call->command));
}

}  // namespace pendyx
