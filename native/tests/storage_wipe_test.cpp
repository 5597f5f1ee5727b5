#include "storage_wipe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "context.h"
#include "fakes.h"
#include "idb_key.h"
#include "temp_folder.h"

namespace pendyx {
namespace {

using testing::TempFolder;
using testing::read_file;
using testing::write_file;

// What the tests hide in freed space; nothing of it may be left afterwards.
const std::string kSecret = "zebra-quartz-7731 the diary before it was locked";
const char* kItemTableSql =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)";
// The engine's IndexedDB schema, as it creates it.
const char* kIdbSchema[] = {
    "CREATE TABLE Records (objectStoreID INTEGER NOT NULL ON CONFLICT FAIL, key TEXT COLLATE IDBKEY NOT NULL ON "
    "CONFLICT FAIL, value NOT NULL ON CONFLICT FAIL, recordID INTEGER PRIMARY KEY)",
    "CREATE UNIQUE INDEX RecordsIndex ON Records (objectStoreID, key)",
    "CREATE TABLE IndexRecords (indexID INTEGER NOT NULL ON CONFLICT FAIL, objectStoreID INTEGER NOT NULL ON CONFLICT "
    "FAIL, key TEXT COLLATE IDBKEY NOT NULL ON CONFLICT FAIL, value TEXT COLLATE IDBKEY NOT NULL ON CONFLICT FAIL, "
    "objectStoreRecordID INTEGER NOT NULL ON CONFLICT FAIL)",
    "CREATE INDEX IndexRecordsIndex ON IndexRecords (indexID, key, value)",
    "CREATE INDEX IndexRecordsRecordIndex ON IndexRecords (objectStoreID, objectStoreRecordID)",
    "CREATE TABLE BlobRecords (objectStoreRow INTEGER NOT NULL ON CONFLICT FAIL, blobURL TEXT NOT NULL ON CONFLICT "
    "FAIL)",
    "CREATE TABLE BlobFiles (blobURL TEXT NOT NULL ON CONFLICT FAIL UNIQUE ON CONFLICT FAIL, fileName TEXT NOT NULL "
    "ON CONFLICT FAIL UNIQUE ON CONFLICT FAIL)",
    "CREATE TABLE IDBDatabaseInfo (key TEXT NOT NULL ON CONFLICT FAIL UNIQUE ON CONFLICT REPLACE, value TEXT NOT NULL "
    "ON CONFLICT FAIL)",
    "CREATE TABLE ObjectStoreInfo (id INTEGER PRIMARY KEY NOT NULL ON CONFLICT FAIL UNIQUE ON CONFLICT FAIL, name "
    "TEXT NOT NULL ON CONFLICT FAIL UNIQUE ON CONFLICT FAIL, keyPath BLOB NOT NULL ON CONFLICT FAIL, autoInc INTEGER "
    "NOT NULL ON CONFLICT FAIL)",
    "CREATE TABLE IndexInfo (id INTEGER NOT NULL ON CONFLICT FAIL, name TEXT NOT NULL ON CONFLICT FAIL, objectStoreID "
    "INTEGER NOT NULL ON CONFLICT FAIL, keyPath BLOB NOT NULL ON CONFLICT FAIL, isUnique INTEGER NOT NULL ON CONFLICT "
    "FAIL, multiEntry INTEGER NOT NULL ON CONFLICT FAIL)",
    "CREATE TABLE KeyGenerators (objectStoreID INTEGER NOT NULL ON CONFLICT FAIL UNIQUE ON CONFLICT REPLACE, "
    "currentKey INTEGER NOT NULL ON CONFLICT FAIL)",
};

// Local storage keeps values as UTF-16.
std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

std::string padded(const std::string& text, std::size_t size) {
  std::string out = text;
  while (out.size() < size) out += " filler " + std::to_string(out.size());
  return out;
}

// Runs `body` in a child process that ends without closing anything, as the
// engine's processes do; answers how it ended.
int in_child(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A connection for making and reading fixtures. Its close leaves the log as
// it is, as the engine's processes do when they end.
class Db {
 public:
  explicit Db(const fs::path& file, bool idb = false) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (idb) sqlite3_create_collation(db_, "IDBKEY", SQLITE_UTF8, nullptr, collate);
  }
  ~Db() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  // Binds each argument as a blob.
  void run(const std::string& sql, const std::vector<std::string>& blobs) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    for (std::size_t i = 0; i < blobs.size(); ++i)
      sqlite3_bind_blob(stmt, static_cast<int>(i + 1), blobs[i].data(), static_cast<int>(blobs[i].size()),
                        SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sql;
    sqlite3_finalize(stmt);
  }
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
        row.emplace_back(bytes ? std::string(bytes, sqlite3_column_bytes(stmt, c)) : "");
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }
  sqlite3* handle() { return db_; }

