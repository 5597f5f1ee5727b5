/*
 * Exercises invoke_handler, which finds a command by name, decodes its JSON arguments, acts on the
 * window, host services, tray or backup folder, and hands an Answer to a callback. A Dispatch
 * fixture holds fakes for these and a temporary home folder; a test makes a call on it, then
 * compares the collected answers with what the fakes recorded. Window commands answer during the
 * call, while the folder picker answers only when the test closes it. The last two tests cover the
 * helpers that turn raw clipboard bytes into text and web addresses.
 */
#include "commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "text_utf8.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using pendyx::Answer;
using pendyx::CommandContext;
using pendyx::Json;
using pendyx::testing::FakePlatform;
using pendyx::testing::FakeTray;
using pendyx::testing::FakeWindow;

namespace {

// The value of an answer; null for a failure.
Json value_of(const Answer<Json>& answer) { return answer.ok() ? answer.value() : Json(); }

// One isolated run of the dispatcher. Members are initialised in the order they are declared, and
// ctx is built from window, host and tray, so it has to stay below them. The lambdas and ctx point
// back into this object, so it must not be copied or moved.
struct Dispatch {
  FakeWindow window;
  FakePlatform host;
  FakeTray tray;
  fs::path home;
  CommandContext ctx{window, host, &tray};
  std::vector<Answer<Json>> answers;

  Dispatch() {
    // The process id keeps test processes running side by side apart, and the object's address
    // does the same for fixtures alive together in one process, as in tests that hold two of them.
    home = fs::temp_directory_path() /
           ("pendyx-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(home);
    // Only HOME has a value; any other variable asked for through this hook reads as unset, so the
    // settings of the machine running the tests do not steer where backups go.
    ctx.backup_env.getenv = [this](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "HOME") return home.string();
      return std::nullopt;
    };
  }
  ~Dispatch() { fs::remove_all(home); }

