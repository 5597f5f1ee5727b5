/*
 * Checks the names in a backup request, settles the folder and writes the content so that the
 * target name holds either its earlier file or the whole new one. save_backup_to_pc runs the steps
 * in order: file name, folder, creating the folder, claiming a free name if asked, then the atomic
 * write. Each step answers with an Answer, and the first failure ends the command with its text.
 */
#include "backup_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "text_utf8.h"

namespace fs = std::filesystem;

namespace pendyx {

BackupEnvironment BackupEnvironment::system() {
  return BackupEnvironment{
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
      },
      [](std::error_code& ec) { return fs::current_path(ec); },
  };
}

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string os_error_text(int errno_value) {
  return os_error_text(std::error_code(errno_value, std::generic_category()));
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Splits on both separators; empty names (from "a//b" or a trailing "/") drop out.
std::vector<std::string> folder_name_parts(const std::string& folder_name) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : folder_name) {
    if (is_separator(c)) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// System calls take the name as a C string and would stop at a NUL, so the name opened would not
// be the name checked.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A variable that is unset or not valid UTF-8 counts as absent, which lets the caller try its next
// choice.
std::optional<fs::path> root_from_variable(const BackupEnvironment& env, const char* name) {
  auto value = env.getenv(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return fs::path(*value) / "Downloads";
}

std::string random_suffix() {
  // One generator per thread, seeded on first use, so no lock is needed. Names need not be unique:
  // the O_EXCL open detects a clash.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int i = 0; i < 10; ++i) out += digits[rng() % 36];
  return out;
}

// Writes every byte, retrying short writes and interruptions.
bool write_all(int fd, const std::string& content) {
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write only the rest is sent: 60 of 100 bytes written leaves 40, starting 60
    // further on.
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Flushes the folder entry, so that a finished rename survives a power loss. Errors are ignored,
// since the new file is already in place by then.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Answer<> check_backup_filename(const std::string& filename) {
  // The empty test also guards the front() call in the next condition. The suffix is compared with
  // case: "a.json" passes, "a.JSON" does not.
  const bool plain = !filename.empty() && !has_nul(filename) && filename.find_first_of("\\/:") == std::string::npos &&
                     filename != "." && filename != "..";
  // Only backup files: no hidden files, nothing but ".json".
  const bool backup_like = plain && filename.front() != '.' && ends_with(filename, ".json");
  if (backup_like) return Answer<>::done();
  return Answer<>::failed("filename " + quoted(filename) +
                          " is not allowed: it must be a plain file name ending in \".json\" and not starting with \".\"");
}

Answer<> check_backup_folder_name(const std::string& folder_name) {
  // An empty name is accepted and adds no level below the root. A leading separator is refused, as
  // the name must be relative.
  bool ok = !has_nul(folder_name) && folder_name.find(':') == std::string::npos &&
            (folder_name.empty() || !is_separator(folder_name.front()));
  if (ok) {
    for (const auto& part : folder_name_parts(folder_name)) {
      // Only a whole part counts: "a/../b" is refused, "a..b" is not.
      if (part == "." || part == "..") ok = false;
    }
  }
  if (ok) return Answer<>::done();
  return Answer<>::failed("folderName " + quoted(folder_name) +
                          " is not allowed: it must be a relative folder path without \".\", \"..\" or \":\"");
}

Answer<> check_backup_folder_path(const std::string& folder_path) {
  if (!has_nul(folder_path) && fs::path(folder_path).is_absolute()) return Answer<>::done();
  return Answer<>::failed("folderPath " + quoted(folder_path) + " is not allowed: it must be an absolute path");
}

Answer<fs::path> default_backup_dir(const std::optional<std::string>& folder_name, const BackupEnvironment& env) {
  const std::string name = folder_name.value_or(kDefaultBackupFolderName);
  auto root = root_from_variable(env, "USERPROFILE");
  if (!root) root = root_from_variable(env, "HOME");
  if (!root) {
    std::error_code ec;
    fs::path cwd = env.current_dir(ec);
    if (ec) return Answer<fs::path>::failed(os_error_text(ec));
    // Taken as it is, without "Downloads": "/work" leads to "/work/Pendyx-Backups", while a HOME
    // of "/home/u" leads to "/home/u/Downloads/Pendyx-Backups".
    root = cwd;
  }
  fs::path dir = *root;
  // Joined part by part, so a backslash also makes a folder level. No part holds a "/", so none
  // can be absolute and replace the root.
  for (const auto& part : folder_name_parts(name)) dir /= part;
  return Answer<fs::path>::of(dir);
}

Answer<> write_file_atomically(const fs::path& target, const std::string& content) {
  // The temporary file must share the target's folder, because rename does not work across file
  // systems.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + "." + random_suffix() + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Only a name clash is worth another random suffix; another error, such as a missing folder,
    // would just repeat. O_EXCL also means the file is this call's own, so the clean-up may delete
    // it.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Answer<>::failed(os_error_text(errno));

  // Takes the error number as an argument, read before close and unlink can change errno.
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Answer<>::failed(os_error_text(err));
  };
  if (!write_all(fd, content)) return fail(errno);
  // Must come before the rename: otherwise a crash could leave the target's name on a file whose
  // bytes never reached the disk.
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  // Cleared even when close failed, since Linux has released the descriptor by then; a second
  // close could hit one another thread has just opened.
  fd = -1;
  if (closed != 0) return fail(errno);
  // rename replaces the target itself, never a file a symlink there points to.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  sync_folder(folder);
  return Answer<>::done();
}

Answer<fs::path> claim_free_name(const fs::path& file) {
  constexpr int kMostNames = 1000;
  const fs::path folder = file.parent_path();
  const std::string stem = file.stem().string();
  const std::string ext = file.extension().string();
  for (int n = 1; n <= kMostNames; ++n) {
    const fs::path candidate = n == 1 ? file : folder / (stem + "-" + std::to_string(n) + ext);
    // O_EXCL tests and creates in one step, so two callers cannot claim the same name. With
    // "data.json" and "data-2.json" present, the third round claims "data-3.json".
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return Answer<fs::path>::of(candidate);
    }
    if (errno != EEXIST) return Answer<fs::path>::failed(os_error_text(errno));
  }
  return Answer<fs::path>::failed("no free name for " + quoted(file.filename().string()) + ": " +
                                  std::to_string(kMostNames) + " files of that name exist");
}