 private:
  // The engine's key order; keys it cannot read sort by their bytes.
  static int collate(void*, int na, const void* a, int nb, const void* b) {
    const std::string_view sa(static_cast<const char*>(a), std::size_t(na)), sb(static_cast<const char*>(b), std::size_t(nb));
    auto ka = idb::decode(sa), kb = idb::decode(sb);
    return ka && kb ? idb::compare(*ka, *kb) : sa.compare(sb);
  }
  sqlite3* db_ = nullptr;
};

// A local-storage database with the engine's history: the secret was stored
// and checkpointed into the file, then deleted. An engine whose SQLite does
// not overwrite freed space, ended before it closed the file, leaves it in
// the file's free pages and in older frames of the log.
std::map<std::string, std::string> make_local_storage(const fs::path& file, std::size_t size = 30000) {
  std::map<std::string, std::string> items = {
      {"qornote_notes", utf16(padded("[{\"title\":\"Diary\",\"content\":\"sealed\"}]", size))},
      {"qornote_settings", utf16("{\"theme\":\"paper\"}")},
      {"pendyx_has_seen_tray_notice", utf16("true")},
  };
  Db db(file);
  db.exec("PRAGMA journal_mode=WAL; PRAGMA secure_delete=OFF");
  db.exec(kItemTableSql);
  for (const auto& [key, value] : items) db.run("INSERT INTO ItemTable VALUES ('" + key + "', ?)", {value});
  db.run("INSERT INTO ItemTable VALUES ('qornote_trash', ?)", {utf16(padded(kSecret, 20000))});
  db.exec("PRAGMA wal_checkpoint");
  db.exec("DELETE FROM ItemTable WHERE key = 'qornote_trash'");
  db.exec("PRAGMA wal_checkpoint");
  return items;
}

using Records = std::vector<std::vector<std::string>>;  // objectStoreID, key, value, recordID

Records records_in(const fs::path& file) {
  Db db(file, true);
  return db.rows("SELECT objectStoreID, key, value, recordID FROM Records ORDER BY recordID");
}

// An IndexedDB database with keys of several kinds (and `extra_key` as
// stored), after a value holding the secret was deleted.
Records make_indexed_db(const fs::path& file, const std::vector<idb::Key>& keys, const std::string& extra_key = {}) {
  {
    Db db(file, true);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA secure_delete=OFF");
    for (const char* sql : kIdbSchema) db.exec(sql);
    db.exec("INSERT INTO IDBDatabaseInfo VALUES ('DatabaseName', 'pendyx_desktop_store')");
    db.exec("INSERT INTO ObjectStoreInfo VALUES (1, 'kv', x'00', 0)");
    for (const idb::Key& key : keys)
      db.run("INSERT INTO Records VALUES (1, CAST(? AS TEXT), ?, NULL)", {idb::encode(key), utf16(padded("v", 9000))});
    db.run("INSERT INTO IndexRecords VALUES (1, 1, CAST(? AS TEXT), CAST(? AS TEXT), 1)",
           {idb::encode(idb::number(3)), idb::encode(keys.front())});
    if (!extra_key.empty()) db.run("INSERT INTO Records VALUES (2, CAST(? AS TEXT), x'00', NULL)", {extra_key});
    db.run("INSERT INTO Records VALUES (1, CAST(? AS TEXT), ?, NULL)",
           {idb::encode(idb::string(u"qornote_trash")), utf16(padded(kSecret, 20000))});
    db.exec("PRAGMA wal_checkpoint");
    db.run("DELETE FROM Records WHERE key = CAST(? AS TEXT)", {idb::encode(idb::string(u"qornote_trash"))});
    db.exec("PRAGMA wal_checkpoint");
  }
  return records_in(file);
}

