/*
 * Checks save_backup_to_pc and default_backup_dir against real files in temporary folders: which
 * names are accepted, which root folder is chosen and what is left on disk after success or
 * failure. Environment variables and the current folder are supplied through env_of, so a test
 * sets them without changing those of the process. A refused name is recognised by how its error
 * begins and by a folder that is still empty. Write failures are produced by lowering the
 * process's file size limit around a single save.
 */
#include "backup_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <regex>

#include "temp_folder.h"

namespace fs = std::filesystem;
using pendyx::BackupEnvironment;
using pendyx::BackupRequest;
using pendyx::testing::read_file;
using pendyx::testing::TempFolder;
using pendyx::testing::write_file;

namespace {

// Both callbacks capture by value, so the environment stays usable after the arguments are gone.
// The default current folder is a made-up path, so falling back to it by mistake shows up in the
// result.
BackupEnvironment env_of(std::map<std::string, std::string> vars, fs::path cwd = "/nonexistent-cwd",
                         bool cwd_fails = false) {
  return BackupEnvironment{
      [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // An unset variable gives nullopt, while one set to nothing gives an empty string. The
        // root folder tests depend on that difference.
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      [cwd, cwd_fails](std::error_code& ec) {
        if (cwd_fails) ec = std::error_code(ENOENT, std::generic_category());
        return cwd_fails ? fs::path() : cwd;
      },
  };
}

BackupRequest request(std::string filename, std::string content = "{}") {
  // The folder fields and keep_existing keep their defaults, so a test sets only what it is about.
  BackupRequest r;
  r.filename = std::move(filename);
  r.content = std::move(content);
  return r;
}

size_t entries_in(const fs::path& folder) {
  // The walk is recursive and counts folders as well as files, so 0 means that not even an empty
  // Downloads folder was made.
  return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(folder), {}));
}

// Saves with the process's file size limit at 4 KiB, so a longer write
// fails half-way.
pendyx::Answer<fs::path> save_past_the_file_size_limit(const BackupRequest& r) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead, and the code under test gets an error to handle.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process can
  // raise the soft one again afterwards.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  pendyx::Answer<fs::path> out = pendyx::save_backup_to_pc(r, env_of({}));
  // The limit and the signal handler belong to the whole process, so both are put back before
  // returning. Otherwise later tests would fail on larger files.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  return out;
}

struct NameCase {
  // A std::string and not a char pointer, because some cases contain a NUL byte. "x\0.json" is
  // built with its length of 7, so the part after the NUL is kept.
  std::string name;
  bool allowed;
};

