/*
 * Looks up a command by name, decodes its JSON arguments and runs it against the window, the
 * platform or the tray, answering through a Responder. invoke_handler walks the table and gives
 * the matching handler a fresh ArgReader; a handler with arguments reads them all, lets `rejected`
 * answer a decoding error, and only then acts. The reader lives no longer than that call, so a
 * handler that answers from a callback captures the responder by value and nothing of the reader.
 */
#include "commands.h"

#include <algorithm>
#include <cctype>

#include <vector>

#include "startup.h"
#include "storage_wipe.h"
#include "text_utf8.h"
#include "tray_logic.h"
#include "url_policy.h"

namespace pendyx {

namespace {

// Words the kind of a value for error texts, with the article included, as in "expected text, got
// a number".
const char* json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "text";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unknown value";
  }
}

// Reads named arguments; the first failure is kept and the rest are skipped,
// so a command checks `ok()` once before its body runs.
class ArgReader {
 public:
  // Keeps a view and a reference, not copies: the command name and the arguments must both outlive
  // the reader.
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // Refuses a missing key and null alike, but accepts an empty text. The value returned after a
  // failure is only a filler, so it must not be used before `ok()` has been checked.
  std::string text(const char* key) {
    const Json* value = find(key);
    // An earlier argument has already failed; leaving here keeps that first error from being
    // overwritten.
    if (!error_.empty()) return {};
    if (!value || value->is_null()) {
      fail(key, "missing required key");
      return {};
    }
    if (!value->is_string()) {
      fail(key, std::string("expected text, got ") + json_kind(*value));
      return {};
    }
    return value->get<std::string>();
  }

  // A missing key and null both mean absent.
  std::optional<std::string> optional_text(const char* key) {
    const Json* value = find(key);
    if (!error_.empty() || !value || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
      fail(key, std::string("expected text or null, got ") + json_kind(*value));
      return std::nullopt;
    }
    return value->get<std::string>();
  }

  // A missing key and null both mean `fallback`.
  bool optional_bool(const char* key, bool fallback) {
    const Json* value = find(key);
    if (!error_.empty() || !value || value->is_null()) return fallback;
    if (!value->is_boolean()) {
      fail(key, std::string("expected a boolean or null, got ") + json_kind(*value));
      return fallback;
    }
    return value->get<bool>();
  }

  // Stricter than optional_bool: null is refused too. The error tells the two cases apart, "got
  // null" for a null value and "got nothing" for a missing key.
  bool flag(const char* key) {
    const Json* value = find(key);
    if (!error_.empty()) return false;
    if (!value || !value->is_boolean()) {
      fail(key, std::string("expected a boolean, got ") + (value ? json_kind(*value) : "nothing"));
      return false;
    }
    return value->get<bool>();
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // Arguments that are not an object count as having no keys, so required ones fail as missing and
  // optional ones take their fallback. The pointer leads into `args_` and is valid only as long as
  // that is.
  const Json* find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }

  // The error text doubles as the failure flag, which works because it is never empty. A call
  // without a url gives "invalid argument `url` for command `open_external_url`: missing required
  // key".
  void fail(const char* key, const std::string& why) {
    error_ = "invalid argument `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + why;
  }

  std::string_view command_;
  const Json& args_;
  std::string error_;
};

// Called without a value it answers null, the result of commands that have nothing to tell.
Answer<Json> success(Json value = nullptr) { return Answer<Json>::of(std::move(value)); }

Answer<Json> from_op(const Answer<>& done) { return done.ok() ? success() : failure_of<Json>(done); }

Answer<Json> from_answer(const Answer<bool>& answer) {
  return answer.ok() ? success(answer.value()) : failure_of<Json>(answer);
}

using Handler = void (*)(ArgReader&, CommandContext&, const Responder&);

// Each handler reads all its arguments first and answers a decoding error
// before its body runs.
bool rejected(const ArgReader& args, const Responder& respond) {
  if (args.ok()) return false;
  respond(Answer<Json>::failed(args.error()));
  return true;
}

void open_external_url(ArgReader& args, CommandContext& ctx, const Responder& respond) {
  const std::string url = args.text("url");
  if (rejected(args, respond)) return;
  // The platform is handed the OpenTarget that decide_external_url made, never the page's raw
  // text.
  Answer<OpenTarget> target = decide_external_url(url);
  if (!target.ok()) return respond(failure_of<Json>(target));
  respond(from_op(ctx.platform.open_external(target.value())));
}

