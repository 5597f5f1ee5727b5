// Where the web view keeps the page's storage, and the process environment
// prepared before the web engine starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace pendyx {

namespace fs = std::filesystem;

inline constexpr const char* kPortableSwitch = "--portable";
inline constexpr const char* kAutoplaySwitch = "--autoplay-policy=no-user-gesture-required";
inline constexpr const char* kDataFolderVariable = "WEBVIEW2_USER_DATA_FOLDER";
inline constexpr const char* kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

class Environment {
 public:
  virtual ~Environment() = default;
  // The value when the variable is set and is valid UTF-8.
  virtual std::optional<std::string> get(const std::string& name) const = 0;
  virtual bool set(const std::string& name, const std::string& value) = 0;
};

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override;
  bool set(const std::string& name, const std::string& value) override;
};

// An environment held in memory, for tests.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::optional<std::string> get(const std::string& name) const override;
  bool set(const std::string& name, const std::string& value) override;
  std::map<std::string, std::string> values_;
};

bool is_valid_utf8(const std::string& text);

// The names that make up the per-user and legacy folders.
struct DataFolderNames {
  std::string maker;        // "Halvorn.Inc"
  std::string product;      // "Pendyx"
  std::string maker_domain; // legacy folder 1
  std::string identifier;   // legacy folder 2
};

enum class DataMode { none, portable, per_user };

// The program as built (or a copy of it) may be portable; the one that
// `make install` puts under a prefix shares its bin folder with other
// programs, so a "data" folder there is not its own.
enum class Installation { built, installed };

struct DataFolderChoice {
  DataMode mode = DataMode::none;
  fs::path folder;  // empty when mode is none
  fs::path root;    // the per-user root, in per-user mode
};

// The root of per-user data: LOCALAPPDATA when set, else the XDG data home
// (XDG_DATA_HOME when absolute, else HOME/.local/share).
std::optional<fs::path> per_user_root(const Environment& env);

// Portable when "data" exists next to the executable, else when an argument
// is exactly "--portable"; otherwise the per-user folder, when a root exists.
// An installed program is never portable.
DataFolderChoice choose_data_folder(const std::optional<fs::path>& executable,
                                    const std::vector<std::string>& args, const Environment& env,
                                    const DataFolderNames& names, Installation installation = Installation::built);

// The legacy folders, oldest name first, under the per-user root.
std::vector<fs::path> legacy_folders(const fs::path& root, const DataFolderNames& names);

// True when the listing yields no entry at all.
bool dir_is_empty(fs::directory_iterator listing);

// Copies the contents of `from` into `to`. Folders are entered unless they are
// symbolic links; links to files are copied as the file they point to.
std::error_code copy_dir_recursive(const fs::path& from, const fs::path& to);

// Fills `folder` from the first legacy folder that exists, when `folder` is
// missing, unlistable or empty. The copy is made in a sibling folder and
// renamed into place, so a copy that stops half way leaves nothing behind.
// Returns the legacy folder that was used, if any.
std::optional<fs::path> migrate_legacy_data(const fs::path& folder, const std::vector<fs::path>& legacy);

// The browser arguments with the autoplay switch added when missing.
std::string merge_autoplay_switch(const std::optional<std::string>& incoming);

struct WebEnvironment {
  DataFolderChoice data;
  std::string browser_arguments;
  bool autoplay_allowed = false;
};

struct EnvironmentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Chooses and prepares the data folder, then writes both variables into the
// environment. File-system errors are ignored; a refused variable throws.
WebEnvironment configure_webview_environment(const std::optional<fs::path>& executable,
                                             const std::vector<std::string>& args, Environment& env,
                                             const DataFolderNames& names,
                                             Installation installation = Installation::built);

// The application id one running instance registers on the session. The id
// carries the data folder: copies with other data folders (portable, or
// another LOCALAPPDATA or XDG_DATA_HOME) run side by side, a second launch on
// the same folder hands over to the first.
std::string instance_id(const std::string& identifier, const DataFolderChoice& data);

// What the page cannot learn about its own storage: the web engine loses a
// write on a full volume without telling it, and goes on answering from
// database files that were deleted while it ran.
struct DataFolderState {
  std::optional<std::uint64_t> free_bytes;  // for an unprivileged writer; unknown when the volume cannot be asked
  // Whether an IndexedDB database file of the engine's is in the folder;
  // unknown when the folder cannot be listed.
  std::optional<bool> indexed_db_present;
};

// The engine's IndexedDB folder under the data folder, and the name of each
// database's file in it (one folder per origin and database).
inline constexpr const char* kIndexedDbFolder = "databases/indexeddb";
inline constexpr const char* kIndexedDbFile = "IndexedDB.sqlite3";

DataFolderState data_folder_state(const fs::path& folder);

// Regular files at most `depth` folders below `folder` whose name `wanted`
// takes; links are not followed. Not `complete` when a folder or an entry
// could not be read.
struct FileSearch {
  std::vector<fs::path> files;
  bool complete = true;
};
FileSearch find_files(const fs::path& folder, int depth, const std::function<bool(const fs::path& name)>& wanted);

// The running executable's path, when the system can tell.
std::optional<fs::path> current_executable();

}  // namespace pendyx
