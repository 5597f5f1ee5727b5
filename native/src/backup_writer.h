// Writing one backup file the page hands over: name rules, the default
// folder, and an atomic replace so a failed backup never destroys an
// earlier one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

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
};

// A path or an error text.
struct PathResult {
  std::optional<std::filesystem::path> path;
  std::string error;
};

inline constexpr const char* kDefaultBackupFolderName = "Pendyx-Backups";

// "<system description> (os error N)"
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

// The name rules; each answers an error text, or nothing when the name passes.
std::optional<std::string> check_backup_filename(const std::string& filename);
std::optional<std::string> check_backup_folder_name(const std::string& folder_name);
std::optional<std::string> check_backup_folder_path(const std::string& folder_path);

// USERPROFILE/Downloads, else HOME/Downloads, else the current folder; then
// the folder name ("Pendyx-Backups" when absent), "/" and "\" both separating.
PathResult default_backup_dir(const std::optional<std::string>& folder_name, const BackupEnvironment& env);

// Writes `content` to `target` through a temporary file in the same folder,
// flushed to disk and renamed over the target. Answers an error text.
std::optional<std::string> write_file_atomically(const std::filesystem::path& target, const std::string& content);

// The whole command: the full path of the written file, or an error text.
PathResult save_backup_to_pc(const BackupRequest& request, const BackupEnvironment& env);

}  // namespace pendyx
