// The page's side of the host bridge and the checks every message passes:
// only our own page, holding this run's key, may call a command.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "answer.h"

namespace pendyx {

inline constexpr const char* kBridgeHandlerName = "pendyx";

// 32 random bytes as 64 hex digits, new for every run.
std::string make_bridge_key();

// The script injected into the top frame at document start. It defines
// window.__PENDYX__ and window.__PENDYX_INTERNALS__, each with
// invoke(cmd, args) -> Promise; the key stays inside its closure.
std::string bridge_script(const std::string& key);

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // an object; {} when the page passed none
};

// Checks that the sender's page is on `origin` ("pendyx://localhost") and
// that the message holds the key, then reads the command; else fails with
// why the message was rejected.
Answer<BridgeCall> check_bridge_message(const std::string& message_json, const std::string& expected_key,
                                 const std::string& sender_uri, const std::string& origin);

}  // namespace pendyx