// The answer comes from the picker's callback, which may run after this function has returned; it
// therefore holds its own copy of `respond` and does not touch `ctx`.
void pick_backup_folder(ArgReader&, CommandContext& ctx, const Responder& respond) {
  ctx.platform.pick_folder([respond](Answer<std::optional<std::string>> picked) {
    if (!picked.ok()) return respond(failure_of<Json>(picked));
    const std::optional<std::string>& folder = picked.value();
    // No folder picked is an ordinary outcome: the page gets null, not an error.
    if (!folder) return respond(success());
    // A name with U+FFFD in place of its bytes would later name a folder
    // that does not exist, and backups would silently go elsewhere.
    if (!is_valid_utf8(*folder)) {
      return respond(
          Answer<Json>::failed("the chosen folder's path is not valid UTF-8 text; choose another folder"));
    }
    respond(success(*folder));
  });
}

void save_backup(ArgReader& args, CommandContext& ctx, const Responder& respond) {
  // The reading order decides which error is reported when several arguments are bad: a wrong
  // folderPath hides a missing filename. The half-filled request is dropped in that case, before
  // anything is written.
  BackupRequest request;
  request.folder_path = args.optional_text("folderPath");
  request.folder_name = args.optional_text("folderName");
  request.filename = args.text("filename");
  request.content = args.text("content");
  request.keep_existing = args.optional_bool("keepExisting", false);
  if (rejected(args, respond)) return;
  Answer<std::filesystem::path> written = save_backup_to_pc(request, ctx.backup_env);
  if (!written.ok()) return respond(failure_of<Json>(written));
  respond(success(written.value().string()));
}

void show_notification(ArgReader& args, CommandContext& ctx, const Responder& respond) {
  const std::string title = args.text("title");
  const std::string body = args.text("body");
  if (rejected(args, respond)) return;
  ctx.platform.notify(title, body);
  // notify gives no result to pass on, so this answer means only that the notification was handed
  // over.
  respond(success());
}

void set_tray_attention(CommandContext& ctx, bool on) {
  // The context holds null while there is no tray icon; the window's part of the command still
  // runs then.
  if (ctx.tray) ctx.tray->set_attention(on);
}

void flash_window(ArgReader&, CommandContext& ctx, const Responder& respond) {
  set_tray_attention(ctx, true);
  // The answer reports the window's result alone; set_tray_attention returns nothing to report.
  respond(from_op(ctx.window.request_attention(true)));
}

void clear_flash_window(ArgReader&, CommandContext& ctx, const Responder& respond) {
  set_tray_attention(ctx, false);
  respond(from_op(ctx.window.request_attention(false)));
}

void toggle_always_on_top(ArgReader&, CommandContext& ctx, const Responder& respond) {
  // The state is asked of the window each time rather than remembered here, so a change made by
  // other means is taken into account. The answer is the new state: a window now on top gives
  // wanted = false, and the page receives false.
  Answer<bool> now = ctx.window.is_always_on_top();
  if (!now.ok()) return respond(failure_of<Json>(now));
  const bool wanted = !now.value();
  Answer<> set = ctx.window.set_always_on_top(wanted);
  if (!set.ok()) return respond(failure_of<Json>(set));
  respond(success(wanted));
}

void set_dark_theme(ArgReader& args, CommandContext& ctx, const Responder& respond) {
  // `dark` must be true or false; null does not stand for a default here.
  const bool dark = args.flag("dark");
  if (rejected(args, respond)) return;
  respond(from_op(ctx.window.set_dark_look(dark)));
}