  // The result says whether the name was handled, not whether the command succeeded: a call
  // refused for its arguments still returns true and puts its error in answers. Answers pile up
  // over several calls on one fixture.
  bool call(const std::string& name, const Json& args = Json::object()) {
    return pendyx::invoke_handler(name, args, ctx, [this](Answer<Json> o) { answers.push_back(o); });
  }
  // The one answer of a command that answers at once.
  Answer<Json> only(const std::string& name, const Json& args = Json::object()) {
    // Expects one answer in the whole list, so using this again on the same fixture needs
    // answers.clear() first. If no answer came, a failure is returned, since back() on an empty
    // vector is undefined.
    EXPECT_TRUE(call(name, args)) << name;
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? Answer<Json>::failed("no answer") : answers.back();
  }
  // Looks at window calls, opened targets, notifications, quit codes and files under home. Tray
  // attention and a waiting folder pick are not part of it.
  bool nothing_touched() const {
    return window.log.empty() && host.opened.empty() && host.notifications.empty() && host.quit_codes.empty() &&
           fs::is_empty(home);
  }
};

TEST(Dispatcher, NamesOutsideTheCommandsAreLeftUnhandled) {
  // Near misses of real names: one letter short, a space at the end, other capitals, one letter
  // too many. The lookup has to match the whole name exactly. A url goes along so that a name
  // wrongly taken for open_external_url would leave a trace.
  for (const char* name :
       {"", "exit", "exit_ap", "exit_app ", "Exit_App", "open_external_urls", "plugin:window|minimize"}) {
    Dispatch d;
    EXPECT_FALSE(d.call(name, {{"url", "https://x"}})) << name;
    EXPECT_TRUE(d.answers.empty()) << name;
    EXPECT_TRUE(d.nothing_touched()) << name;
  }
  // For such a name invoke_handler just returns false and gives no answer; the error text comes
  // from this separate function.
  EXPECT_EQ(pendyx::unknown_command_error("nope"), "command nope not found");
}

TEST(Dispatcher, EachCommandNameIsHandled) {
  // Written out by hand and not read from command_names(), so a command that is renamed or dropped
  // fails here. A new command has to be added to be covered.
  const char* names[] = {
      "open_external_url",   "pick_backup_folder",   "save_backup_to_pc", "show_notification", "flash_window",
      "clear_flash_window",  "toggle_always_on_top", "is_always_on_top",  "minimize_window",   "toggle_maximize_window",
      "is_window_maximized", "close_window",         "exit_app",          "start_drag",        "get_data_folder_state",
      "set_dark_theme",      "set_window_edge",   "read_clipboard_html"};
  for (const char* name : names) {
    Dispatch d;
    // One set of arguments serves all the commands: each takes the keys it needs and ignores the
    // others. Only the return value is checked, because pick_backup_folder has not answered at
    // this point.
    Json args = {
        {"url", "https://example.org"}, {"title", "t"}, {"body", "b"}, {"filename", "b.json"}, {"content", "{}"},
        {"dark", true}, {"top", "#101010"}, {"right", "#101010"}, {"bottom", "#101010"}, {"left", "#101010"}};
    EXPECT_TRUE(d.call(name, args)) << name;
  }
}

// The error is compared word for word, so a change in wording has to be made here as well.
struct DecodeCase {
  const char* command;
  Json args;
  const char* error;
};

TEST(Dispatcher, BadArgumentsRejectBeforeTheBodyRuns) {
  // For a required key, an absent key, a null and an args value that is an array instead of an
  // object all count as missing. A value of the wrong kind is named in the error, and optional
  // keys show themselves by "or null" in what was expected.
  const std::vector<DecodeCase> cases = {
      {"open_external_url", Json::object(),
       "invalid argument `url` for command `open_external_url`: missing required key"},
      {"open_external_url",
       {{"url", nullptr}},
       "invalid argument `url` for command `open_external_url`: missing required key"},
      {"open_external_url",
       {{"url", 5}},
       "invalid argument `url` for command `open_external_url`: expected text, got a number"},
      {"open_external_url", Json::array({"https://x"}),
       "invalid argument `url` for command `open_external_url`: missing required key"},
      {"show_notification",
       {{"title", "t"}},
       "invalid argument `body` for command `show_notification`: missing required key"},
      {"show_notification",
       {{"title", true}, {"body", "b"}},
       "invalid argument `title` for command `show_notification`: expected text, got a boolean"},
      {"save_backup_to_pc",
       {{"folderPath", 3}, {"filename", "a.json"}, {"content", ""}},
       "invalid argument `folderPath` for command `save_backup_to_pc`: expected text or null, got a number"},
      {"save_backup_to_pc",
       {{"folderName", Json::object()}, {"filename", "a.json"}, {"content", ""}},
       "invalid argument `folderName` for command `save_backup_to_pc`: expected text or null, got an object"},
      {"save_backup_to_pc",
       {{"filename", "a.json"}},
       "invalid argument `content` for command `save_backup_to_pc`: missing required key"},
      {"save_backup_to_pc",
       {{"filename", Json::array({"a"})}, {"content", "x"}},
       "invalid argument `filename` for command `save_backup_to_pc`: expected text, got an array"},
      {"save_backup_to_pc",
       {{"filename", "a.json"}, {"content", "x"}, {"keepExisting", "yes"}},
       "invalid argument `keepExisting` for command `save_backup_to_pc`: expected a boolean or null, got text"},
  };
  for (const auto& c : cases) {
    Dispatch d;
    Answer<Json> out = d.only(c.command, c.args);
    EXPECT_FALSE(out.ok()) << c.command << " " << c.args.dump();
    EXPECT_EQ(out.error(), c.error) << c.args.dump();
    // One bad argument stops the whole command even when the others are sound, as with title =
    // true beside a good body.
    EXPECT_TRUE(d.nothing_touched()) << c.args.dump();
  }
}

TEST(Dispatcher, NullFolderKeysMeanAbsentAndExtraKeysAreIgnored) {
  Dispatch d;
  // With no folder given, the file goes to Downloads/Pendyx-Backups under HOME. The home folder
  // starts empty, so the command has to create both levels itself.
  Answer<Json> out = d.only("save_backup_to_pc", {{"folderPath", nullptr},
                                                    {"folderName", nullptr},
                                                    {"filename", "pendyx-backup-x.json"},
                                                    {"content", "{\"v\":1}"},
                                                    {"unexpected", 42}});
  ASSERT_TRUE(out.ok()) << out.error();
  const fs::path expected = d.home / "Downloads" / "Pendyx-Backups" / "pendyx-backup-x.json";
  EXPECT_EQ(value_of(out), expected.string());
  EXPECT_TRUE(fs::exists(expected));
}

TEST(Dispatcher, KeepExistingWritesBesideAFileOfTheSameName) {
  Dispatch d;
  const Json args = {{"filename", "pendyx-before-restore-x.json"}, {"content", "second"}, {"keepExisting", true}};
  const fs::path folder = d.home / "Downloads" / "Pendyx-Backups";
  fs::create_directories(folder);
  pendyx::testing::write_file(folder / "pendyx-before-restore-x.json", "first");
  // The older file keeps its name and text, and the new one gets a number before the extension:
  // pendyx-before-restore-x.json is taken, so "second" goes to pendyx-before-restore-x-2.json. The
  // answer must name the file really written, not the one asked for.
  Answer<Json> out = d.only("save_backup_to_pc", args);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(value_of(out), (folder / "pendyx-before-restore-x-2.json").string());
  EXPECT_EQ(pendyx::testing::read_file(folder / "pendyx-before-restore-x.json"), "first");
  EXPECT_EQ(pendyx::testing::read_file(folder / "pendyx-before-restore-x-2.json"), "second");
}

// The log lists the window calls in order, so an extra query or a swapped pair fails the row even
// when the value is right.
struct ResultCase {
  const char* command;
  Json value;
  std::vector<std::string> log;
};

TEST(Dispatcher, WindowCommandsAnswerTheirResults) {
  // The toggles read the state, then ask for its opposite, and answer the new state: from false
  // they log the query, then the change, and answer true. close_window hides here because the fake
  // tray is shown unless a test says otherwise.
  const std::vector<ResultCase> cases = {
      {"is_always_on_top", false, {"is_always_on_top"}},
      {"is_window_maximized", false, {"is_maximized"}},
      {"minimize_window", nullptr, {"minimize"}},
      {"close_window", nullptr, {"hide"}},
      {"start_drag", nullptr, {"start_dragging"}},
      {"flash_window", nullptr, {"attention(on)"}},
      {"clear_flash_window", nullptr, {"attention(off)"}},
      {"toggle_maximize_window", true, {"is_maximized", "maximize"}},
      {"toggle_always_on_top", true, {"is_always_on_top", "set_always_on_top(true)"}},
  };
  for (const auto& c : cases) {
    Dispatch d;
    Answer<Json> out = d.only(c.command);
    EXPECT_TRUE(out.ok()) << c.command;
    EXPECT_EQ(value_of(out), c.value) << c.command;
    EXPECT_EQ(d.window.log, c.log) << c.command;
  }
}

TEST(Dispatcher, FailedWindowOperationsRejectWithTheirOwnText) {
  // Reads the real list of names, so a new command is tried without being added here. The skipped
  // ones work through the host services, the backup files or the data folder; a new command that
  // does not need the window has to join them, or it succeeds and fails this test.
  for (auto name : pendyx::command_names()) {
    const std::string command(name);
    if (command == "open_external_url" || command == "pick_backup_folder" || command == "save_backup_to_pc" ||
        command == "show_notification" || command == "exit_app" || command == "get_data_folder_state" ||
        command == "read_clipboard_html") {
      continue;
    }
    Dispatch d;
    d.window.fail_with = "the window is gone";
    // The dark flag and four valid colours are sent to every command, so that set_dark_theme and
    // set_window_edge get past decoding and fail on the window, not on their arguments.
    Answer<Json> out = d.only(command, {{"dark", true}, {"top", "#000000"}, {"right", "#000000"}, {"bottom", "#000000"},
                                        {"left", "#000000"}});
    EXPECT_FALSE(out.ok()) << command;
    EXPECT_EQ(out.error(), "the window is gone") << command;
  }
}

TEST(Dispatcher, TogglesReturnToWhereTheyStarted) {
  Dispatch d;
  d.call("toggle_always_on_top");
  d.call("toggle_always_on_top");
  ASSERT_EQ(d.answers.size(), 2u);
  EXPECT_EQ(value_of(d.answers[0]), true);
  EXPECT_EQ(value_of(d.answers[1]), false);
  EXPECT_FALSE(d.window.on_top);

  Dispatch m;
  // Starting maximised takes the unmaximize branch first, which the table of results above does
  // not reach.
  m.window.maximized = true;
  m.call("toggle_maximize_window");
  m.call("toggle_maximize_window");
  ASSERT_EQ(m.answers.size(), 2u);
  EXPECT_EQ(value_of(m.answers[0]), false);
  EXPECT_EQ(value_of(m.answers[1]), true);
  // is_maximized comes before each change: the state is asked for every time and not remembered,
  // so a window the user resized in between is still toggled from where it really is.
  EXPECT_EQ(m.window.log, (std::vector<std::string>{"is_maximized", "unmaximize", "is_maximized", "maximize"}));
}

TEST(Dispatcher, FlashingTwiceThenClearingOnceStops) {
  Dispatch d;
  d.call("flash_window");
  d.call("flash_window");
  d.call("clear_flash_window");
  EXPECT_FALSE(d.window.attention);
  // Flashing is a switch and not a count, so one clear ends two starts. The tray is told each
  // time, repeats included.
  EXPECT_EQ(d.tray.attention, (std::vector<bool>{true, true, false}));
}

TEST(Dispatcher, CloseMinimisesWhenNoTrayCanBringTheWindowBack) {
  Dispatch d;
  // Without a tray icon a hidden window could not be brought back, so closing must minimise it and
  // leave it visible; with an icon it is hidden.
  d.tray.shown = false;
  EXPECT_TRUE(d.only("close_window").ok());
  EXPECT_EQ(d.window.log, (std::vector<std::string>{"minimize"}));
  EXPECT_TRUE(d.window.visible);
}

TEST(Dispatcher, ExitAppAnswersAndAsksForExitCodeZero) {
  Dispatch d;
  EXPECT_EQ(value_of(d.only("exit_app")), nullptr);
  // value_of gives null for a failure too, so the recorded code is what shows that the command
  // ran.
  EXPECT_EQ(d.host.quit_codes, (std::vector<int>{0}));
}

TEST(Dispatcher, NotificationTextsPassUnchanged) {
  Dispatch d;
  // The body has characters that mean something in HTML; they must reach the host as sent, neither
  // escaped nor stripped.
  EXPECT_EQ(value_of(d.only("show_notification", {{"title", ""}, {"body", "<b>Tea & cake</b>"}})), nullptr);
  ASSERT_EQ(d.host.notifications.size(), 1u);
  EXPECT_EQ(d.host.notifications[0].first, "");
  EXPECT_EQ(d.host.notifications[0].second, "<b>Tea & cake</b>");
}

TEST(Dispatcher, DataFolderStateAnswersRoomAndDatabaseFiles) {
  Dispatch d;
  d.ctx.data_folder = d.home / "data";
  // The database folders exist but hold no file yet, so indexedDbPresent must be false: folders
  // alone do not count. Adding IndexedDB.sqlite3 further down turns it true.
  fs::create_directories(d.ctx.data_folder / "databases/indexeddb/v1/pendyx_localhost_0/A1");
  Answer<Json> out = d.only("get_data_folder_state");
  ASSERT_TRUE(out.ok()) << out.error();
  const Json state = value_of(out);
  // The kind is asserted first because reading a null as a number would throw.
  ASSERT_TRUE(state["freeBytes"].is_number_unsigned()) << state.dump();
  EXPECT_GT(state["freeBytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(state["indexedDbPresent"], false);
  EXPECT_EQ(state["folder"], d.ctx.data_folder.string());
  EXPECT_EQ(state["storageLeftUncleaned"], Json::array());
  EXPECT_EQ(state["localStorageHeld"], false);
  fs::create_directories(d.ctx.data_folder / "localstorage");
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before the command looks for it.
  std::ofstream(d.ctx.data_folder / "localstorage/pendyx_localhost_0.localstorage") << "x";
  d.answers.clear();
  EXPECT_EQ(value_of(d.only("get_data_folder_state"))["localStorageHeld"], true);
  // A hook for reporting files that could not be cleaned; its list goes into the answer as it is.
  // Before it is set, the answer holds an empty list.
  d.ctx.storage_left_uncleaned = [] { return std::vector<std::string>{"localstorage/a.localstorage"}; };
  d.answers.clear();
  EXPECT_EQ(value_of(d.only("get_data_folder_state"))["storageLeftUncleaned"], Json({"localstorage/a.localstorage"}));

  std::ofstream(d.ctx.data_folder / "databases/indexeddb/v1/pendyx_localhost_0/A1/IndexedDB.sqlite3") << "x";
  d.answers.clear();
  EXPECT_EQ(value_of(d.only("get_data_folder_state"))["indexedDbPresent"], true);

  // The engine's default folder: nothing to tell.
  Dispatch none;
  // Without a data folder the fields are null and not false or 0, which keeps "not looked at"
  // apart from "looked and found nothing".
  EXPECT_EQ(value_of(none.only("get_data_folder_state")),
            (Json{{"freeBytes", nullptr}, {"indexedDbPresent", nullptr}, {"folder", nullptr}, {"localStorageHeld", nullptr},
                   {"storageLeftUncleaned", Json::array()}}));
  EXPECT_TRUE(none.nothing_touched());
}

// Value is null both for a cancelled pick and for a failed one; ok tells them apart.
struct PickCase {
  Answer<std::optional<std::string>> picked;
  bool ok;
  Json value;
};

TEST(Dispatcher, PickBackupFolderAnswersWhenThePickerCloses) {
  using Picked = Answer<std::optional<std::string>>;
  // Closing the picker without a choice is a success that answers null. A path with the bytes FF
  // FE is refused, since those never occur in UTF-8 and JSON text could not carry them.
  const std::vector<PickCase> cases = {
      {Picked::of(std::nullopt), true, nullptr},
      {Picked::of(std::string("/home/u/Backups")), true, "/home/u/Backups"},
      {Picked::of(std::string("/home/u/\xff\xfe")), false, nullptr},
      {Picked::failed("portal went away"), false, nullptr},
  };
  for (const auto& c : cases) {
    Dispatch d;
    ASSERT_TRUE(d.call("pick_backup_folder"));
    EXPECT_TRUE(d.answers.empty()) << "answered before the picker closed";
    // Asserted, so a command that never opened the picker ends the test here instead of calling an
    // empty callback.
    ASSERT_TRUE(d.host.pending_pick);
    d.host.pending_pick(c.picked);
    ASSERT_EQ(d.answers.size(), 1u);
    EXPECT_EQ(d.answers[0].ok(), c.ok);
    EXPECT_EQ(value_of(d.answers[0]), c.value);
  }
}

}  // namespace

// The colours go into a style sheet: only "#rrggbb" is taken, and nothing
// reaches the window when one side is wrong.
TEST(Dispatcher, SetWindowEdgeTakesFourHexColoursAndNothingElse) {
  // Capital and small hex digits are both accepted, and the log must show them as sent, in the
  // order top, right, bottom, left.
  const Json good = {{"top", "#1E2430"}, {"right", "#f7f4ef"}, {"bottom", "#F7F4EF"}, {"left", "#1e2430"}};
  {
    Dispatch d;
    EXPECT_TRUE(d.only("set_window_edge", good).ok());
    EXPECT_EQ(d.window.log, std::vector<std::string>{"edge(#1E2430 #f7f4ef #F7F4EF #1e2430)"});
  }
  // Among these are the short form, a letter beyond f, a colour name and a digit too many. The one
  // with braces begins with a valid colour, so a check of its first seven characters alone would
  // let the rest into the style sheet.
  for (const char* bad : {"#fff", "#12345g", "red", "#123456; } * { color: red", "", "#1234567"}) {
    Json args = good;
    args["left"] = bad;
    Dispatch d;
    EXPECT_FALSE(d.only("set_window_edge", args).ok()) << bad;
    EXPECT_TRUE(d.window.log.empty()) << bad;
  }
  Json missing = good;
  missing.erase("bottom");
  Dispatch d;
  EXPECT_FALSE(d.only("set_window_edge", missing).ok());
  EXPECT_TRUE(d.window.log.empty());
}

TEST(Dispatcher, SetDarkThemeFollowsThePageAndRejectsAnythingButABoolean) {
  for (bool dark : {true, false}) {
    Dispatch d;
    Answer<Json> out = d.only("set_dark_theme", {{"dark", dark}});
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(d.window.log, std::vector<std::string>{dark ? "dark_look(on)" : "dark_look(off)"});
  }
  // Nothing is converted: neither the text "yes" nor the number 1 counts as true. An empty object
  // and null arguments both lack the key.
  for (const Json& args : {Json{{"dark", "yes"}}, Json{{"dark", 1}}, Json::object(), Json()}) {
    Dispatch d;
    Answer<Json> out = d.only("set_dark_theme", args);
    EXPECT_FALSE(out.ok()) << args.dump();
    EXPECT_TRUE(d.window.log.empty()) << args.dump();
  }
}

TEST(Dispatcher, ReadClipboardHtmlAnswersTheMarkupAndItsSource) {
  Dispatch d;
  d.host.clipboard = Answer<pendyx::ClipboardMarkup>::of({"<a href=\"/docs\">d</a>", "https://x.org/p"});
  Answer<Json> out = d.only("read_clipboard_html");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(value_of(out), (Json{{"html", "<a href=\"/docs\">d</a>"}, {"sourceUrl", "https://x.org/p"}}));
  EXPECT_TRUE(d.nothing_touched());

  Dispatch failing;
  failing.host.clipboard = Answer<pendyx::ClipboardMarkup>::failed("no clipboard");
  Answer<Json> failed = failing.only("read_clipboard_html");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no clipboard");
}

TEST(Utf8, ClipboardTargetsAsText) {
  using namespace std::string_literals;
  // Rows with NUL bytes need the s suffix, which keeps the full length; a plain literal would end
  // at the first NUL. In the row with the FF FE mark, the pair E9 00 is U+00E9, which UTF-8 writes
  // as C3 A9.
  const struct {
    std::string bytes;
    const char* text;
  } rows[] = {
      {"<a href=\"mailto:a@b.org\">a</a>", "<a href=\"mailto:a@b.org\">a</a>"},
      {"x\0"s, "x"},                                   // a NUL at the end, as some owners send
      {"\xff\xfe<\0p\0>\0\xe9\0"s, "<p>\xc3\xa9"},      // UTF-16 with its byte order mark
      {"\xfe\xff\0<\0p\0>"s, "<p>"},                     // big-endian
      {"h\0t\0t\0p\0"s, "http"},                         // UTF-16LE without a mark (a browser's private target)
      {"a\xff", "a\xef\xbf\xbd"},                         // bytes that are no UTF-8
  };
  // Bytes that fit no encoding do not make the call fail: the FF after "a" becomes EF BF BD, the
  // replacement character U+FFFD.
  for (const auto& row : rows) EXPECT_EQ(pendyx::clipboard_text(row.bytes), row.text) << row.bytes;
}

TEST(Utf8, ClipboardSourceAddressesAreWebPagesOnly) {
  using namespace std::string_literals;
  // Only the first line is the address, so the title after the line break is dropped. UTF-16 is
  // decoded first, and the scheme may be in capitals, which are kept. Another scheme, a missing
  // host or a space inside gives an empty address.
  const struct {
    std::string bytes;
    const char* url;
  } rows[] = {
      {"https://docs.example.org/guide/\nGuide", "https://docs.example.org/guide/"},
      {"HTTP://x.org/a", "HTTP://x.org/a"},
      {"h\0t\0t\0p\0:\0/\0/\0x\0.\0o\0r\0g\0"s, "http://x.org"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"https://", ""},
      {"https://x.org/a b", ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(pendyx::clipboard_source_url(row.bytes), row.url) << row.bytes;
}

