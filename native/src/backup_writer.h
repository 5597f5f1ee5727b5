// Writing one backup file the page hands over: name rules, the default
// folder, and an atomic replace so a failed backup never destroys an
// earlier one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "answer.h"

namespace pendyx {

// Where the writer reads the environment and the current folder; tests swap it.
struct BackupEnvironment {
  std::function<std::optional<std::string>(const char* name)> getenv;
  std::function<std::filesystem::path(std::error_code&)> current_dir;
  static BackupEnvironment system();
};

struct BackupRequest {
  std::optional<std::string> folder_path;  // absent when missing or null
  std::optional<std::string> folder_name;  // absent when missing or null
  std::string filename;
  std::string content;
  // Never replace a file already there: write under the next free name
  // instead ("name-2.json", "name-3.json", ...). Copies of the data taken
  // before a restore ask for this; two in one second share a name.
  bool keep_existing = false;
};

inline constexpr const char* kDefaultBackupFolderName = "Pendyx-Backups";

// "<system description> (os error N)"
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

// The name rules; each fails with the text that says why the name is refused.
Answer<> check_backup_filename(const std::string& filename);
Answer<> check_backup_folder_name(const std::string& folder_name);
Answer<> check_backup_folder_path(const std::string& folder_path);

// USERPROFILE/Downloads, else HOME/Downloads, else the current folder; then
// the folder name ("Pendyx-Backups" when absent), "/" and "\" both separating.
Answer<std::filesystem::path> default_backup_dir(const std::optional<std::string>& folder_name, const BackupEnvironment& env);

// Writes `content` to `target` through a temporary file in the same folder,
// flushed to disk and renamed over the target.
Answer<> write_file_atomically(const std::filesystem::path& target, const std::string& content);

// Claims the first of `file`, "<stem>-2<ext>", "<stem>-3<ext>", ... that no
// entry of its folder holds, by creating it empty; answers the claimed path.
Answer<std::filesystem::path> claim_free_name(const std::filesystem::path& file);

// The whole command: the full path of the written file, or an error text.
Answer<std::filesystem::path> save_backup_to_pc(const BackupRequest& request, const BackupEnvironment& env);

}  // namespace pendyx
