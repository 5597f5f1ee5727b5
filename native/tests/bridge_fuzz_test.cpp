// Random messages through the bridge and the dispatcher: random command
// names, missing, extra and wrong-typed keys, huge texts, deep nesting,
// bytes that are not UTF-8, damaged JSON. Every message gets exactly one
// reply, an error text or a JSON value; a rejected one reaches no command;
// backups land only under the test's home; a good call still works after.
// PENDYX_FUZZ_SEED replays a run, PENDYX_FUZZ_CASES lengthens it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "command_bridge.h"
#include "fakes.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pendyx::testing::FakePlatform;
using pendyx::testing::FakeTray;
using pendyx::testing::FakeWindow;
using pendyx::testing::TempFolder;

namespace {

const char* kPage = "pendyx://localhost/index.html";
const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char* kForeign = "calls are accepted only from the app's own page";

unsigned long env_number(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  const unsigned long value = text ? std::strtoul(text, nullptr, 10) : 0;
  return value ? value : fallback;
}

// How a message went out: with this run's key, without it, or damaged as
// text (it may or may not still read as a call).
enum class Sent { keyed, foreign, damaged };

class Gen {
 public:
  explicit Gen(unsigned long seed) : rng_(seed) {}

  size_t below(size_t n) { return n ? rng_() % n : 0; }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // Valid UTF-8 with controls, separators, multi-byte and astral characters.
  std::string text(size_t max) {
    static const char* odd[] = {"\x01", "\x1b", "\x7f", "/", "\\", ":", "..", ".", "\"", "%00", "%ff", "é",
                                "東", "😀", "\xef\xbf\xbd", "\xe2\x80\xae", "file://", "http://", " ", "\t", ".json"};
    std::string out;
    for (size_t n = below(max + 1); n > 0; --n) {
      if (chance(0.25))
        out += odd[below(std::size(odd))];
      else
        out += static_cast<char>('a' + below(26));
    }
    return out;
  }

  // Any bytes at all, most of them not UTF-8.
  std::string bytes(size_t max) {
    std::string out;
    for (size_t n = below(max + 1); n > 0; --n) out += static_cast<char>(below(256));
    return out;
  }

  json value(int depth) {
    switch (below(depth > 0 ? 9 : 6)) {
      case 0:
        return nullptr;
      case 1:
        return chance(0.5);
      case 2:
        return static_cast<long long>(rng_()) * (chance(0.5) ? -1 : 1);
      case 3:
        return std::uniform_real_distribution<double>(-1e300, 1e300)(rng_);
      case 4:
        return chance(0.05) ? std::string(1 + below(1 << 20), 'x') : text(40);
      case 5:
        return "";
      case 6: {
        json list = json::array();
        for (size_t n = below(5); n > 0; --n) list.push_back(value(depth - 1));
        return list;
      }
      default: {
        json object = json::object();
        for (size_t n = below(5); n > 0; --n) object[chance(0.5) ? key_name() : text(10)] = value(depth - 1);
        return object;
      }
    }
  }

  std::string command() {
    const auto& names = pendyx::command_names();
    std::string name(names[below(names.size())]);
    switch (below(10)) {
      case 0:
        return text(30);
      case 1:
        name.insert(below(name.size() + 1), text(2));
        return name;
      case 2:
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
      default:
        return name;
    }
  }

  // The arguments: mostly the command's own keys, each of the right kind or
  // now and then missing or of another kind; then keys of other commands.
  json args(const std::string& cmd, const fs::path& home) {
    if (chance(0.1)) return value(2);
    json args = json::object();
    for (const char* key : own_keys(cmd)) {
      if (chance(0.1)) continue;
      args[key] = chance(0.85) ? json(good_text(key, home)) : value(2);
    }
    for (size_t n = below(3); n > 0; --n) {
      const std::string key = key_name();
      args[key] = chance(0.5) ? json(good_text(key, home)) : value(2);
    }
    return args;
  }

