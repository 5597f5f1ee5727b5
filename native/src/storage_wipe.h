// What a note said before it was locked can outlive the lock in the web
// engine's storage databases: in older frames of their write-ahead logs and
// in space SQLite freed. Nothing may touch a database the engine holds open;
// once it has let go (at quit, after its processes have ended; at start,
// before the web view exists) each database's log is checkpointed into it and
// truncated, and the file is rebuilt with VACUUM under secure_delete, so that
// no file keeps what was deleted. SQLite's own journal keeps each step whole.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app.h"

namespace pendyx {

namespace fs = std::filesystem;

enum class EngineStore { local_storage, indexed_db };

struct EngineDatabase {
  fs::path file;
  EngineStore store;
};

// The engine's local-storage and IndexedDB databases under the data folder,
// in the folders it uses when they are named (localstorage/,
// databases/indexeddb/) and in its per-origin ones (storage/).
std::vector<EngineDatabase> find_engine_databases(const fs::path& data_folder);

// True when a write-ahead log is left beside one of them: the last run ended
// without the clean-up at quit (a crash, a kill, an engine that had not let
// go in time, or a clean-up stopped half way). A database closed by the last
// connection to it has no log.
bool cleanup_left_undone(const std::vector<EngineDatabase>& databases);

enum class WipeOutcome {
  wiped,      // log checkpointed and truncated, file rebuilt
  unordered,  // log checkpointed and truncated, not rebuilt: it holds keys of an unknown order
  in_use,     // another process has it open: untouched
  not_engine, // not a database of the engine's layout: untouched
  failed,     // SQLite failed: the file is as it was
};

struct WipeResult {
  WipeOutcome outcome = WipeOutcome::failed;
  std::string reason;  // the step and SQLite's name for the error; never stored text
};

// Called after the checkpoint ("checkpointed"), repeatedly while the file is
// rebuilt ("rebuilding") and once it is ("rebuilt"): tests stop the process
// there.
using WipeProbe = std::function<void(const std::string& step)>;

WipeResult wipe_database(const EngineDatabase& database, const WipeProbe& probe = {});

enum class WipeMoment { start, quit };

// Left in the data folder from each start until a quit has cleaned every
// database: a run that ended without it (a crash, a kill, an engine that
// did not end in time, a full disk) is cleaned up at the next start, even
// when the engine closed its files itself meanwhile.
inline constexpr const char* kCleanupPendingFile = "storage-cleanup-pending";

// At quit every database is wiped; at start only when the last run left the
// clean-up undone. Each database not wiped gets one line through `report`.
// Answers the databases (relative to the data folder) that may still hold
// deleted text and are tried again: those SQLite could not clean (a full
// disk) and those another process held.
std::vector<std::string> wipe_engine_storage(const fs::path& data_folder, WipeMoment moment,
                                             const std::function<void(const std::string&)>& report);

// How long quitting waits for the engine's processes to end: a few seconds
// on an idle machine, longer the more work its cores have waiting (the
// one-minute load average, unknown below 0), within a limit.
int engine_end_wait_ms(double load_average, int cores);

// Wipes before the main window and its engine exist, and after the engine
// has ended at quit.
Extension storage_wipe_extension();

}  // namespace pendyx