TEST(BackupNames, FilenameMustBeAPlainJsonName) {
  const std::vector<NameCase> cases = {
      {"pendyx-backup-2026-01-02_10-30.json", true},
      {"ünïcode backup.json", true},
      {"a.json", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b.json", false},
      {"a\\b.json", false},
      {"c:x.json", false},
      {".bashrc", false},
      {".hidden.json", false},
      {".json", false},
      {"backup.txt", false},
      {"backup", false},
      {"a.json.sh", false},
      {std::string("x\0.json", 7), false},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the count of entries says something about this name alone.
    TempFolder home;
    pendyx::Answer<fs::path> r = pendyx::save_backup_to_pc(request(c.name), env_of({{"HOME", home.path()}}));
    EXPECT_EQ(r.ok(), c.allowed) << "filename " << c.name << ": " << r.error();
    if (!c.allowed) {
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // error begins with the field's name.
      EXPECT_EQ(r.error().rfind("filename \"", 0), 0u) << r.error();
      EXPECT_EQ(entries_in(home.path()), 0u) << "created something for " << c.name;
    }
  }
}

TEST(BackupNames, FolderNameMustStayInsideTheRoot) {
  // A backslash separates folders just as a slash does, and doubled or trailing separators are
  // ignored. An empty name stands for the root itself. A "." part is refused as well as "..", and
  // so are a leading separator, a drive letter and a NUL byte.
  const std::vector<NameCase> cases = {
      {"Pendyx-Backups", true},
      {"a/b", true},
      {"a\\b", true},
      {"a//b/", true},
      {"", true},
      {"../x", false},
      {"a/../b", false},
      {"a/./b", false},
      {"..", false},
      {"/abs", false},
      {"\\abs", false},
      {"C:x", false},
      {"C:\\Users", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    TempFolder home;
    BackupRequest r = request("b.json");
    r.folder_name = c.name;
    pendyx::Answer<fs::path> out = pendyx::save_backup_to_pc(r, env_of({{"HOME", home.path()}}));
    EXPECT_EQ(out.ok(), c.allowed) << "folderName " << c.name << ": " << out.error();
    if (!c.allowed) {
      EXPECT_EQ(out.error().rfind("folderName \"", 0), 0u) << out.error();
      EXPECT_EQ(entries_in(home.path()), 0u) << "created something for " << c.name;
    }
  }
}

struct RootCase {
  const char* label;
  std::map<std::string, std::string> vars;
  fs::path expected;
};

TEST(BackupFolder, RootIsUserProfileThenHomeThenTheCurrentFolder) {
  // The byte 0xff cannot occur in UTF-8, so that profile is skipped and HOME is used. An empty
  // profile still counts as set: HOME is not tried and the path becomes relative. With neither
  // variable the current folder is the root, without "Downloads".
  const std::vector<RootCase> cases = {
      {"both", {{"USERPROFILE", "/p"}, {"HOME", "/h"}}, "/p/Downloads/Pendyx-Backups"},
      {"home only", {{"HOME", "/h"}}, "/h/Downloads/Pendyx-Backups"},
      {"profile not UTF-8", {{"USERPROFILE", "/p\xff"}, {"HOME", "/h"}}, "/h/Downloads/Pendyx-Backups"},
      {"profile empty", {{"USERPROFILE", ""}, {"HOME", "/h"}}, "Downloads/Pendyx-Backups"},
      {"neither", {}, "/work-dir/Pendyx-Backups"},
  };
  for (const auto& c : cases) {
    // The folders are made up, so the answer must not depend on their existence. Passing nullopt
    // as the name selects "Pendyx-Backups".
    pendyx::Answer<fs::path> r = pendyx::default_backup_dir(std::nullopt, env_of(c.vars, "/work-dir"));
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.label;
  }
  // A given name takes the place of "Pendyx-Backups" and is not put beneath it: "a\b/c" under "/h"
  // gives "/h/Downloads/a/b/c".
  pendyx::Answer<fs::path> nested = pendyx::default_backup_dir(std::string("a\\b/c"), env_of({{"HOME", "/h"}}));
  EXPECT_EQ(nested.value(), fs::path("/h/Downloads/a/b/c"));
  pendyx::Answer<fs::path> root_itself = pendyx::default_backup_dir(std::string(""), env_of({{"HOME", "/h"}}));
  EXPECT_EQ(root_itself.value(), fs::path("/h/Downloads"));
}

TEST(BackupFolder, NoHomeAndNoCurrentFolderFailsWithTheSystemText) {
  // No variable is set and the lookup of the current folder fails with ENOENT, which is 2 on
  // Linux, so no root is left to try.
  pendyx::Answer<fs::path> r = pendyx::save_backup_to_pc(request("b.json"), env_of({}, "", true));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(SaveBackup, WritesIntoNestedDefaultFoldersCreatedOnFirstUse) {
  TempFolder profile;
  // The line ending and the non-ASCII letter check that the content is written byte for byte, with
  // no newline or encoding conversion.
  BackupRequest r = request("pendyx-backup-1.json", "{\"version\":1,\"t\":\"ü\"}\r\n");
  // Only the profile folder exists at this point, so the save has to create Downloads, Backups and
  // Daily.
  r.folder_name = "Backups/Daily";
  pendyx::Answer<fs::path> out = pendyx::save_backup_to_pc(r, env_of({{"USERPROFILE", profile.path()}}));
  ASSERT_TRUE(out.ok()) << out.error();
  const fs::path expected = profile / "Downloads/Backups/Daily/pendyx-backup-1.json";
  EXPECT_EQ(out.value(), expected);
  EXPECT_EQ(read_file(expected), "{\"version\":1,\"t\":\"ü\"}\r\n");
}

TEST(SaveBackup, APickedFolderWinsAndItsNameRuleIsNotApplied) {
  TempFolder picked;
  TempFolder home;
  BackupRequest r = request("b.json", "");
  r.folder_path = picked.path().string();
  // This name would be refused on its own. It passes here because a picked folder means the name
  // is not used at all, and the home folder stays empty.
  r.folder_name = "../escape";
  pendyx::Answer<fs::path> out = pendyx::save_backup_to_pc(r, env_of({{"HOME", home.path()}}));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), picked / "b.json");
  // Empty content is not an error and still produces a file.
  EXPECT_EQ(read_file(picked / "b.json"), "");
  EXPECT_EQ(entries_in(home.path()), 0u);
}

TEST(SaveBackup, ABlankFolderPathCountsAsAbsent) {
  TempFolder home;
  BackupRequest r = request("b.json");
  r.folder_path = " \t ";
  pendyx::Answer<fs::path> out = pendyx::save_backup_to_pc(r, env_of({{"HOME", home.path()}}));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), home / "Downloads/Pendyx-Backups/b.json");
}