Answer<fs::path> save_backup_to_pc(const BackupRequest& request, const BackupEnvironment& env) {
  if (Answer<> name = check_backup_filename(request.filename); !name.ok()) return failure_of<fs::path>(name);

  fs::path folder;
  // A path that is not blank wins, and folder_name is then not even checked. Blanks are trimmed
  // for this test only: " /backups" goes on untrimmed and is refused as not absolute.
  if (request.folder_path && !trim_blanks(*request.folder_path).empty()) {
    if (Answer<> path = check_backup_folder_path(*request.folder_path); !path.ok()) return failure_of<fs::path>(path);
    folder = fs::path(*request.folder_path);
  } else {
    if (request.folder_name) {
      if (Answer<> name = check_backup_folder_name(*request.folder_name); !name.ok()) return failure_of<fs::path>(name);
    }
    Answer<fs::path> dir = default_backup_dir(request.folder_name, env);
    if (!dir.ok()) return dir;
    folder = dir.value();
  }

  std::error_code ec;
  // Only a missing folder is created. If a plain file has that name, the later open fails and its
  // error text is answered.
  if (fs::status(folder, ec).type() == fs::file_type::not_found) {
    fs::create_directories(folder, ec);
    if (ec) return Answer<fs::path>::failed(os_error_text(ec));
  }

  fs::path file = folder / request.filename;
  // Needs the folder to exist already. The claimed file is an empty placeholder that the atomic
  // write then renames over.
  if (request.keep_existing) {
    Answer<fs::path> claimed = claim_free_name(file);
    if (!claimed.ok()) return claimed;
    file = claimed.value();
  }
  // A failed write has not renamed anything, so the claimed file is still the empty one and can be
  // removed.
  if (Answer<> written = write_file_atomically(file, request.content); !written.ok()) {
    // The empty file that held the name would pass for a copy.
    if (request.keep_existing) ::unlink(file.c_str());
    return failure_of<fs::path>(written);
  }
  return Answer<fs::path>::of(fs::path(make_valid_utf8(file.string())));
}

}  // namespace pendyx