// Files under `folder` holding the secret, in UTF-8 or UTF-16.
std::vector<std::string> holding_secret(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_file(entry.path());
    if (bytes.find(kSecret) != std::string::npos || bytes.find(utf16(kSecret)) != std::string::npos)
      found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string wal_of(const fs::path& file) { return file.string() + "-wal"; }

std::map<std::string, std::string> items_in(const fs::path& file) {
  Db db(file);
  std::map<std::string, std::string> items;
  for (const auto& row : db.rows("SELECT key, value FROM ItemTable")) items[row[0]] = row[1];
  return items;
}

std::string integrity(const fs::path& file, bool idb = false) {
  Db db(file, idb);
  return db.rows("PRAGMA integrity_check").at(0).at(0);
}

// The bytes of the database and its log, to show a file was not touched.
std::string snapshot(const fs::path& file) {
  std::error_code ec;
  return read_file(file) + "|" + (fs::exists(wal_of(file), ec) ? read_file(wal_of(file)) : "");
}

TEST(StorageWipe, LeavesNoDeletedTextInALocalStorageDatabaseAndKeepsEveryItem) {
  TempFolder t;
  // A data folder may be reached through a link (a home on another disk).
  fs::create_directories(t / "disk/localstorage");
  fs::create_directory_symlink(t / "disk", t / "home");
  const fs::path file = t / "home/localstorage/pendyx_localhost_0.localstorage";
  const auto items = make_local_storage(file);
  // The secret is where the engine leaves it: the file's free pages and the log.
  ASSERT_EQ(holding_secret(t.path()), (std::vector<std::string>{"pendyx_localhost_0.localstorage",
                                                                "pendyx_localhost_0.localstorage-wal"}));

  WipeResult r = wipe_database({file, EngineStore::local_storage});

  EXPECT_EQ(r.outcome, WipeOutcome::wiped) << r.reason;
  EXPECT_EQ(holding_secret(t.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(wal_of(file)));
  EXPECT_EQ(items_in(file), items);
  EXPECT_EQ(integrity(file), "ok");
  // Still the engine's: WAL mode and the table as it made it.
  const std::string header = read_file(file).substr(0, 20);
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  Db db(file);
  EXPECT_EQ(db.rows("SELECT sql FROM sqlite_schema WHERE name = 'ItemTable'").at(0).at(0), kItemTableSql);
}

TEST(StorageWipe, RebuildsAnIndexedDbDatabaseWithItsKeysInTheEnginesOrder) {
  TempFolder t;
  const fs::path file = t / "databases/indexeddb/v1/pendyx_localhost_0/A43A/IndexedDB.sqlite3";
  fs::create_directories(file.parent_path());
  const std::vector<idb::Key> keys = {idb::string(u"qornote_notes"), idb::string(u"qornote_alarm_settings"),
                                      idb::number(7), idb::number(-2), idb::date(5),
                                      idb::array({idb::string(u"b"), idb::number(1)}), idb::binary("\x80\x01"),
                                      idb::string(u"\U0001F600"), idb::string(u"\uFFFD")};
  const Records before = make_indexed_db(file, keys);
  ASSERT_FALSE(holding_secret(t.path()).empty());

  WipeResult r = wipe_database({file, EngineStore::indexed_db});

  EXPECT_EQ(r.outcome, WipeOutcome::wiped) << r.reason;
  EXPECT_EQ(holding_secret(t.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(wal_of(file)));
  EXPECT_EQ(records_in(file), before);
  Db db(file, true);
  EXPECT_EQ(db.rows("PRAGMA integrity_check").at(0).at(0), "ok");
  // The index reads back in the engine's key order, each key found by a lookup.
  std::vector<idb::Key> sorted = keys;
  std::sort(sorted.begin(), sorted.end(), [](const idb::Key& a, const idb::Key& b) { return idb::compare(a, b) < 0; });
  Records scanned = db.rows("SELECT key FROM Records INDEXED BY RecordsIndex ORDER BY objectStoreID, key");
  ASSERT_EQ(scanned.size(), sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(scanned[i][0], idb::encode(sorted[i])) << i;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT count(*) FROM Records WHERE objectStoreID = 1 AND key = CAST(? AS TEXT)",
                       -1, &stmt, nullptr);
    const std::string key = idb::encode(sorted[i]);
    sqlite3_bind_blob(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1) << i;
    sqlite3_finalize(stmt);
  }
}

TEST(StorageWipe, AKeyOfAnUnknownFormatStopsTheRebuildButTheLogIsStillCleared) {
  TempFolder t;
  const fs::path file = t / "IndexedDB.sqlite3";
  const Records before = make_indexed_db(file, {idb::string(u"a"), idb::string(u"b")}, "{'legacy': <1>}");
  ASSERT_GT(fs::file_size(wal_of(file)), 0u);

  WipeResult r = wipe_database({file, EngineStore::indexed_db});

  EXPECT_EQ(r.outcome, WipeOutcome::unordered);
  EXPECT_FALSE(fs::exists(wal_of(file)));
  EXPECT_EQ(records_in(file), before);
}

// A database another process has open is never touched: the engine holds its
// databases open while it runs.
TEST(StorageWipe, ADatabaseOpenInAnotherProcessIsLeftAlone) {
  TempFolder t;
  const fs::path file = t / "pendyx_localhost_0.localstorage";
  make_local_storage(file);
  int opened[2], release[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  if (holder == 0) {
    Db db(file);
    db.rows("SELECT count(*) FROM ItemTable");
    char c = 1;
    (void)!write(opened[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(opened[0], &c, 1), 1);
  const std::string before = snapshot(file);

  WipeResult r = wipe_database({file, EngineStore::local_storage});

  EXPECT_EQ(r.outcome, WipeOutcome::in_use) << r.reason;
  EXPECT_TRUE(snapshot(file) == before);
  (void)!write(release[1], &c, 1);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(wipe_database({file, EngineStore::local_storage}).outcome, WipeOutcome::wiped);
}

TEST(StorageWipe, FilesThatAreNotTheEnginesDatabasesAreLeftAlone) {
  const struct {
    const char* name;
    EngineStore store;
    std::function<void(const fs::path&)> make;
  } rows[] = {
      {"not a database", EngineStore::local_storage, [](const fs::path& f) { write_file(f, padded(kSecret, 5000)); }},
      {"rollback journal mode", EngineStore::local_storage,
       [](const fs::path& f) {
         Db db(f);
         db.exec(kItemTableSql);
         db.run("INSERT INTO ItemTable VALUES ('k', ?)", {kSecret});
       }},
      {"a table of its own", EngineStore::local_storage,
       [](const fs::path& f) {
         make_local_storage(f);
         Db db(f);
         db.exec("CREATE TABLE Other (x)");
       }},
      {"another item table", EngineStore::local_storage,
       [](const fs::path& f) {
         Db db(f);
         db.exec("PRAGMA journal_mode=WAL");
         db.exec("CREATE TABLE ItemTable (key TEXT, value BLOB)");
       }},
      {"local storage taken for IndexedDB", EngineStore::indexed_db, [](const fs::path& f) { make_local_storage(f); }},
      {"IndexedDB with a view", EngineStore::indexed_db,
       [](const fs::path& f) {
         make_indexed_db(f, {idb::number(1)});
         Db db(f, true);
         db.exec("CREATE VIEW v AS SELECT * FROM Records");
       }},
      {"a link to a database", EngineStore::local_storage,
       [](const fs::path& f) {
         make_local_storage(f.string() + ".target");
         fs::create_symlink(f.string() + ".target", f);
       }},
  };
  for (const auto& row : rows) {
    TempFolder t;
    const fs::path file = t / "db";
    row.make(file);
    const std::string before = snapshot(file) + snapshot(file.string() + ".target");

    WipeResult r = wipe_database({file, row.store});

    EXPECT_EQ(r.outcome, WipeOutcome::not_engine) << row.name << ": " << r.reason;
    EXPECT_TRUE(snapshot(file) + snapshot(file.string() + ".target") == before) << row.name;
  }
}

TEST(StorageWipe, ADamagedDatabaseIsLeftAsItWasAndTheReasonHoldsNoStoredText) {
  TempFolder t;
  const fs::path file = t / "pendyx_localhost_0.localstorage";
  make_local_storage(file);
  int root = 0;
  {
    Db db(file);
    root = std::stoi(db.rows("SELECT rootpage FROM sqlite_schema WHERE name = 'ItemTable'").at(0).at(0));
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");  // all of it in the file
  }
  std::string bytes = read_file(file);
  bytes[static_cast<std::size_t>(root - 1) * 4096] = 0x07;  // no page type
  write_file(file, bytes);

  WipeResult r = wipe_database({file, EngineStore::local_storage});

  EXPECT_EQ(r.outcome, WipeOutcome::failed);
  EXPECT_TRUE(read_file(file) == bytes);
  EXPECT_EQ(r.reason.find("zebra"), std::string::npos);
  EXPECT_EQ(r.reason.find("filler"), std::string::npos);
}

// A file system that ends the process at the Nth write to one kind of file,
// once armed: a power cut in the middle of SQLite's work.
namespace cut {

struct File {
  sqlite3_file base;
  sqlite3_file* real;
  int flags;
};

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs vfs;
int armed_kind = 0;  // SQLITE_OPEN_WAL or SQLITE_OPEN_MAIN_DB
int writes_left = 0;

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (armed_kind && (reinterpret_cast<File*>(f)->flags & armed_kind) && --writes_left <= 0) raise(SIGKILL);
  return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int lock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int unlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shm_map(sqlite3_file* f, int i, int n, int w, void volatile** p) {
  return real(f)->pMethods->xShmMap(real(f), i, n, w, p);
}
int shm_lock(sqlite3_file* f, int o, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), o, n, flags); }
void shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shm_unmap(sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); }
int fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); }
int unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }
const sqlite3_io_methods methods = {3,      close,   read,        write,     truncate, sync,    file_size,
                                    lock,   unlock,  reserved,    control,   sector,   device,  shm_map,
                                    shm_lock, shm_barrier, shm_unmap, fetch, unfetch};