TEST(SaveBackup, AFolderPathMustBeAbsolute) {
  TempFolder home;
  // "~" is not expanded to the home folder. It counts as a relative path and is refused like the
  // other two.
  for (const char* path : {"relative/dir", "./x", "~/Backups"}) {
    BackupRequest r = request("b.json");
    r.folder_path = path;
    pendyx::Answer<fs::path> out = pendyx::save_backup_to_pc(r, env_of({{"HOME", home.path()}}));
    EXPECT_FALSE(out.ok()) << path;
    EXPECT_EQ(out.error().rfind("folderPath \"", 0), 0u) << out.error();
  }
  EXPECT_EQ(entries_in(home.path()), 0u);
}

TEST(SaveBackup, SavingTheSameNameAgainReplacesTheFileAndLeavesNoTemporaries) {
  TempFolder dir;
  // The first content is longer than the second, so overwriting in place without shortening the
  // file would leave a visible tail.
  BackupRequest r = request("same-minute.json", "first, and longer than the second");
  r.folder_path = dir.path().string();
  ASSERT_TRUE(pendyx::save_backup_to_pc(r, env_of({})).ok());
  r.content = "second";
  ASSERT_TRUE(pendyx::save_backup_to_pc(r, env_of({})).ok());
  EXPECT_EQ(read_file(dir / "same-minute.json"), "second");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// Two restores within one second name their copies alike: the second copy
// goes beside the first, whatever already holds the name.
TEST(SaveBackup, AKeptCopyNeverReplacesAnythingAndTakesTheNextFreeName) {
  TempFolder dir;
  write_file(dir / "elsewhere.txt", "keep me");
  fs::create_symlink(dir / "elsewhere.txt", dir / "copy-3.json");
  // The target of this link does not exist. A check that follows links would call the name free,
  // yet it has to count as taken.
  fs::create_symlink(dir / "missing.txt", dir / "copy-4.json");
  BackupRequest r = request("copy.json");
  r.folder_path = dir.path().string();
  r.keep_existing = true;
  // The first copy gets the plain name and the second finds it taken, so it becomes "copy-2.json".
  // The third finds 2 in use and the links at 3 and 4, and ends up at 5.
  const std::vector<std::pair<std::string, std::string>> rounds = {
      {"first", "copy.json"}, {"second", "copy-2.json"}, {"third", "copy-5.json"}};
  for (const auto& [content, name] : rounds) {
    r.content = content;
    pendyx::Answer<fs::path> out = pendyx::save_backup_to_pc(r, env_of({}));
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value(), dir / name) << content;
  }
  // Read back only after all rounds, so a later copy that overwrote an earlier one would be
  // noticed.
  for (const auto& [content, name] : rounds) EXPECT_EQ(read_file(dir / name), content) << name;
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / "copy-3.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "copy-4.json"));
  // Had anything been written through the dangling link, its target would exist now.
  EXPECT_FALSE(fs::exists(dir / "missing.txt"));
  // Six entries are one text file, two links and three copies.
  EXPECT_EQ(entries_in(dir.path()), 6u) << "a temporary file was left behind";

  // Without it the same name is replaced, as scheduled backups expect.
  r.keep_existing = false;
  r.content = "fourth";
  ASSERT_EQ(pendyx::save_backup_to_pc(r, env_of({})).value(), dir / "copy.json");
  EXPECT_EQ(read_file(dir / "copy.json"), "fourth");
}