// Only "#rrggbb" goes into the toolkit's style sheet.
bool is_hex_colour(const std::string& text) {
  // "#1a2B3c" passes, while "#fff" fails on its length and "#12345g" on its last character. The
  // lambda takes unsigned char because isxdigit is undefined for negative values.
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

void set_window_edge(ArgReader& args, CommandContext& ctx, const Responder& respond) {
  // Braces evaluate their items from left to right, so with several bad arguments the first in the
  // order top, right, bottom, left is the one reported.
  EdgeColours colours{args.text("top"), args.text("right"), args.text("bottom"), args.text("left")};
  if (rejected(args, respond)) return;
  // All four colours are checked before the window is touched, so one bad colour changes none of
  // the edges.
  for (const std::string* c : {&colours.top, &colours.right, &colours.bottom, &colours.left}) {
    if (!is_hex_colour(*c)) return respond(Answer<Json>::failed("invalid colour `" + *c + "` for command `set_window_edge`"));
  }
  respond(from_op(ctx.window.set_edge_colours(colours)));
}

void is_always_on_top(ArgReader&, CommandContext& ctx, const Responder& respond) {
  respond(from_answer(ctx.window.is_always_on_top()));
}

void minimize_window(ArgReader&, CommandContext& ctx, const Responder& respond) {
  respond(from_op(ctx.window.minimize()));
}

void toggle_maximize_window(ArgReader&, CommandContext& ctx, const Responder& respond) {
  // Same pattern as toggle_always_on_top: read the state, apply its opposite, and answer the new
  // state only once the window has accepted it.
  Answer<bool> maximized = ctx.window.is_maximized();
  if (!maximized.ok()) return respond(failure_of<Json>(maximized));
  const bool wanted = !maximized.value();
  Answer<> changed = wanted ? ctx.window.maximize() : ctx.window.unmaximize();
  if (!changed.ok()) return respond(failure_of<Json>(changed));
  respond(success(wanted));
}

void is_window_maximized(ArgReader&, CommandContext& ctx, const Responder& respond) {
  respond(from_answer(ctx.window.is_maximized()));
}

void close_window(ArgReader&, CommandContext& ctx, const Responder& respond) {
  // close_to_tray is told whether a tray is available, since a window hidden without one could not
  // be brought back from there.
  respond(from_op(close_to_tray(ctx.window, tray_available(ctx.tray))));
}

void exit_app(ArgReader&, CommandContext& ctx, const Responder& respond) {
  // The answer goes out before quit is called; in the other order the page might be gone before
  // its call was settled.
  respond(success());
  ctx.platform.quit(kExitOk);
}

void start_drag(ArgReader&, CommandContext& ctx, const Responder& respond) {
  respond(from_op(ctx.window.start_dragging()));
}

void read_clipboard_html(ArgReader&, CommandContext& ctx, const Responder& respond) {
  // Like the folder picker, this answers from a callback and keeps its own copy of `respond`.
  ctx.platform.read_clipboard_markup([respond](Answer<ClipboardMarkup> read) {
    if (!read.ok()) return respond(failure_of<Json>(read));
    respond(success({{"html", read.value().html}, {"sourceUrl", read.value().source_url}}));
  });
}

// null stands for what cannot be known; the page then decides without it.
template <class T>
Json known(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

// Whether a local storage database file of the engine's holds anything: a
// page that finds its local storage empty beside it was not given it.
std::optional<bool> local_storage_held(const fs::path& folder) {
  // Without a known folder there is nothing to look at, so the answer is unknown rather than
  // false.
  if (folder.empty()) return std::nullopt;
  for (const EngineDatabase& d : find_engine_databases(folder)) {
    std::error_code ec;
    // file_size returns the largest possible number on failure, which would pass the `> 0` test;
    // `!ec` keeps such a file from counting as held data.
    if (d.store == EngineStore::local_storage && fs::file_size(d.file, ec) > 0 && !ec) return true;
  }
  return false;
}

void get_data_folder_state(ArgReader&, CommandContext& ctx, const Responder& respond) {
  // An empty data folder is sent as null, not as an empty text. Without a storage_left_uncleaned
  // function the page gets an empty array, so it can go through the list either way.
  const DataFolderState state = data_folder_state(ctx.data_folder);
  // The folder too, so that a message about it can say where it is.
  respond(success({{"freeBytes", known(state.free_bytes)},
                   {"indexedDbPresent", known(state.indexed_db_present)},
                   {"folder", ctx.data_folder.empty() ? Json() : Json(ctx.data_folder.string())},
                   {"localStorageHeld", known(local_storage_held(ctx.data_folder))},
                   {"storageLeftUncleaned",
                    ctx.storage_left_uncleaned ? Json(ctx.storage_left_uncleaned()) : Json::array()}}));
}

struct Command {
  // A view is enough, because the names in the table are string literals that live as long as the
  // program.
  std::string_view name;
  Handler run;
};

// Built on the first call and shared from then on. A new command needs an entry here to be
// reachable; command_names takes its list from the same table, so the two cannot drift apart.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"open_external_url", open_external_url},
      {"pick_backup_folder", pick_backup_folder},
      {"save_backup_to_pc", save_backup},
      {"show_notification", show_notification},
      {"flash_window", flash_window},
      {"clear_flash_window", clear_flash_window},
      {"toggle_always_on_top", toggle_always_on_top},
      {"is_always_on_top", is_always_on_top},
      {"minimize_window", minimize_window},
      {"toggle_maximize_window", toggle_maximize_window},
      {"is_window_maximized", is_window_maximized},
      {"close_window", close_window},
      {"exit_app", exit_app},
      {"start_drag", start_drag},
      {"get_data_folder_state", get_data_folder_state},
      {"set_dark_theme", set_dark_theme},
      {"set_window_edge", set_window_edge},
      {"read_clipboard_html", read_clipboard_html},
  };
  return table;
}

}  // namespace

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& c : commands()) out.push_back(c.name);
    return out;
  }();
  return names;
}

// Names are compared exactly, including case, and the first match ends the search.
bool invoke_handler(std::string_view name, const Json& args, CommandContext& ctx, const Responder& respond) {
  for (const auto& command : commands()) {
    if (command.name != name) continue;
    ArgReader reader(name, args);
    command.run(reader, ctx, respond);
    return true;
  }
  return false;
}

std::string unknown_command_error(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace pendyx
