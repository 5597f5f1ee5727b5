/*
 * Chooses the folder for the web view's data, fills it from an older location when needed, passes
 * it on through environment variables, and reports on its state. configure_webview_environment
 * runs the steps in order: choose, migrate, create, then set the variables; it must run before
 * anything reads those variables. The searches and copies use error codes and do not follow links
 * into other folders. data_folder_state leaves a field unset when the answer cannot be known.
 */
#include "data_folder.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace pendyx {

// The lead byte tells how many bytes follow and gives the top bits; each following byte adds six
// more. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
bool is_valid_utf8(const std::string& s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    // The last byte of the sequence sits at i + extra; a text cut off in the middle of a character
    // fails here, before the loop would read past its end.
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin refuses characters written with more bytes than they need: C0 AF decodes to 0x2F, below
    // the 0x80 that two bytes must reach. Surrogates and values beyond 0x10FFFF are not characters
    // in UTF-8 either.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  std::string value(v);
  // A value that is not valid UTF-8 is treated as unset, so callers move on to their next choice.
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

bool ProcessEnvironment::set(const std::string& name, const std::string& value) {
  // The last argument makes setenv replace a value that is already there.
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::optional<std::string> MapEnvironment::get(const std::string& name) const {
  auto it = values_.find(name);
  // Applies the same UTF-8 rule as ProcessEnvironment, so both environments answer alike for the
  // same values.
  if (it == values_.end() || !is_valid_utf8(it->second)) return std::nullopt;
  return it->second;
}

bool MapEnvironment::set(const std::string& name, const std::string& value) {
  values_[name] = value;
  return true;
}

std::optional<fs::path> per_user_root(const Environment& env) {
  // An empty LOCALAPPDATA would name a folder relative to wherever the
  // program was started; treat it as unset.
  if (auto local = env.get("LOCALAPPDATA"); local && !local->empty()) return fs::path(*local);
  // A relative path is passed over, as is an empty one, and HOME is tried next.
  if (auto xdg = env.get("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return fs::path(*xdg);
  if (auto home = env.get("HOME"); home && !home->empty() && home->front() == '/')
    return fs::path(*home) / ".local" / "share";
  return std::nullopt;
}

namespace {

bool exists_at_all(const fs::path& p) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling link counts as existing. A path
  // whose status cannot be read counts as absent.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool needs_filling(const fs::path& folder) {
  std::error_code ec;
  if (!exists_at_all(folder)) return true;
  fs::directory_iterator listing(folder, ec);
  // A folder that cannot be listed is taken as one to fill. If it does hold files, the final
  // rename in migrate_legacy_data fails and leaves them in place.
  if (ec) return true;
  return dir_is_empty(std::move(listing));
}

}  // namespace

// For a built installation, a "data" entry beside the executable or the portable switch selects
// portable mode, ahead of the per-user folder. Other installations go straight to the per-user
// folder.
DataFolderChoice choose_data_folder(const std::optional<fs::path>& executable, const std::vector<std::string>& args,
                                    const Environment& env, const DataFolderNames& names,
                                    Installation installation) {
  if (installation == Installation::built) {
    if (!executable || !executable->has_parent_path() || executable->parent_path().empty()) return {};
    fs::path portable = executable->parent_path() / "data";
    bool portable_mode = exists_at_all(portable);
    for (const std::string& a : args)
      if (a == kPortableSwitch) portable_mode = true;
    if (portable_mode) return {DataMode::portable, portable, {}};
  }
  std::optional<fs::path> root = per_user_root(env);
  if (!root) return {};
  // The root is returned as well, because legacy_folders looks for the older locations under it.
  return {DataMode::per_user, *root / names.maker / names.product / "data", *root};
}

std::vector<fs::path> legacy_folders(const fs::path& root, const DataFolderNames& names) {
  // The order is a ranking: migrate_legacy_data takes the first of these that exists and does not
  // look at the others.
  return {root / names.maker_domain / names.product, root / names.identifier, root / names.product / "data"};
}

// An iterator with nothing left equals a default-constructed one, so a fresh listing that does so
// had no entries.
bool dir_is_empty(fs::directory_iterator listing) { return listing == fs::directory_iterator(); }

// Stops at the first error and leaves behind what was copied so far, so the target should be a
// folder the caller can throw away.
std::error_code copy_dir_recursive(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(to, ec)) {
    fs::create_directories(to, ec);
    if (ec) return ec;
  }
  fs::directory_iterator it(from, ec), end;
  if (ec) return ec;
  for (; it != end; it.increment(ec)) {
    if (ec) return ec;
    const fs::directory_entry& entry = *it;
    fs::path target = to / entry.path().filename();
    // Links are told apart before folders, since is_directory would follow them. No link is
    // descended into, so a loop of links cannot cause endless recursion.
    bool is_link = entry.is_symlink(ec);
    if (ec) return ec;
    bool is_dir = !is_link && entry.is_directory(ec);
    if (ec) return ec;
    if (is_dir) {
      if (std::error_code sub = copy_dir_recursive(entry.path(), target)) return sub;
    } else {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return ec;
    }
  }
  // A failed increment moves the iterator to the end, so a listing that broke off leaves the loop
  // and is reported here.
  return ec;
}

// Fills `folder` only when it is missing, empty or cannot be listed. The first existing source is
// the only one tried: if its copy fails, no older one takes its place. The returned path names the
// source that was tried.
std::optional<fs::path> migrate_legacy_data(const fs::path& folder, const std::vector<fs::path>& legacy) {
  if (!needs_filling(folder)) return std::nullopt;
  for (const fs::path& source : legacy) {
    if (!exists_at_all(source)) continue;
    std::error_code ec;
    // The copy is built beside the target, as "data.migrating" for "data", so the rename stays
    // within one parent folder. A start that is cut short leaves the real folder unfilled, and the
    // next start tries again.
    fs::path staging = folder.parent_path() / (folder.filename().string() + ".migrating");
    fs::remove_all(staging, ec);  // left over from a start that stopped half way
    ec.clear();
    fs::create_directories(folder.parent_path(), ec);
    ec.clear();
    if (copy_dir_recursive(source, staging)) {
      fs::remove_all(staging, ec);
      return source;
    }
    // rename() replaces an empty folder, which is the only kind we fill.
    fs::rename(staging, folder, ec);
    if (ec) fs::remove_all(staging, ec);
    return source;
  }
  return std::nullopt;
}

std::string merge_autoplay_switch(const std::optional<std::string>& incoming) {
  if (!incoming || incoming->empty()) return kAutoplaySwitch;
  // Switches that already contain this one are returned unchanged, so repeated merging does not
  // add it twice. Otherwise it goes at the end after a space, keeping the incoming switches.
  if (incoming->find(kAutoplaySwitch) != std::string::npos) return *incoming;
  return *incoming + " " + kAutoplaySwitch;
}

WebEnvironment configure_webview_environment(const std::optional<fs::path>& executable,
                                             const std::vector<std::string>& args, Environment& env,
                                             const DataFolderNames& names, Installation installation) {
  WebEnvironment result;
  result.data = choose_data_folder(executable, args, env, names, installation);
  std::error_code ec;
  if (result.data.mode == DataMode::per_user) {
    // Only a per-user folder is filled from older locations; a portable one is used as it stands.
    migrate_legacy_data(result.data.folder, legacy_folders(result.data.root, names));
  }
  // With mode none there is no folder to name, so the variable keeps whatever value it had.
  if (result.data.mode != DataMode::none) {
    fs::create_directories(result.data.folder, ec);
    if (!env.set(kDataFolderVariable, result.data.folder.string()))
      throw EnvironmentError(std::string("cannot set ") + kDataFolderVariable);
  }
  result.browser_arguments = merge_autoplay_switch(env.get(kBrowserArgumentsVariable));
  if (!env.set(kBrowserArgumentsVariable, result.browser_arguments))
    throw EnvironmentError(std::string("cannot set ") + kBrowserArgumentsVariable);
  result.autoplay_allowed = result.browser_arguments.find(kAutoplaySwitch) != std::string::npos;
  return result;
}

// Runs on the same folder get the same id, and runs on different folders get different ones
// barring a hash collision. Without a chosen folder the plain identifier is used.
std::string instance_id(const std::string& identifier, const DataFolderChoice& data) {
  if (data.mode == DataMode::none) return identifier;
  // FNV-1a: stable from one run to the next, unlike std::hash.
  std::uint64_t hash = 14695981039346656037ull;
  // Normalising first makes "/a/./b" and "/a/b" hash alike. It works on the text alone and does
  // not resolve links.
  for (unsigned char c : data.folder.lexically_normal().string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Sixteen digits and the closing zero; the format pads with zeros, so the suffix has a fixed
  // length.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return identifier + (data.mode == DataMode::portable ? ".portable_" : ".data_") + hex;
}

// Depth 0 searches `folder` alone, and each further level allows one step down. What was found is
// returned even when part of the tree could not be read; `complete` is then false. Links are
// neither reported nor entered.
FileSearch find_files(const fs::path& folder, int depth, const std::function<bool(const fs::path& name)>& wanted) {
  FileSearch search;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    search.complete = false;
    return search;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    const fs::file_type type = entry.symlink_status(type_ec).type();
    if (type_ec) {
      search.complete = false;
    } else if (type == fs::file_type::regular && wanted(entry.path().filename())) {
      search.files.push_back(entry.path());
    } else if (type == fs::file_type::directory && depth > 0) {
      FileSearch below = find_files(entry.path(), depth - 1, wanted);
      search.files.insert(search.files.end(), below.files.begin(), below.files.end());
      if (!below.complete) search.complete = false;
    }
  }
  // Catches a listing that broke off, as the failed increment has already ended the loop.
  if (ec) search.complete = false;
  return search;
}

namespace {

// Finds a database file at most `depth` folders down (version, origin,
// database). A folder that cannot be listed makes the answer unknown, never
// "absent": the page rebuilds its database on "absent".
std::optional<bool> holds_database_file(const fs::path& folder, int depth) {
  const FileSearch search = find_files(folder, depth, [](const fs::path& name) { return name == kIndexedDbFile; });
  // One file found settles the question even if other folders were unreadable, so this test comes
  // before the one for completeness.
  if (!search.files.empty()) return true;
  if (!search.complete) return std::nullopt;
  return false;
}

}  // namespace

DataFolderState data_folder_state(const fs::path& folder) {
  DataFolderState state;
  if (folder.empty()) return state;
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) == 0) {
    // Blocks open to ordinary users times the block unit: 1000 blocks of 4096 bytes give 4096000.
    // Both are widened first so that the product is computed in 64 bits.
    state.free_bytes = static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
  }
  const fs::path databases = folder / kIndexedDbFolder;
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(databases, ec).type();
  // Three outcomes: absent gives false, a real folder is searched, and anything else, such as a
  // link or an unreadable path, leaves the field unset.
  if (type == fs::file_type::not_found) {
    // Only when the data folder itself is there: otherwise nothing is known.
    if (exists_at_all(folder)) state.indexed_db_present = false;
  } else if (!ec && type == fs::file_type::directory) {
    // Depth 3 covers version, origin and database folders, with the file looked for inside the
    // last of them.
    state.indexed_db_present = holds_database_file(databases, 3);
  }
  return state;
}

std::optional<fs::path> current_executable() {
  std::error_code ec;
  // On Linux this link leads to the running program. If it cannot be read, choose_data_folder gets
  // no executable and returns a default choice for a built installation.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace pendyx