  // A whole message: mostly a sound one, sometimes damaged as text.
  std::string message(const fs::path& home, Sent& sent) {
    json m = json::object();
    const bool keyed = !chance(0.1);
    sent = keyed ? Sent::keyed : Sent::foreign;
    if (keyed) m["key"] = kKey;
    else if (chance(0.5)) m["key"] = chance(0.5) ? json(text(64)) : value(1);
    const std::string cmd = command();
    if (!chance(0.05)) m["cmd"] = chance(0.9) ? json(cmd) : value(1);
    if (!chance(0.1)) m["args"] = keep_home(args(cmd, home), home);
    if (chance(0.1)) m[text(5)] = value(2);
    std::string out = m.dump();
    if (!chance(0.15)) return out;
    sent = Sent::damaged;
    switch (below(5)) {
      case 0:
        return out.substr(0, below(out.size()));
      case 1:
        // Bytes put into a folder path could make it point anywhere.
        if (out.find("folderPath") != std::string::npos) return bytes(200);
        return out.insert(below(out.size() + 1), bytes(8));
      case 2: {
        const size_t depth = 1 + below(chance(0.5) ? 1000 : 200000);
        const bool arrays = chance(0.5);
        std::string nest;
        for (size_t i = 0; i < depth; ++i) nest += arrays ? "[" : "{\"a\":";
        nest += "1";
        for (size_t i = 0; i < depth; ++i) nest += arrays ? "]" : "}";
        return R"({"key":")" + std::string(kKey) + R"(","cmd":")" + command() + R"(","args":)" + nest + "}";
      }
      case 3:
        return R"({"key":")" + std::string(kKey) + R"(","cmd":"show_notification","args":{"title":"\ud800","body":")" +
               text(5) + R"("}})";
      default:
        return bytes(200);
    }
  }

 private:
  static std::vector<const char*> own_keys(const std::string& cmd) {
    if (cmd == "open_external_url") return {"url"};
    if (cmd == "show_notification") return {"title", "body"};
    if (cmd == "save_backup_to_pc") return {"filename", "content", "folderPath", "folderName"};
    return {};
  }

  std::string key_name() {
    static const char* keys[] = {"url", "title", "body", "filename", "content", "folderPath", "folderName"};
    return keys[below(std::size(keys))];
  }

  // The writer writes wherever it is told: a folder path given as text
  // points into the test's home, or is made relative (and so refused).
  static json keep_home(json args, const fs::path& home) {
    if (!args.is_object() || !args.contains("folderPath") || !args["folderPath"].is_string()) return args;
    std::string path = args["folderPath"].get<std::string>();
    const bool inside = path.rfind(home.string() + "/", 0) == 0 && path.find("..") == std::string::npos;
    if (!inside) path.erase(0, path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'));
    args["folderPath"] = path;
    return args;
  }

  // A text meant for the key.
  std::string good_text(const std::string& key, const fs::path& home) {
    if (key == "url") {
      static const char* schemes[] = {"https://", "http://", "mailto:", "file://", "file:///", "javascript:", "data:",
                                      "", "ftp://", "FILE:", "HtTpS://"};
      return schemes[below(std::size(schemes))] + text(40);
    }
    if (key == "filename") return text(12) + (chance(0.6) ? ".json" : "");
    if (key == "folderPath") return chance(0.8) ? (home / "picked" / text(20)).string() : text(20);
    if (key == "content") return chance(0.05) ? std::string(1 << 20, '{') : text(100);
    return text(30);
  }

  std::mt19937_64 rng_;
};

struct Host {
  FakeWindow window;
  FakePlatform platform;
  FakeTray tray;
  TempFolder home;
  pendyx::CommandBridge bridge{window, platform, &tray, "pendyx://localhost", kKey};
  std::vector<std::pair<bool, std::string>> replies;

  Host() {
    bridge.context().backup_env.getenv = [this](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "HOME") return home.path().string();
      return std::nullopt;
    };
    bridge.context().backup_env.current_dir = [this](std::error_code&) { return home.path(); };
  }

  void send(const std::string& message) {
    bridge.handle(message, kPage, [this](bool ok, const std::string& payload) { replies.emplace_back(ok, payload); });
  }

  bool touched() const {
    return !window.log.empty() || !platform.opened.empty() || !platform.notifications.empty() ||
           !platform.quit_codes.empty() || !tray.attention.empty() || platform.pending_pick;
  }
};

