/*
 * Makes a run's key, builds the script that carries it into the page, and checks the messages that
 * come back. The script posts {key, cmd, args} to the host; check_bridge_message tests the
 * sender's address first, then the key, then the shape of the call, and hands on a BridgeCall.
 * Both ends must be given the same key string, or the page's calls are all refused.
 */
#include "bridge_protocol.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "app.h"

namespace pendyx {

std::string make_bridge_key() {
  unsigned char bytes[32];
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal, so the loop
  // carries on from `filled` until all 32 are there.
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for the bridge key");
    }
    filled += static_cast<size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first, so that the byte 0x3f becomes "3f".
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

// When the web view offers no handler of this name, the script returns before defining anything,
// and the page finds neither object.
std::string bridge_script(const std::string& key) {
  // The key is hex, so it needs no escaping inside the string literal.
  return R"JS((function () {
  'use strict';
  var key = ')JS" +
         key + R"JS(';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[')JS" +
         std::string(kBridgeHandlerName) + R"JS('];
  if (!handler || typeof handler.postMessage !== 'function') return;
  // Taken now, before any page script runs, so none can see the key.
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var keys = Object.keys;
  var wellFormed = String.prototype.toWellFormed;
  // Texts and names lose lone surrogates (as U+FFFD), which the host's JSON
  // reader refuses.
  function plain(name, value) {
    if (typeof value === 'string') return wellFormed.call(value);
    if (!value || typeof value !== 'object' || Array.isArray(value)) return value;
    var out = {};
    keys(value).forEach(function (k) { out[wellFormed.call(k)] = value[k]; });
    return out;
  }
  // Arguments go as plain JSON data: the engine leaves a call unanswered for
  // ever when it cannot carry a value (a function, a symbol, a throwing
  // getter, very deep nesting), where JSON drops it or throws at once.
  function asData(args) {
    var text = args === undefined ? undefined : stringify(args, plain);
    return text === undefined ? null : parse(text);
  }
  function invoke(cmd, args) {
    try {
      return Promise.resolve(post({ key: key, cmd: wellFormed.call(String(cmd)), args: asData(args) }));
    } catch (err) {
      return Promise.reject(err);
    }
  }
  ['__PENDYX__', '__PENDYX_INTERNALS__'].forEach(function (name) {
    Object.defineProperty(window, name, {
      value: Object.freeze({ invoke: invoke }),
      writable: false,
      configurable: false,
      enumerable: false
    });
  });
})();
)JS";
}

namespace {

// Compares without stopping at the first difference.
bool same_key(const std::string& given, const std::string& expected) {
  // The loop below indexes both texts by one length, so unequal sizes must leave here.
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  // Differing bits pile up in `diff`: '1' against '3' gives 0x31 ^ 0x33 = 2, and no later match
  // can clear it.
  for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

Answer<BridgeCall> rejected(std::string why) { return Answer<BridgeCall>::failed(std::move(why)); }

}  // namespace

Answer<BridgeCall> check_bridge_message(const std::string& message_json, const std::string& expected_key,
                                 const std::string& sender_uri, const std::string& origin) {
  if (!is_app_uri(sender_uri, origin)) return rejected("calls are accepted only from the app's own page");
  // With exceptions off, broken JSON yields a discarded value, which is not an object and so falls
  // to the key check below.
  nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
  auto key = message.is_object() ? message.find("key") : message.end();
  // An empty expected key refuses every message, even one whose own key is empty.
  if (expected_key.empty() || !message.is_object() || key == message.end() || !key->is_string() ||
      !same_key(key->get<std::string>(), expected_key)) {
    return rejected("calls are accepted only from the app's own page");
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return rejected("malformed bridge message");
  // Missing and null arguments both end up as {}. Other JSON kinds pass through unchanged, and
  // ArgReader then finds no keys in them unless they are objects.
  BridgeCall call{cmd->get<std::string>(), nlohmann::json::object()};
  auto args = message.find("args");
  // Moved, not copied: a copy recurses once per level, and a deeply nested
  // argument would overflow the stack.
  if (args != message.end() && !args->is_null()) call.args = std::move(*args);
  return Answer<BridgeCall>::of(std::move(call));
}

}  // namespace pendyx
