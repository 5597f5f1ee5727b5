/*
 * Runs CommandBridge::handle from message text to reply, with a fake window and fake host services
 * behind it. A JSON call goes in with its sender's address, and the reply comes back through a
 * callback as a success flag and a payload. One test follows accepted calls to their answers; the
 * other shows that refused calls leave the fakes untouched.
 */
#include "command_bridge.h"

#include <gtest/gtest.h>

#include "fakes.h"

using nlohmann::json;
using pendyx::testing::FakePlatform;
using pendyx::testing::FakeWindow;

namespace {

struct Replies {
  std::vector<std::pair<bool, std::string>> got;
  // The callback holds a pointer to this object, so the Replies must still exist when the bridge
  // answers. All callbacks add to one list: got[2] belongs to the third handle call only while
  // each call answers once, before the next is sent.
  pendyx::MessageReply reply() {
    return [this](bool ok, const std::string& payload) { got.emplace_back(ok, payload); };
  }
};

const char* kPage = "pendyx://localhost/index.html";

TEST(CommandBridge, AcceptedCallsGetOneJsonReply) {
  FakeWindow window;
  FakePlatform host;
  pendyx::CommandBridge bridge(window, host, nullptr, "pendyx://localhost", "k3y");
  Replies r;
  bridge.handle(json{{"key", "k3y"}, {"cmd", "toggle_always_on_top"}, {"args", nullptr}}.dump(), kPage, r.reply());
  bridge.handle(json{{"key", "k3y"}, {"cmd", "minimize_window"}}.dump(), kPage, r.reply());
  bridge.handle(json{{"key", "k3y"}, {"cmd", "open_external_url"}, {"args", {{"url", "notepad"}}}}.dump(), kPage,
                r.reply());
  bridge.handle(json{{"key", "k3y"}, {"cmd", "no_such"}}.dump(), kPage, r.reply());
  ASSERT_EQ(r.got.size(), 4u);
  // A success payload is JSON text, so a toggle that ends switched on arrives as true and a
  // command without a result as null.
  EXPECT_EQ(r.got[0], std::make_pair(true, std::string("true")));
  EXPECT_EQ(r.got[1], std::make_pair(true, std::string("null")));
  EXPECT_FALSE(r.got[2].first);
  // An error payload is plain text, not a quoted JSON string.
  EXPECT_EQ(r.got[3], std::make_pair(false, std::string("command no_such not found")));
}

TEST(CommandBridge, RejectedMessagesReachNoCommand) {
  FakeWindow window;
  FakePlatform host;
  pendyx::CommandBridge bridge(window, host, nullptr, "pendyx://localhost", "k3y");
  Replies r;
  const std::string exit_call = json{{"key", "k3y"}, {"cmd", "exit_app"}}.dump();
  bridge.handle(exit_call, "https://example.org/", r.reply());
  bridge.handle(json{{"cmd", "exit_app"}}.dump(), kPage, r.reply());
  bridge.handle(json{{"key", "guess"}, {"cmd", "exit_app"}}.dump(), kPage, r.reply());
  ASSERT_EQ(r.got.size(), 3u);
  for (const auto& [ok, text] : r.got) {
    EXPECT_FALSE(ok);
    // All three refusals read the same, so the reply does not tell a wrong sender from a wrong
    // key.
    EXPECT_EQ(text, "calls are accepted only from the app's own page");
  }
  EXPECT_TRUE(host.quit_codes.empty());
  EXPECT_TRUE(window.log.empty());
}

}  // namespace