TEST(BridgeFuzz, EveryRandomMessageGetsOneReplyAndForeignOnesReachNothing) {
  // A fixed seed unless one is given, so that CI's result does not change
  // from run to run; "random" explores a new one.
  const char* given = std::getenv("PENDYX_FUZZ_SEED");
  const unsigned long seed =
      given && std::string(given) == "random"
          ? static_cast<unsigned long>(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000)
          : env_number("PENDYX_FUZZ_SEED", 20261216);
  const unsigned long cases = env_number("PENDYX_FUZZ_CASES", 1000);
  std::cout << "fuzz seed " << seed << ", " << cases << " cases (replay with PENDYX_FUZZ_SEED=" << seed << ")\n";
  RecordProperty("fuzz_seed", std::to_string(seed));
  Gen gen(seed);
  Host host;
  for (unsigned long n = 0; n < cases; ++n) {
    Sent sent = Sent::keyed;
    const std::string message = gen.message(host.home.path(), sent);
    const std::string label = "case " + std::to_string(n) + ", seed " + std::to_string(seed) + ": " +
                              message.substr(0, 300);
    host.replies.clear();
    host.window.log.clear();
    host.platform.opened.clear();
    host.platform.notifications.clear();
    host.platform.quit_codes.clear();
    host.tray.attention.clear();
    host.platform.pending_pick = nullptr;

    host.send(message);
    if (host.platform.pending_pick) {
      ASSERT_TRUE(host.replies.empty()) << label << ": the picker answers when it closes";
      auto pick = std::move(host.platform.pending_pick);
      host.platform.pending_pick = nullptr;
      switch (gen.below(4)) {
        case 0:
          pick(pendyx::Answer<std::optional<std::string>>::of(std::nullopt));
          break;
        case 1:
          pick(pendyx::Answer<std::optional<std::string>>::of(gen.bytes(30)));
          break;
        case 2:
          pick(pendyx::Answer<std::optional<std::string>>::of(gen.text(30)));
          break;
        default:
          pick(pendyx::Answer<std::optional<std::string>>::failed("no folder: " + gen.text(30)));
      }
    }
    ASSERT_EQ(host.replies.size(), 1u) << label;
    const auto& [ok, payload] = host.replies[0];
    if (ok) {
      EXPECT_TRUE(json::accept(payload)) << label << ": a value the page can read, got " << payload.substr(0, 200);
    } else {
      EXPECT_FALSE(payload.empty()) << label << ": an error says why";
    }
    if (sent == Sent::foreign) {
      EXPECT_EQ(host.replies[0], std::make_pair(false, std::string(kForeign))) << label;
    }
    if (!ok && payload == kForeign) {
      EXPECT_FALSE(host.touched()) << label << ": a rejected call ran";
    }
    if (ok && json::parse(payload).is_string()) {
      const std::string written = json::parse(payload).get<std::string>();
      if (fs::path(written).is_absolute() && fs::exists(written)) {
        EXPECT_EQ(written.rfind(host.home.path().string(), 0), 0u) << label << ": a backup outside the home";
      }
    }
  }
  host.replies.clear();
  host.send(json{{"key", kKey}, {"cmd", "is_always_on_top"}}.dump());
  ASSERT_EQ(host.replies.size(), 1u);
  EXPECT_TRUE(host.replies[0].first) << host.replies[0].second;
}

// Rows the fuzz found: messages that once crashed the host.
TEST(BridgeFuzz, DeeplyNestedArgumentsGetAnAnswerNotACrash) {
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
    std::string nest;
    for (int i = 0; i < 200000; ++i) nest += open;
    nest += "1";
    for (int i = 0; i < 200000; ++i) nest += close;
    for (const char* cmd : {"show_notification", "is_always_on_top", "no_such"}) {
      Host host;
      host.send(R"({"key":")" + std::string(kKey) + R"(","cmd":")" + cmd + R"(","args":)" + nest + "}");
      ASSERT_EQ(host.replies.size(), 1u) << cmd;
      EXPECT_EQ(host.replies[0].first, std::string(cmd) == "is_always_on_top") << cmd << ": " << host.replies[0].second;
    }
  }
}

}  // namespace
