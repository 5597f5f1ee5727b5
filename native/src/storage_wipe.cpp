#include "storage_wipe.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

#include "data_folder.h"
#include "idb_key.h"
#include "startup.h"

namespace pendyx {

namespace {

constexpr const char* kLocalStorageFolder = "localstorage";
constexpr const char* kLocalStorageExtension = ".localstorage";
constexpr const char* kOriginStorageFolder = "storage";
constexpr const char* kOriginLocalStorageFile = "localstorage.sqlite3";
constexpr const char* kWalSuffix = "-wal";
constexpr const char* kIdbCollation = "IDBKEY";

// What the engine creates, as SQLite keeps it in the schema. Anything else
// in a file is not left to this code.
const std::set<std::string> kItemTable = {
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)",
    "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)",
};
constexpr const char* kRecordsColumns =
    " (objectStoreID INTEGER NOT NULL ON CONFLICT FAIL, key TEXT COLLATE IDBKEY NOT NULL ON CONFLICT FAIL, value NOT "
    "NULL ON CONFLICT FAIL, recordID INTEGER PRIMARY KEY)";
constexpr const char* kIndexRecordsColumns =
    " (indexID INTEGER NOT NULL ON CONFLICT FAIL, objectStoreID INTEGER NOT NULL ON CONFLICT FAIL, key TEXT COLLATE "
    "IDBKEY NOT NULL ON CONFLICT FAIL, value TEXT COLLATE IDBKEY NOT NULL ON CONFLICT FAIL, objectStoreRecordID "
    "INTEGER NOT NULL ON CONFLICT FAIL)";
const std::set<std::string> kIdbKeyedTables = {
    std::string("CREATE TABLE Records") + kRecordsColumns,
    std::string("CREATE TABLE \"Records\"") + kRecordsColumns,
    std::string("CREATE TABLE IndexRecords") + kIndexRecordsColumns,
    std::string("CREATE TABLE \"IndexRecords\"") + kIndexRecordsColumns,
};
const std::set<std::string> kIdbIndexes = {
    "CREATE UNIQUE INDEX RecordsIndex ON Records (objectStoreID, key)",
    "CREATE INDEX IndexRecordsIndex ON IndexRecords (indexID, key, value)",
    "CREATE INDEX IndexRecordsRecordIndex ON IndexRecords (objectStoreID, objectStoreRecordID)",
};
// Tables without keyed columns, known by name.
const std::set<std::string> kIdbPlainTables = {"IDBDatabaseInfo", "ObjectStoreInfo", "IndexInfo",
                                               "KeyGenerators",   "BlobRecords",     "BlobFiles",
                                               "FileSystemHandleRecords"};
// The indexes on keyed columns, read in their stored order: integer columns
// first, then keys.
struct KeyedIndex {
  const char* scan;
  int integers;
  int keys;
};
const KeyedIndex kKeyedIndexes[] = {
    {"SELECT objectStoreID, key FROM Records INDEXED BY RecordsIndex ORDER BY objectStoreID, key", 1, 1},
    {"SELECT indexID, key, value FROM IndexRecords INDEXED BY IndexRecordsIndex ORDER BY indexID, key, value", 1, 2},
};

struct IndexEntry {
  std::vector<sqlite3_int64> integers;
  std::vector<std::string> bytes;
  std::vector<idb::Key> keys;
};

int order(const IndexEntry& a, const IndexEntry& b) {
  if (a.integers != b.integers) return a.integers < b.integers ? -1 : 1;
  for (std::size_t i = 0; i < a.keys.size(); ++i)
    if (int c = idb::compare(a.keys[i], b.keys[i])) return c;
  return 0;
}

constexpr int kLockWaitMs = 5000;

WipeResult result(WipeOutcome outcome, std::string reason = {}) { return {outcome, std::move(reason)}; }

WipeResult sqlite_failure(const char* step, int rc) {
  if ((rc & 0xFF) == SQLITE_BUSY) return result(WipeOutcome::in_use, step);
  return result(WipeOutcome::failed, std::string(step) + ": " + sqlite3_errstr(rc));
}

// An SQLite database in write-ahead-log mode, as the engine keeps all of
// its own; the lock that proves the engine has let go works only there.
bool is_wal_database_file(const fs::path& file) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular || ec) return false;
  std::ifstream in(file, std::ios::binary);
  char header[20] = {};
  if (!in.read(header, sizeof header)) return false;
  static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  return std::equal(kMagic, kMagic + 16, header) && header[18] == 2 && header[19] == 2;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepared() const { return rc_; }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return rc_ = sqlite3_step(stmt_); }
  std::string text(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  sqlite3_int64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// What the collation met. A key it cannot order interrupts the statement,
// and SQLite rolls the rebuild back.
struct CollationState {
  sqlite3* db = nullptr;
  bool unordered = false;
  long calls = 0;
  const WipeProbe* probe = nullptr;
};

int collate_idb_keys(void* state, int a_size, const void* a, int b_size, const void* b) {
  auto* s = static_cast<CollationState*>(state);
  ++s->calls;
  auto ka = idb::decode({static_cast<const char*>(a), static_cast<std::size_t>(a_size)});
  auto kb = idb::decode({static_cast<const char*>(b), static_cast<std::size_t>(b_size)});
  if (!ka || !kb) {
    s->unordered = true;
    sqlite3_interrupt(s->db);
    return 1;
  }
  return idb::compare(*ka, *kb);
}

int on_progress(void* state) {
  (*static_cast<CollationState*>(state)->probe)("rebuilding");
  return 0;
}

class Wipe {
 public:
  Wipe(const EngineDatabase& database, const WipeProbe& probe) : database_(database) { state_.probe = &probe; }
  ~Wipe() { close(); }

  WipeResult run();

 private:
  int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // Once the log has been written back, the close may remove it; before
  // that a close leaves every file as it was.
  int close() {
    if (!db_) return SQLITE_OK;
    if (log_written_back_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    const int rc = sqlite3_close(db_);
    db_ = nullptr;
    return rc;
  }
  // The layout: nullopt when it is the engine's, else why not.
  std::optional<WipeResult> check_layout();
  std::optional<WipeResult> check_local_storage(const std::vector<std::array<std::string, 3>>& schema);
  std::optional<WipeResult> check_indexed_db(const std::vector<std::array<std::string, 3>>& schema);
  std::optional<WipeResult> checkpoint(const char* step);
  // Whether every keyed index holds keys this code reads, in the order it
  // gives them: a rebuild then writes each index back as it was.
  bool keys_in_known_order();

  const EngineDatabase& database_;
  sqlite3* db_ = nullptr;
  bool log_written_back_ = false;
  CollationState state_;
};

WipeResult Wipe::run() {
  if (!is_wal_database_file(database_.file))
    return result(WipeOutcome::not_engine, "not an SQLite database in WAL mode");
  // Not SQLITE_OPEN_NOFOLLOW: it refuses a data folder reached through a
  // link anywhere in its path; the file itself was checked not to be one.
  int rc = sqlite3_open_v2(database_.file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) return sqlite_failure("open", rc);
  sqlite3_extended_result_codes(db_, 1);
  // Engine processes of an instance that was killed outlive it a moment,
  // longer on a busy machine, and hold their lock until they notice.
  sqlite3_busy_timeout(db_, kLockWaitMs);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  state_.db = db_;
  // Set before the first read: that read then needs an exclusive lock on the
  // file, which any other open connection (the engine's) keeps us from.
  if ((rc = exec("PRAGMA locking_mode=EXCLUSIVE")) != SQLITE_OK) return sqlite_failure("lock", rc);
  if (database_.store == EngineStore::indexed_db) {
    rc = sqlite3_create_collation_v2(db_, kIdbCollation, SQLITE_UTF8, &state_, collate_idb_keys, nullptr);
    if (rc != SQLITE_OK) return sqlite_failure("collation", rc);
  }
  if (auto refused = check_layout()) return *refused;
  {
    Statement check(db_, "PRAGMA quick_check");
    if (check.prepared() != SQLITE_OK) return sqlite_failure("check", check.prepared());
    if (check.step() != SQLITE_ROW) return sqlite_failure("check", sqlite3_errcode(db_));
    if (check.text(0) != "ok") return result(WipeOutcome::failed, "check: the database is damaged");
  }
  // Deleted content is overwritten from here on; the rebuild's copy stays in memory.
  if ((rc = exec("PRAGMA secure_delete=ON; PRAGMA temp_store=MEMORY")) != SQLITE_OK)
    return sqlite_failure("settings", rc);
  if (auto failed = checkpoint("checkpoint")) return *failed;
  log_written_back_ = true;
  if (*state_.probe) (*state_.probe)("checkpointed");
  if (database_.store == EngineStore::indexed_db && !keys_in_known_order())
    return result(WipeOutcome::unordered, "keys of an unknown order");

  if (*state_.probe) sqlite3_progress_handler(db_, 1, on_progress, &state_);
  rc = exec("VACUUM");
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    if (state_.unordered) return result(WipeOutcome::unordered, "keys of an unknown order");
    return sqlite_failure("rebuild", rc);
  }
  if (*state_.probe) (*state_.probe)("rebuilt");
  if (auto failed = checkpoint("checkpoint after the rebuild")) return *failed;
  if ((rc = close()) != SQLITE_OK) return sqlite_failure("close", rc);
  return result(WipeOutcome::wiped);
}

std::optional<WipeResult> Wipe::check_layout() {
  Statement schema(db_, "SELECT type, name, sql FROM sqlite_schema");
  if (schema.prepared() != SQLITE_OK) return sqlite_failure("schema", schema.prepared());
  std::vector<std::array<std::string, 3>> entries;
  int rc;
  while ((rc = schema.step()) == SQLITE_ROW) entries.push_back({schema.text(0), schema.text(1), schema.text(2)});
  if (rc != SQLITE_DONE) return sqlite_failure("schema", rc);
  return database_.store == EngineStore::local_storage ? check_local_storage(entries) : check_indexed_db(entries);
}

std::optional<WipeResult> Wipe::check_local_storage(const std::vector<std::array<std::string, 3>>& schema) {
  bool table = false, index = false;
  for (const auto& [type, name, sql] : schema) {
    if (type == "table" && name == "ItemTable" && kItemTable.count(sql)) table = true;
    else if (type == "index" && name == "sqlite_autoindex_ItemTable_1" && sql.empty()) index = true;
    else return result(WipeOutcome::not_engine, "not the engine's local storage");
  }
  if (!table || !index) return result(WipeOutcome::not_engine, "not the engine's local storage");
  return std::nullopt;
}

std::optional<WipeResult> Wipe::check_indexed_db(const std::vector<std::array<std::string, 3>>& schema) {
  const WipeResult refused = result(WipeOutcome::not_engine, "not the engine's IndexedDB database");
  std::set<std::string> tables;
  for (const auto& [type, name, sql] : schema) {
    const bool plain_table = kIdbPlainTables.count(name) && sql.find(kIdbCollation) == std::string::npos;
    const bool auto_index = name.rfind("sqlite_autoindex_", 0) == 0 && sql.empty();
    if (type == "table" && (kIdbKeyedTables.count(sql) || plain_table)) tables.insert(name);
    else if (type != "index" || !(kIdbIndexes.count(sql) || auto_index)) return refused;
  }
  if (!tables.count("Records") || !tables.count("IndexRecords") || !tables.count("IDBDatabaseInfo")) return refused;
  // The keys' bytes reach the collation unchanged only in UTF-8.
  Statement encoding(db_, "PRAGMA encoding");
  if (encoding.prepared() != SQLITE_OK || encoding.step() != SQLITE_ROW || encoding.text(0) != "UTF-8") return refused;
  return std::nullopt;
}

std::optional<WipeResult> Wipe::checkpoint(const char* step) {
  Statement checkpoint(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (checkpoint.prepared() != SQLITE_OK) return sqlite_failure(step, checkpoint.prepared());
  if (checkpoint.step() != SQLITE_ROW) return sqlite_failure(step, sqlite3_errcode(db_));
  if (checkpoint.integer(0) != 0) return result(WipeOutcome::in_use, step);
  return std::nullopt;
}

bool Wipe::keys_in_known_order() {
  for (const KeyedIndex& index : kKeyedIndexes) {
    const long calls_before = state_.calls;
    Statement scan(db_, index.scan);
    if (scan.prepared() != SQLITE_OK) return false;
    std::optional<IndexEntry> previous;
    int rc;
    while ((rc = scan.step()) == SQLITE_ROW) {
      IndexEntry entry;
      for (int c = 0; c < index.integers; ++c) entry.integers.push_back(scan.integer(c));
      for (int c = index.integers; c < index.integers + index.keys; ++c) {
        entry.bytes.push_back(scan.text(c));
        auto key = idb::decode(entry.bytes.back());
        if (!key) return false;
        entry.keys.push_back(std::move(*key));
      }
      // Each entry after the one before it; two that this order calls equal
      // must be the same bytes, or the engine might order them otherwise.
      if (previous && order(*previous, entry) >= 0 && !(order(*previous, entry) == 0 && previous->bytes == entry.bytes))
        return false;
      previous = std::move(entry);
    }
    // A scan that compared keys was sorted here, not read in the engine's
    // order: it proves nothing.
    if (rc != SQLITE_DONE || state_.calls != calls_before || state_.unordered) return false;
  }
  return true;
}

std::string relative_name(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  fs::path rel = fs::relative(file, folder, ec);
  return ec || rel.empty() ? file.filename().string() : rel.string();
}

std::string describe(const WipeResult& r) {
  switch (r.outcome) {
    case WipeOutcome::wiped:
      return "cleaned";
    case WipeOutcome::unordered:
      return "log cleared but not rebuilt (" + r.reason + ")";
    case WipeOutcome::in_use:
      return "in use by another process, left as it is";
    case WipeOutcome::not_engine:
      return "left as it is (" + r.reason + ")";
    case WipeOutcome::failed:
      return "left as it was (" + r.reason + ")";
  }
  return {};
}

}  // namespace

std::vector<EngineDatabase> find_engine_databases(const fs::path& data_folder) {
  struct Place {
    const char* folder;
    int depth;
    EngineStore store;
    std::function<bool(const fs::path&)> wanted;
  };
  const Place places[] = {
      {kLocalStorageFolder, 0, EngineStore::local_storage,
       [](const fs::path& name) { return name.extension() == kLocalStorageExtension; }},
      {kIndexedDbFolder, 3, EngineStore::indexed_db, [](const fs::path& name) { return name == kIndexedDbFile; }},
      {kOriginStorageFolder, 3, EngineStore::local_storage,
       [](const fs::path& name) { return name == kOriginLocalStorageFile; }},
      {kOriginStorageFolder, 4, EngineStore::indexed_db, [](const fs::path& name) { return name == kIndexedDbFile; }},
  };
  std::vector<EngineDatabase> found;
  for (const Place& place : places) {
    std::vector<fs::path> files = find_files(data_folder / place.folder, place.depth, place.wanted).files;
    std::sort(files.begin(), files.end());
    for (fs::path& file : files) found.push_back({std::move(file), place.store});
  }
  return found;
}

bool cleanup_left_undone(const std::vector<EngineDatabase>& databases) {
  for (const EngineDatabase& d : databases) {
    std::error_code ec;
    if (fs::symlink_status(fs::path(d.file.string() + kWalSuffix), ec).type() != fs::file_type::not_found) return true;
  }
  return false;
}

WipeResult wipe_database(const EngineDatabase& database, const WipeProbe& probe) {
  return Wipe(database, probe).run();
}

std::vector<std::string> wipe_engine_storage(const fs::path& data_folder, WipeMoment moment,
                                             const std::function<void(const std::string&)>& report) {
  const std::vector<EngineDatabase> databases = find_engine_databases(data_folder);
  const fs::path pending_file = data_folder / kCleanupPendingFile;
  std::error_code ec;
  const bool pending = fs::symlink_status(pending_file, ec).type() != fs::file_type::not_found;
  std::vector<std::string> left;
  if (moment == WipeMoment::quit || pending || cleanup_left_undone(databases)) {
    const char* when = moment == WipeMoment::start ? "at start" : "at quit";
    for (const EngineDatabase& database : databases) {
      const WipeResult r = wipe_database(database);
      if (r.outcome == WipeOutcome::wiped) continue;
      const std::string name = relative_name(database.file, data_folder);
      report(std::string("Storage clean-up ") + when + ": " + name + ": " + describe(r));
      if (r.outcome == WipeOutcome::failed || r.outcome == WipeOutcome::in_use) left.push_back(name);
    }
  }
  // From the start on, the engine holds the files until the next quit's
  // clean-up. A disk too full for this small file keeps the logs SQLite
  // could not write back, which the next start finds as well.
  if (moment == WipeMoment::start || !left.empty()) {
    if (!pending) {
      std::ofstream(pending_file) << "The web engine's storage is cleaned when Pendyx next quits or starts.\n";
    }
  } else {
    fs::remove(pending_file, ec);
  }
  return left;
}

int engine_end_wait_ms(double load_average, int cores) {
  constexpr int kIdleMs = 3000;
  constexpr int kMostMs = 30000;
  if (cores < 1 || load_average <= cores) return kIdleMs;
  const double scaled = kIdleMs * (load_average / cores);
  return scaled >= kMostMs ? kMostMs : static_cast<int>(scaled);
}

Extension storage_wipe_extension() {
  Extension extension;
  extension.name = "storage clean-up";
  auto wipe = [](App& app, WipeMoment moment) {
    const DataFolderChoice& data = app.environment().data;
    if (data.mode == DataMode::none || data.folder.empty()) return;
    std::vector<std::string> left = wipe_engine_storage(data.folder, moment, report_error);
    // What the start could not clean, the page tells the user.
    if (moment == WipeMoment::start) app.set_storage_left_uncleaned(std::move(left));
  };
  extension.before_window = [wipe](App& app) { wipe(app, WipeMoment::start); };
  extension.on_engine_stopped = [wipe](App& app) { wipe(app, WipeMoment::quit); };
  return extension;
}

}  // namespace pendyx
