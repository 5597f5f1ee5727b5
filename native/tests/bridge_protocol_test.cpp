/*
 * Checks the gate a page message passes before a command can run, and the per-run key that gate
 * relies on. The rows hand check_bridge_message a message text, the expected key, the sender's
 * address and the allowed origin, then compare the verdict, and for accepted calls the command and
 * arguments read out of the JSON. The last test covers how the key is made and placed in the
 * script. Only constants are shared, so the tests can run in any order.
 */
#include "bridge_protocol.h"

#include <gtest/gtest.h>

#include <regex>

using nlohmann::json;

namespace {

// As long as the keys make_bridge_key must produce, so cutting one character off gives a
// 63-character prefix that has to fail.
const std::string kKey = std::string(64, 'a');
const std::string kPage = "pendyx://localhost/index.html";
const std::string kOrigin = "pendyx://localhost";

struct MessageCase {
  const char* label;
  std::string message;
  std::string sender;
  bool accepted;
};

TEST(BridgeMessages, OnlyOurPageWithThisRunsKeyGetsThrough) {
  // Rows about the sender reuse this sound message, and rows about the message keep kPage, so a
  // refusal points at the part that was varied.
  const std::string good = json{{"key", kKey}, {"cmd", "is_always_on_top"}, {"args", nullptr}}.dump();
  const std::vector<MessageCase> cases = {
      {"our page", good, kPage, true},
      {"origin alone", good, "pendyx://localhost", true},
      {"other page of our origin", good, "pendyx://localhost/sidepanel/sidepanel.html", true},
      {"no key", json{{"cmd", "is_always_on_top"}}.dump(), kPage, false},
      {"wrong key", json{{"key", std::string(64, 'b')}, {"cmd", "x"}}.dump(), kPage, false},
      {"key prefix", json{{"key", kKey.substr(0, 63)}, {"cmd", "x"}}.dump(), kPage, false},
      {"key not text", json{{"key", 1}, {"cmd", "x"}}.dump(), kPage, false},
      {"web page", good, "https://example.org/", false},
      {"look-alike host", good, "pendyx://localhost.example.org/", false},
      {"look-alike port", good, "pendyx://localhost:8080/", false},
      {"other host", good, "pendyx://evil/index.html", false},
      {"file page", good, "file:///tmp/x.html", false},
      {"blank view", good, "", false},
      {"about", good, "about:blank", false},
      {"not JSON", "{nope", kPage, false},
      {"not an object", "[1,2]", kPage, false},
      {"no command", json{{"key", kKey}}.dump(), kPage, false},
      {"command not text", json{{"key", kKey}, {"cmd", 7}}.dump(), kPage, false},
  };
  for (const auto& c : cases) {
    auto check = pendyx::check_bridge_message(c.message, kKey, c.sender, kOrigin);
    EXPECT_EQ(check.ok(), c.accepted) << c.label << ": " << check.error();
  }
}

TEST(BridgeMessages, AnEmptyExpectedKeyAcceptsNothing) {
  // Message and expected key agree here and the sender is the app's page, so only a rule against
  // an empty key itself can refuse the call.
  const std::string message = json{{"key", ""}, {"cmd", "exit_app"}}.dump();
  EXPECT_FALSE(pendyx::check_bridge_message(message, "", kPage, kOrigin).ok());
}

TEST(BridgeMessages, ArgumentsArriveAsSentAndNullBecomesEmpty) {
  auto with_args = pendyx::check_bridge_message(
      json{{"key", kKey}, {"cmd", "open_external_url"}, {"args", {{"url", "https://x"}}}}.dump(), kKey, kPage, kOrigin);
  ASSERT_TRUE(with_args.ok());
  EXPECT_EQ(with_args->command, "open_external_url");
  EXPECT_EQ(with_args->args, (json{{"url", "https://x"}}));

  // No args member is sent at all; the result must still be an object, {} and not null.
  auto without = pendyx::check_bridge_message(json{{"key", kKey}, {"cmd", "exit_app"}}.dump(), kKey, kPage, kOrigin);
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->args, json::object());
}

TEST(BridgeKey, IsFreshRandomHexAndOnlyInTheInjectedScript) {
  const std::string a = pendyx::make_bridge_key();
  const std::string b = pendyx::make_bridge_key();
  // regex_match has to cover the whole string, so 63 or 65 digits, or one capital letter, would
  // fail.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}")));
  EXPECT_NE(a, b);
  const std::string script = pendyx::bridge_script(a);
  EXPECT_NE(script.find("'" + a + "'"), std::string::npos);
  EXPECT_NE(script.find("__PENDYX__"), std::string::npos);
  EXPECT_NE(script.find("__PENDYX_INTERNALS__"), std::string::npos);
}

}  // namespace