// A copy that cannot be written leaves neither a temporary file nor the
// empty file that held its name, which would pass for a copy.
TEST(SaveBackup, AKeptCopyThatFailsLeavesNothing) {
  TempFolder dir;
  BackupRequest r = request("copy.json", "before");
  r.folder_path = dir.path().string();
  r.keep_existing = true;
  ASSERT_TRUE(pendyx::save_backup_to_pc(r, env_of({})).ok());

  // 20000 bytes are well above the limit of 4096, so the write starts and then fails part of the
  // way.
  r.content = std::string(20000, 'b');
  pendyx::Answer<fs::path> out = save_past_the_file_size_limit(r);

  EXPECT_EQ(out.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(dir / "copy.json"), "before");
  // Since "copy.json" is taken, this save would have used another name. One entry means that
  // neither that name nor a temporary file remains.
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// A write that fails half-way (here: the file size limit) must leave the
// earlier backup of the same name whole.
TEST(SaveBackup, AFailedWriteKeepsTheEarlierBackup) {
  TempFolder dir;
  // This first save runs under the normal limit, so a complete file is in place before the failing
  // one.
  BackupRequest r = request("b.json", std::string(100, 'a'));
  r.folder_path = dir.path().string();
  ASSERT_TRUE(pendyx::save_backup_to_pc(r, env_of({})).ok());

  r.content = std::string(20000, 'b');
  pendyx::Answer<fs::path> out = save_past_the_file_size_limit(r);

  EXPECT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "File too large (os error 27)");
  // All 100 original bytes must still be there, which rules out opening the target for writing
  // before the new content is complete.
  EXPECT_EQ(read_file(dir / "b.json"), std::string(100, 'a'));
  EXPECT_EQ(entries_in(dir.path()), 1u) << "the temporary file was left behind";
}

TEST(SaveBackup, ASymlinkAtTheTargetIsReplacedNotWrittenThrough) {
  TempFolder dir;
  write_file(dir / "elsewhere.txt", "keep me");
  fs::create_symlink(dir / "elsewhere.txt", dir / "b.json");
  BackupRequest r = request("b.json", "backup");
  r.folder_path = dir.path().string();
  ASSERT_TRUE(pendyx::save_backup_to_pc(r, env_of({})).ok());
  // The link itself has to give way to a regular file, and the file it pointed to must keep its
  // text.
  EXPECT_FALSE(fs::is_symlink(dir / "b.json"));
  EXPECT_EQ(read_file(dir / "b.json"), "backup");
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "keep me");
}

TEST(SaveBackup, SystemErrorsCarryTheirNumber) {
  TempFolder dir;
  write_file(dir / "a-file", "x");
  // A folder that already has the backup's name, used by the last case.
  fs::create_directory(dir / "taken.json");

  BackupRequest into_file = request("b.json");
  into_file.folder_path = (dir / "a-file").string();
  // The picked folder is in fact a file, which gives ENOTDIR, number 20 on Linux.
  EXPECT_EQ(pendyx::save_backup_to_pc(into_file, env_of({})).error(), "Not a directory (os error 20)");

  BackupRequest under_file = request("b.json");
  under_file.folder_path = (dir / "a-file" / "sub").string();
  const std::string under_error = pendyx::save_backup_to_pc(under_file, env_of({})).error();
  // Here the parent of the picked folder is a file. Only the form of the message is checked, a
  // text followed by a number, and not which error it is.
  EXPECT_TRUE(std::regex_match(under_error, std::regex(".+ \\(os error [0-9]+\\)"))) << under_error;

  BackupRequest onto_folder = request("taken.json");
  onto_folder.folder_path = dir.path().string();
  // A folder at the target gives EISDIR, number 21 on Linux, and must be left standing, not
  // replaced as a file or a link would be.
  EXPECT_EQ(pendyx::save_backup_to_pc(onto_folder, env_of({})).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "taken.json"));
}

}  // namespace
