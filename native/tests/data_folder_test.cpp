/*
 * Covers how the program picks its data folder, fills it from older locations, tells the web view
 * about it through environment variables and later reports on its state. The tests go from the
 * single decisions (mode, per-user root, instance id, switch merging) to migration and copying,
 * then to configure_webview_environment, which joins these steps. Variables come from a
 * MapEnvironment, so the process's own environment does not decide the result. Files are real ones
 * in a TempFolder made for each case.
 */
#include "data_folder.h"

#include <gtest/gtest.h>

#include <regex>

#include "temp_folder.h"

namespace pendyx {
namespace {

using testing::TempFolder;
using testing::read_file;
using testing::write_file;

// The first two names build the current per-user path, Halvorn.Inc/Pendyx/data. The older paths
// use the same second name with the third, the fourth alone, and the second again, as
// LegacyFolderNames spells out.
const DataFolderNames kNames{"Halvorn.Inc", "Pendyx", "halvorn.inc", "inc.halvorn.pendyx"};

// One case of the decision table: what is on disk, on the command line and in the environment, and
// the mode that must follow.
struct DecisionRow {
  const char* name;
  // When false the test passes no path, although the program file and any data folder beside it
  // still exist on disk.
  bool exe_known;
  bool data_next_to_exe;
  std::vector<std::string> args;
  bool local_app_data_set;
  DataMode expected;
  // The default lets the rows for a program that is not installed leave this out.
  Installation installation = Installation::built;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure instead of its raw bytes.
void PrintTo(const DecisionRow& row, std::ostream* os) { *os << row.name; }

class DataFolderDecision : public ::testing::TestWithParam<DecisionRow> {};

// Builds the row's situation on disk, asks for the choice once, and checks both the mode and the
// exact folder.
TEST_P(DataFolderDecision, ChoosesTheFolder) {
  const DecisionRow& row = GetParam();
  TempFolder t;
  fs::path exe = t / "app/pendyx";
  write_file(exe, "");
  if (row.data_next_to_exe) fs::create_directories(t / "app/data");
  MapEnvironment env;
  if (row.local_app_data_set) env.values_["LOCALAPPDATA"] = (t / "local").string();
  // The first argument is the program's own path, as in argv, and the row's switches follow it.
  std::vector<std::string> args{exe.string()};
  args.insert(args.end(), row.args.begin(), row.args.end());

  DataFolderChoice c = choose_data_folder(row.exe_known ? std::optional(exe) : std::nullopt, args, env, kNames, row.installation);

  EXPECT_EQ(c.mode, row.expected);
  // Stays empty for DataMode::none, so those rows also check that no folder is handed out.
  fs::path expected_folder;
  if (row.expected == DataMode::portable) expected_folder = t / "app/data";
  if (row.expected == DataMode::per_user) expected_folder = t / "local/Halvorn.Inc/Pendyx/data";
  EXPECT_EQ(c.folder, expected_folder);
}

// The lambda turns each row's name into the test's name, so the names must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DataFolderDecision,
    ::testing::Values(
        DecisionRow{"exe_unknown", false, true, {"--portable"}, true, DataMode::none},
        DecisionRow{"data_folder_wins", true, true, {}, true, DataMode::portable},
        DecisionRow{"data_folder_without_local", true, true, {}, false, DataMode::portable},
        DecisionRow{"switch", true, false, {"--portable"}, true, DataMode::portable},
        DecisionRow{"switch_among_others", true, false, {"--automation", "--portable"}, false, DataMode::portable},
        DecisionRow{"switch_other_case", true, false, {"--Portable"}, true, DataMode::per_user},
        DecisionRow{"switch_with_value", true, false, {"--portable=1"}, true, DataMode::per_user},
        DecisionRow{"switch_with_slash", true, false, {"/portable"}, true, DataMode::per_user},
        DecisionRow{"per_user", true, false, {}, true, DataMode::per_user},
        // Installed in a shared bin folder: a "data" folder there is someone else's.
        DecisionRow{"installed_ignores_data_folder", true, true, {}, true, DataMode::per_user, Installation::installed},
        DecisionRow{"installed_ignores_switch", true, false, {"--portable"}, true, DataMode::per_user,
                    Installation::installed},
        DecisionRow{"installed_needs_no_exe_path", false, true, {}, true, DataMode::per_user, Installation::installed},
        DecisionRow{"installed_without_root", true, true, {"--portable"}, false, DataMode::none,
                    Installation::installed}),
    [](const auto& info) { return std::string(info.param.name); });

// What counts is that something called "data" exists beside the program, not that it is a folder.
// Only the mode is checked here, since a file cannot serve as the data folder.
TEST(DataFolderDecision, AFileNamedDataAlsoSelectsPortableMode) {
  TempFolder t;
  write_file(t / "app/pendyx", "");
  write_file(t / "app/data", "not a folder");
  MapEnvironment env({{"LOCALAPPDATA", (t / "local").string()}});
  EXPECT_EQ(choose_data_folder(t / "app/pendyx", {"pendyx"}, env, kNames).mode, DataMode::portable);
}

// The variables of one case and the root they must give; no expected value means that no root can
// be found.
struct RootRow {
  std::map<std::string, std::string> env;
  std::optional<std::string> expected;
};

// The first usable variable wins. LOCALAPPDATA and XDG_DATA_HOME are taken as the root themselves,
// while HOME gets ".local/share" added: "/h" becomes "/h/.local/share".
TEST(PerUserRoot, LocalAppDataThenXdgDataHomeThenHome) {
  // An unusable value is passed over as if it were unset, and the search goes on: an empty
  // LOCALAPPDATA falls through to "/x", and a relative XDG_DATA_HOME falls through to HOME.
  const RootRow rows[] = {
      {{{"LOCALAPPDATA", "/l"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/l"},
      {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x"},
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share"},
      {{{"HOME", "/h"}}, "/h/.local/share"},
      {{{"LOCALAPPDATA", "/l\xff"}, {"HOME", "/h"}}, "/h/.local/share"},  // not UTF-8: as unset
      {{}, std::nullopt},
  };
  for (const RootRow& row : rows) {
    MapEnvironment env(row.env);
    std::optional<fs::path> root = per_user_root(env);
    if (row.expected) {
      // An assertion rather than an expectation, because the next line dereferences the optional.
      ASSERT_TRUE(root.has_value());
      EXPECT_EQ(*root, fs::path(*row.expected));
    } else {
      EXPECT_FALSE(root.has_value());
    }
  }
}

// Copies with other data folders must not hand over to each other: each
// would show the other's notes.
TEST(InstanceId, OnePerDataFolder) {
  // The third value is the per-user root that the folder was built from; the portable choices
  // below leave it empty.
  const DataFolderChoice per_user{DataMode::per_user, "/home/u/.local/share/Halvorn.Inc/Pendyx/data",
                                  "/home/u/.local/share"};
  const DataFolderChoice none{};
  const DataFolderChoice stick{DataMode::portable, "/media/stick/pendyx/data", {}};
  // The same folder as stick in another spelling. Both must give one id, or two starts of the same
  // copy would not find each other.
  const DataFolderChoice stick_again{DataMode::portable, "/media/stick/pendyx/./data", {}};
  const DataFolderChoice other{DataMode::portable, "/opt/pendyx/data", {}};
  const DataFolderChoice other_user{DataMode::per_user, "/tmp/b/Halvorn.Inc/Pendyx/data", "/tmp/b"};
  // Without a data folder there is nothing to tell copies apart, so the plain identifier is used.
  EXPECT_EQ(instance_id("inc.halvorn.pendyx", none), "inc.halvorn.pendyx");
  const std::string a = instance_id("inc.halvorn.pendyx", stick);
  // The id is the identifier, a word for the mode and 16 hexadecimal digits that depend on the
  // folder. The pattern leaves the digits open and fixes just their number and lower case.
  EXPECT_TRUE(std::regex_match(a, std::regex(R"(inc\.halvorn\.pendyx\.portable_[0-9a-f]{16})"))) << a;
  EXPECT_EQ(instance_id("inc.halvorn.pendyx", stick_again), a);
  EXPECT_NE(instance_id("inc.halvorn.pendyx", other), a);
  // Per-user folders too: another LOCALAPPDATA or XDG_DATA_HOME is another instance.
  const std::string user = instance_id("inc.halvorn.pendyx", per_user);
  EXPECT_TRUE(std::regex_match(user, std::regex(R"(inc\.halvorn\.pendyx\.data_[0-9a-f]{16})"))) << user;
  EXPECT_NE(instance_id("inc.halvorn.pendyx", other_user), user);
  EXPECT_NE(user, a);
}

// The switch is appended after one space unless the text already contains it, so merging twice
// changes nothing. Unset and empty text both give the switch alone.
TEST(AutoplaySwitch, MergeTable) {
  const std::string sw = kAutoplaySwitch;
  // Existing text is kept as it is, spaces included: three spaces plus the joining one make the
  // four in the third row.
  const std::pair<std::optional<std::string>, std::string> rows[] = {
      {std::nullopt, sw},
      {"", sw},
      {"   ", "    " + sw},
      {"--x", "--x " + sw},
      {sw, sw},
      {"--a " + sw + " --b", "--a " + sw + " --b"},
      {"--a" + sw, "--a" + sw},  // a substring anywhere counts
  };
  for (const auto& [incoming, expected] : rows) EXPECT_EQ(merge_autoplay_switch(incoming), expected);
}

// A per-user root with the given legacy folders filled with one file each.
struct MigrationFixture {
  // Must stay the first member: members are initialised in the order of declaration, and root,
  // target and legacy are each built from the ones before.
  TempFolder t;
  fs::path root = t / "local";
  fs::path target = root / "Halvorn.Inc/Pendyx/data";
  std::vector<fs::path> legacy = legacy_folders(root, kNames);
};

TEST(Migration, LegacyFolderNames) {
  MigrationFixture f;
  // The order is the order of search, and the tests below rely on these indexes.
  EXPECT_EQ(f.legacy, (std::vector<fs::path>{f.root / "halvorn.inc/Pendyx", f.root / "inc.halvorn.pendyx",
                                              f.root / "Pendyx/data"}));
}

// The older folders are not merged. The first that exists is copied with its subfolders and
// returned, and later ones are ignored even when they hold other files.
TEST(Migration, FirstExistingLegacyFolderWins) {
  MigrationFixture f;
  write_file(f.legacy[0] / "one.txt", "first");
  write_file(f.legacy[0] / "nested/deep.txt", "deep");
  write_file(f.legacy[2] / "three.txt", "third");
  EXPECT_EQ(migrate_legacy_data(f.target, f.legacy), f.legacy[0]);
  EXPECT_EQ(read_file(f.target / "one.txt"), "first");
  EXPECT_EQ(read_file(f.target / "nested/deep.txt"), "deep");
  EXPECT_FALSE(fs::exists(f.target / "three.txt"));
  EXPECT_EQ(read_file(f.legacy[0] / "one.txt"), "first");  // the source is only read
  // The copy is staged in this sibling of the target, which must be gone after a successful run.
  EXPECT_FALSE(fs::exists(f.target.parent_path() / "data.migrating"));
}

// Existence decides, not content: the empty legacy[0] is chosen over legacy[1], which has a file.
// The target is left empty, and since an empty target still counts as unfilled, the second call
// tries again and picks up the late file.
TEST(Migration, AnEmptyFirstLegacyFolderStopsTheSearchAndIsRetriedLater) {
  MigrationFixture f;
  fs::create_directories(f.legacy[0]);
  write_file(f.legacy[1] / "two.txt", "second");
  EXPECT_EQ(migrate_legacy_data(f.target, f.legacy), f.legacy[0]);
  // fs::is_empty throws for a path that does not exist, so this also needs the target to have been
  // created.
  EXPECT_TRUE(fs::is_empty(f.target));
  write_file(f.legacy[0] / "late.txt", "late");
  migrate_legacy_data(f.target, f.legacy);
  EXPECT_EQ(read_file(f.target / "late.txt"), "late");
  EXPECT_FALSE(fs::exists(f.target / "two.txt"));
}

// A target with any content is the user's current data, so nothing is copied over it or beside it,
// and the result is empty. A target that exists but holds nothing is treated like a missing one.
TEST(Migration, OnlyAMissingOrEmptyTargetIsFilled) {
  MigrationFixture f;
  write_file(f.legacy[0] / "old.txt", "old");
  write_file(f.target / "current.txt", "current");
  EXPECT_EQ(migrate_legacy_data(f.target, f.legacy), std::nullopt);
  EXPECT_FALSE(fs::exists(f.target / "old.txt"));

  MigrationFixture empty;
  write_file(empty.legacy[2] / "old.txt", "old");
  fs::create_directories(empty.target);
  EXPECT_EQ(migrate_legacy_data(empty.target, empty.legacy), empty.legacy[2]);
  EXPECT_EQ(read_file(empty.target / "old.txt"), "old");
}

// With no source the target is not even created, so a migration that did nothing leaves no trace.
TEST(Migration, NoLegacyFolderCopiesNothing) {
  MigrationFixture f;
  EXPECT_EQ(migrate_legacy_data(f.target, f.legacy), std::nullopt);
  EXPECT_FALSE(fs::exists(f.target));
}

// A half-filled target would look like current data and block every later attempt, so a failed
// copy must not reach it. Once the cause is gone, the next call copies everything.
TEST(Migration, ACopyThatFailsHalfWayLeavesTheTargetEmptyAndIsRetried) {
  MigrationFixture f;
  // The standard leaves the order of directory entries open, so this file may or may not be copied
  // before the link fails. The checks hold in both cases.
  write_file(f.legacy[0] / "a-good.txt", "good");
  // A link to a folder is copied as a file, which fails and stops the copy.
  fs::create_directories(f.t / "elsewhere");
  fs::create_directory_symlink(f.t / "elsewhere", f.legacy[0] / "b-link");
  write_file(f.legacy[0] / "c-after.txt", "after");
  migrate_legacy_data(f.target, f.legacy);
  // Existence is tested first because fs::is_empty throws on a missing path.
  EXPECT_TRUE(!fs::exists(f.target) || fs::is_empty(f.target));
  EXPECT_FALSE(fs::exists(f.target.parent_path() / "data.migrating"));

  // Removes the link itself; the folder it points to stays.
  fs::remove(f.legacy[0] / "b-link");
  migrate_legacy_data(f.target, f.legacy);
  EXPECT_EQ(read_file(f.target / "a-good.txt"), "good");
  EXPECT_EQ(read_file(f.target / "c-after.txt"), "after");
}

// A run that was cut off can leave a staging folder behind. Its files must not end up in the
// target together with the fresh copy.
TEST(Migration, ALeftoverStagingFolderIsReplaced) {
  MigrationFixture f;
  write_file(f.target.parent_path() / "data.migrating/stale.txt", "stale");
  write_file(f.legacy[1] / "fresh.txt", "fresh");
  migrate_legacy_data(f.target, f.legacy);
  EXPECT_EQ(read_file(f.target / "fresh.txt"), "fresh");
  EXPECT_FALSE(fs::exists(f.target / "stale.txt"));
}

// The function's result is true when something failed. A link to a file becomes a regular file
// with the linked content, while a link to a folder is reported as a failure and nothing behind it
// is copied.
TEST(CopyDirRecursive, LinksAreNotEnteredButLinkedFilesAreCopied) {
  TempFolder t;
  write_file(t / "outside/secret.txt", "outside");
  write_file(t / "outside-file.txt", "linked content");
  write_file(t / "src/plain.txt", "plain");
  fs::create_symlink(t / "outside-file.txt", t / "src/file-link");
  EXPECT_FALSE(copy_dir_recursive(t / "src", t / "dst"));
  EXPECT_EQ(read_file(t / "dst/plain.txt"), "plain");
  EXPECT_FALSE(fs::is_symlink(t / "dst/file-link"));
  EXPECT_EQ(read_file(t / "dst/file-link"), "linked content");

  fs::create_directory_symlink(t / "outside", t / "src/dir-link");
  // A second destination, so that files from the first copy cannot influence the check.
  EXPECT_TRUE(copy_dir_recursive(t / "src", t / "dst2"));
  EXPECT_FALSE(fs::exists(t / "dst2/dir-link/secret.txt"));
}

TEST(CopyDirRecursive, ReplacesExistingFiles) {
  TempFolder t;
  write_file(t / "src/a.txt", "new");
  // The old text is longer than the new one, so a copy that overwrote without truncating would
  // leave a tail and fail the comparison.
  write_file(t / "dst/a.txt", "old and longer");
  EXPECT_FALSE(copy_dir_recursive(t / "src", t / "dst"));
  EXPECT_EQ(read_file(t / "dst/a.txt"), "new");
}

// Hidden files and links that lead nowhere count as entries. An entry is never followed, so the
// missing link target does not matter.
TEST(DirIsEmpty, AnyEntryCounts) {
  TempFolder t;
  fs::create_directories(t / "empty");
  EXPECT_TRUE(dir_is_empty(fs::directory_iterator(t / "empty")));
  write_file(t / "one/.hidden", "");
  EXPECT_FALSE(dir_is_empty(fs::directory_iterator(t / "one")));
  fs::create_directories(t / "dangling");
  fs::create_symlink(t / "nowhere", t / "dangling/link");
  EXPECT_FALSE(dir_is_empty(fs::directory_iterator(t / "dangling")));
}

// Runs the whole sequence: choose the per-user folder, migrate into it, then set the variables.
// Browser arguments that were already there are kept in front of the switch.
TEST(ConfigureEnvironment, PerUserModeSetsBothVariablesAndCreatesTheFolder) {
  TempFolder t;
  // This is the third of the older locations, so the file must turn up in the new folder.
  write_file(t / "local/Pendyx/data/legacy.txt", "legacy");
  MapEnvironment env({{"LOCALAPPDATA", (t / "local").string()}, {kBrowserArgumentsVariable, "--x"}});
  WebEnvironment w = configure_webview_environment(t / "app/pendyx", {"pendyx"}, env, kNames);
  fs::path folder = t / "local/Halvorn.Inc/Pendyx/data";
  EXPECT_EQ(w.data.mode, DataMode::per_user);
  EXPECT_EQ(env.values_.at(kDataFolderVariable), folder.string());
  EXPECT_EQ(env.values_.at(kBrowserArgumentsVariable), std::string("--x ") + kAutoplaySwitch);
  EXPECT_TRUE(w.autoplay_allowed);
  EXPECT_EQ(read_file(folder / "legacy.txt"), "legacy");
}

// Portable mode creates the folder beside the program but migrates nothing into it, even though
// older data exists under the per-user root.
TEST(ConfigureEnvironment, PortableModeLeavesPerUserDataAlone) {
  TempFolder t;
  write_file(t / "local/Halvorn.Inc/Pendyx/data/notes.db", "mine");
  write_file(t / "local/Pendyx/data/legacy.txt", "legacy");
  MapEnvironment env({{"LOCALAPPDATA", (t / "local").string()}});
  WebEnvironment w = configure_webview_environment(t / "app/pendyx", {"pendyx", "--portable"}, env, kNames);
  EXPECT_EQ(w.data.mode, DataMode::portable);
  EXPECT_TRUE(fs::is_directory(t / "app/data"));
  EXPECT_TRUE(fs::is_empty(t / "app/data"));
  EXPECT_EQ(env.values_.at(kDataFolderVariable), (t / "app/data").string());
  EXPECT_EQ(read_file(t / "local/Halvorn.Inc/Pendyx/data/notes.db"), "mine");
}

// Both portable signals are present, the folder and the switch, and an installed program must
// ignore both.
TEST(ConfigureEnvironment, AnInstalledProgramLeavesADataFolderBesideItAlone) {
  TempFolder t;
  fs::create_directories(t / "prefix/bin/data");
  MapEnvironment env({{"LOCALAPPDATA", (t / "local").string()}});
  WebEnvironment w = configure_webview_environment(t / "prefix/bin/pendyx", {"pendyx", "--portable"}, env, kNames,
                                                   Installation::installed);
  EXPECT_EQ(env.values_.at(kDataFolderVariable), (t / "local/Halvorn.Inc/Pendyx/data").string());
  EXPECT_TRUE(fs::is_directory(t / "local/Halvorn.Inc/Pendyx/data"));
  EXPECT_TRUE(fs::is_empty(t / "prefix/bin/data"));
}

// No program path and no root variable give mode none. The data variable then keeps its earlier
// value, while the browser arguments are still set.
TEST(ConfigureEnvironment, WithoutAFolderTheDataVariableIsLeftAsItWas) {
  MapEnvironment env(std::map<std::string, std::string>{{kDataFolderVariable, "/keep"}});
  WebEnvironment w = configure_webview_environment(std::nullopt, {"pendyx"}, env, kNames);
  EXPECT_EQ(w.data.mode, DataMode::none);
  EXPECT_EQ(env.values_.at(kDataFolderVariable), "/keep");
  EXPECT_EQ(env.values_.at(kBrowserArgumentsVariable), kAutoplaySwitch);
}

// Reports every variable as unset and refuses every write.
class RefusingEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
  bool set(const std::string&, const std::string&) override { return false; }
};

TEST(ConfigureEnvironment, ARefusedVariableIsAnError) {
  RefusingEnvironment env;
  // With no data folder to announce, as in the test above, the browser arguments are the write
  // that gets refused here.
  EXPECT_THROW(configure_webview_environment(std::nullopt, {"pendyx"}, env, kNames), EnvironmentError);
}

// Valid text includes two-byte and four-byte characters. The refused texts are a byte that cannot
// occur in UTF-8, a sequence cut short, a longer form than needed and an encoded surrogate.
TEST(Utf8, ValidAndInvalidTexts) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9 \xf0\x9f\x93\x9d"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));          // cut short
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}


struct StateRow {
  const char* name;
  std::vector<std::string> files;  // made under the data folder
  // Three answers are possible: present, absent, and no value for unknown.
  std::optional<bool> present;
};

// "Absent" makes the page rebuild its database, so it is answered only for a
// folder that was listed whole and holds no database file.
TEST(DataFolderState, TellsWhetherTheEnginesDatabaseFilesAreThere) {
  // Only the database file itself counts. A leftover folder tree or a write-ahead log without its
  // database is still reported as absent.
  const std::vector<StateRow> rows = {
      {"fresh folder", {"localstorage/pendyx_localhost_0.localstorage"}, false},
      {"folder emptied", {"databases/indexeddb/v1/pendyx_localhost_0/.keep"}, false},
      {"database file", {"databases/indexeddb/v1/pendyx_localhost_0/A43A/IndexedDB.sqlite3"}, true},
      {"only the write-ahead log left", {"databases/indexeddb/v1/pendyx_localhost_0/A43A/IndexedDB.sqlite3-wal"}, false},
  };
  for (const StateRow& row : rows) {
    TempFolder t;
    fs::create_directories(t.path());
    for (const std::string& file : row.files) write_file(t / file, "x");
    DataFolderState state = data_folder_state(t.path());
    EXPECT_EQ(state.indexed_db_present, row.present) << row.name;
    ASSERT_TRUE(state.free_bytes.has_value()) << row.name;
  }
}

// An unreadable folder must give "unknown" and not "absent", because absent makes the page rebuild
// its database.
TEST(DataFolderState, NothingIsKnownOfAFolderThatIsNotThere) {
  TempFolder t;
  write_file(t / "file", "");
  // An empty path, a missing folder, and a path that runs through a regular file.
  for (const fs::path& folder : {fs::path(), t / "missing", t / "file/below"}) {
    DataFolderState state = data_folder_state(folder);
    EXPECT_FALSE(state.indexed_db_present.has_value()) << folder;
    EXPECT_FALSE(state.free_bytes.has_value()) << folder;
  }
}

}  // namespace
}  // namespace pendyx
