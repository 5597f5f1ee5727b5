// Connects page messages to the dispatcher: a message is checked (our page,
// this run's key) before any command sees it, and every accepted call gets
// exactly one reply.
#pragma once

#include <functional>
#include <string>

#include "bridge_protocol.h"
#include "commands.h"

namespace pendyx {

class CommandBridge {
 public:
  // Accepts messages only from pages on `origin`, e.g. "pendyx://localhost";
  // `data_folder` is the web view's storage folder.
  CommandBridge(Window& window, Platform& platform, Tray* tray, std::string origin,
                std::string key = make_bridge_key(), fs::path data_folder = {});

  const std::string& key() const { return key_; }
  std::string script() const { return bridge_script(key_); }
  CommandContext& context() { return ctx_; }

  void handle(const std::string& message_json, const std::string& page_uri, const MessageReply& reply);

 private:
  CommandContext ctx_;
  std::string origin_;
  std::string key_;
};

}  // namespace pendyx