int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* file = reinterpret_cast<File*>(f);
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->flags = flags;
  const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out);
  f->pMethods = rc == SQLITE_OK && file->real->pMethods ? &methods : nullptr;
  return rc;
}

// Becomes the default file system of this (child) process.
void install() {
  real_vfs = sqlite3_vfs_find(nullptr);
  vfs = *real_vfs;
  vfs.zName = "cut";
  vfs.szOsFile = static_cast<int>(sizeof(File)) + real_vfs->szOsFile;
  vfs.xOpen = open;
  sqlite3_vfs_register(&vfs, 1);
}

}  // namespace cut

// SQLite's journal keeps the rebuild whole: a process killed while it builds
// the new file, while it writes it into the log, or while it writes the log
// back into the file, leaves a database that opens with every item; the next
// start cleans what is left.
TEST(StorageWipe, AKillAnywhereInTheRebuildLosesNothingAndTheNextStartFinishes) {
  const struct {
    const char* name;
    const char* arm_at;  // the step at which the cut is armed
    int kind;            // 0: at once
    int writes;
  } cuts[] = {
      {"building the new file", "rebuilding", 0, 0},
      {"writing it into the log", "checkpointed", SQLITE_OPEN_WAL, 200},
      // Nothing else writes the file after the checkpoint.
      {"writing the log back into the file", "checkpointed", SQLITE_OPEN_MAIN_DB, 200},
  };
  for (const auto& c : cuts) {
    TempFolder t;
    const fs::path file = t / "localstorage/pendyx_localhost_0.localstorage";
    fs::create_directories(file.parent_path());
    const auto items = make_local_storage(file, 1'500'000);
    const int status = in_child([&] {
      cut::install();
      wipe_database({file, EngineStore::local_storage}, [&](const std::string& step) {
        if (step != c.arm_at) return;
        if (!c.kind) raise(SIGKILL);
        cut::armed_kind = c.kind;
        cut::writes_left = c.writes;
      });
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name << ": the wipe ended before the cut";

    EXPECT_EQ(items_in(file), items) << c.name;
    EXPECT_EQ(integrity(file), "ok") << c.name;
    EXPECT_TRUE(cleanup_left_undone(find_engine_databases(t.path()))) << c.name;
    std::vector<std::string> reports;
    wipe_engine_storage(t.path(), WipeMoment::start, [&](const std::string& line) { reports.push_back(line); });
    EXPECT_EQ(reports, std::vector<std::string>{}) << c.name;
    EXPECT_EQ(holding_secret(t.path()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(items_in(file), items) << c.name;
  }
}

TEST(StorageWipe, FindsTheEnginesDatabasesInBothOfItsLayouts) {
  TempFolder t;
  for (const char* f : {"localstorage/pendyx_localhost_0.localstorage",
                        "localstorage/pendyx_localhost_0.localstorage-wal",
                        "localstorage/pendyx_localhost_0.localstorage-shm", "localstorage/notes.txt",
                        "databases/indexeddb/v1/pendyx_localhost_0/A43A/IndexedDB.sqlite3",
                        "databases/indexeddb/v1/pendyx_localhost_0/A43A/IndexedDB.sqlite3-wal",
                        "storage/ab/cd/LocalStorage/localstorage.sqlite3",
                        "storage/ab/cd/IndexedDB/ef/IndexedDB.sqlite3", "storage/salt",
                        "cache/hsts-storage.sqlite", "elsewhere/IndexedDB.sqlite3"})
    write_file(t / f, "x");
  fs::create_directories(t / "outside/v1/o/h");
  write_file(t / "outside/v1/o/h/IndexedDB.sqlite3", "x");
  fs::create_directory_symlink(t / "outside", t / "databases/indexeddb/linked");

  std::vector<std::pair<std::string, EngineStore>> found;
  for (const EngineDatabase& d : find_engine_databases(t.path()))
    found.emplace_back(fs::relative(d.file, t.path()).string(), d.store);

  EXPECT_EQ(found, (std::vector<std::pair<std::string, EngineStore>>{
                       {"localstorage/pendyx_localhost_0.localstorage", EngineStore::local_storage},
                       {"databases/indexeddb/v1/pendyx_localhost_0/A43A/IndexedDB.sqlite3", EngineStore::indexed_db},
                       {"storage/ab/cd/LocalStorage/localstorage.sqlite3", EngineStore::local_storage},
                       {"storage/ab/cd/IndexedDB/ef/IndexedDB.sqlite3", EngineStore::indexed_db},
                   }));
}

// Start-up stays fast: a folder that the last quit cleaned is not opened.
// Every run that ends before its clean-up leaves a log behind: the engine
// opens each database with one, and a wipe stopped half way leaves its own.
TEST(StorageWipe, AtStartOnlyWhatTheLastRunLeftOpenIsCleaned) {
  TempFolder t;
  const fs::path file = t / "localstorage/pendyx_localhost_0.localstorage";
  fs::create_directories(file.parent_path());
  make_local_storage(file);
  const std::string wal = read_file(wal_of(file));
  auto wipe_at = [&](WipeMoment moment) {
    std::vector<std::string> reports;
    wipe_engine_storage(t.path(), moment, [&](const std::string& line) { reports.push_back(line); });
    return reports;
  };

  fs::remove(wal_of(file));  // closed as the last quit leaves it
  const std::string closed = read_file(file);
  EXPECT_EQ(wipe_at(WipeMoment::start), std::vector<std::string>{});
  EXPECT_TRUE(read_file(file) == closed);

  write_file(wal_of(file), wal);
  EXPECT_EQ(wipe_at(WipeMoment::start), std::vector<std::string>{});
  EXPECT_EQ(holding_secret(t.path()), std::vector<std::string>{});

  // At quit every database is cleaned, and each one left alone is reported.
  write_file(t / "localstorage/other.localstorage", padded(kSecret, 100));
  EXPECT_EQ(wipe_at(WipeMoment::quit),
            std::vector<std::string>{"Storage clean-up at quit: localstorage/other.localstorage: left as it is "
                                     "(not an SQLite database in WAL mode)"});
}

// A quit that could not clean (a full disk) leaves the clean-up to every
// start and quit after it, until one succeeds; each start answers what it
// left for the page to tell. A run that ended without its quit's clean-up
// is cleaned at the next start even when the engine closed its files.
TEST(StorageWipe, ACleanUpLeftUndoneIsTriedAtEveryStartAndQuitUntilItSucceeds) {
  TempFolder t;
  const fs::path file = t / "localstorage/pendyx_localhost_0.localstorage";
  const fs::path pending = t / kCleanupPendingFile;
  fs::create_directories(file.parent_path());
  make_local_storage(file);
  {
    Db db(file);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  fs::remove(wal_of(file));
  const std::string good = read_file(file);
  std::string damaged = good;
  damaged[4096] = 0x07;  // a page of no type
  auto wipe_at = [&](WipeMoment moment) { return wipe_engine_storage(t.path(), moment, [](const std::string&) {}); };
  const std::vector<std::string> left{"localstorage/pendyx_localhost_0.localstorage"};

  EXPECT_EQ(wipe_at(WipeMoment::start), std::vector<std::string>{});
  EXPECT_TRUE(read_file(file) == good) << "a folder the last quit cleaned is not opened";
  EXPECT_TRUE(fs::exists(pending));
  // The engine ended without the quit's clean-up, closing its files itself.
  EXPECT_EQ(holding_secret(t.path()).size(), 1u);
  wipe_at(WipeMoment::start);
  EXPECT_EQ(holding_secret(t.path()), std::vector<std::string>{});

  write_file(file, damaged);
  EXPECT_EQ(wipe_at(WipeMoment::quit), left);
  EXPECT_TRUE(fs::exists(pending));
  EXPECT_EQ(wipe_at(WipeMoment::start), left);
  EXPECT_EQ(wipe_at(WipeMoment::quit), left);

  write_file(file, good);
  EXPECT_EQ(wipe_at(WipeMoment::quit), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_EQ(holding_secret(t.path()), std::vector<std::string>{});
  const std::string cleaned = read_file(file);
  EXPECT_EQ(wipe_at(WipeMoment::start), std::vector<std::string>{});
  EXPECT_TRUE(read_file(file) == cleaned);
}

TEST(StorageWipe, QuittingWaitsLongerForTheEngineOnABusyMachine) {
  struct Case {
    double load;
    int cores;
    int ms;
  };
  for (const Case& c : {Case{-1, 8, 3000}, Case{0.5, 8, 3000}, Case{8, 8, 3000}, Case{16, 8, 6000}, Case{12, 2, 18000},
                        Case{400, 8, 30000}, Case{4, 0, 3000}})
    EXPECT_EQ(engine_end_wait_ms(c.load, c.cores), c.ms) << c.load << " on " << c.cores;
}

// How the program runs it: before the main window (and with it the engine)
// exists, and at quit once the engine has ended; an instance that made no
// window (a second launch handing over) never touches the folder.
TEST(StorageWipe, TheProgramCleansUpBeforeItsWindowAndAfterItsEngine) {
  struct Platform : testing::FakePlatform {
    std::function<void()> on_window;
    Answer<Window*> create_main_window(const WindowOptions& w, const WebViewOptions& v,
                                       CloseRequestHandler close) override {
      on_window();
      return FakePlatform::create_main_window(w, v, std::move(close));
    }
  };
  TempFolder t;
  const fs::path folder = t / "data";
  fs::create_directories(folder / "localstorage");
  WebEnvironment env;
  env.data = {DataMode::per_user, folder, t.path()};
  AppBuilder builder;
  builder.add(storage_wipe_extension());

  auto second = builder.build(build_context(), env, {});
  make_local_storage(folder / "localstorage/pendyx_localhost_0.localstorage");
  second->loop_hooks().on_engine_stopped();
  EXPECT_EQ(holding_secret(folder).size(), 2u);

  auto app = builder.build(build_context(), env, {});
  Platform p;
  std::vector<std::string> at_window{"not made"};
  p.on_window = [&] { at_window = holding_secret(folder); };
  app->loop_hooks().on_ready(p);
  EXPECT_EQ(at_window, std::vector<std::string>{});
  make_local_storage(folder / "localstorage/other_localhost_0.localstorage");
  app->loop_hooks().on_engine_stopped();
  EXPECT_EQ(holding_secret(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace pendyx
