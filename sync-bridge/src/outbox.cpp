/*
 * Keeps items sent to tools in one SQLite file and moves them through their statuses: saved or
 * queued on insert, processing once claimed, then whatever the caller sets. Opening checks the
 * items table, makes what is absent and checks again; a file found damaged is renamed aside and a
 * new one opened in its place. The functions that work on the database take one lock per store,
 * refuse a poisoned store, run their statement and turn a SQLite failure into an error result.
 * Which items came from a phone is kept in a second table, written in the same transaction as the
 * item. Listings read rows into items, which can then be labelled and turned into JSON.
 */
#include "quorvel/bridge/outbox.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "quorvel/core/folders.hpp"
#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/uuid.hpp"

namespace quorvel::bridge {

namespace json = core::json;

// One connection and what goes with it. The mutex guards the connection as well as the flags,
// because the connection is opened without a lock of its own.
struct OutboxStore::State {
  sqlite3* db = nullptr;
  sqlite3_stmt* list_statement = nullptr;  // compiled once, reused
  std::mutex mutex;
  // Set when a holder of the lock left by an exception; nothing here clears it, so the store has
  // to be opened anew.
  bool poisoned = false;
  // A statement failed because the file is no outbox database (not a
  // database, damaged, or its tables of another form).
  bool damaged = false;
  // The damaged file this store was opened in place of.
  std::optional<KeptAsideOutbox> kept_aside;

  // The statement goes first: sqlite3_close refuses a connection that still has unfinalized
  // statements and would leave it open. Both calls accept null, so a store that never listed or
  // never opened is torn down the same way.
  ~State() {
    sqlite3_finalize(list_statement);
    sqlite3_close(db);
  }
};

// What the store's own functions outside the class reach of it.
struct OutboxStore::Access {
  static State& state(OutboxStore& store) { return *store.state_; }
  // A nested type has a member's access, so the constructor is called from here with new;
  // make_shared would construct from outside the class.
  static std::shared_ptr<OutboxStore> make(std::unique_ptr<State> state) {
    return std::shared_ptr<OutboxStore>(new OutboxStore(std::move(state)));
  }
};

namespace {

// How long a statement waits for another connection's lock before it fails as busy: 5000 ms is
// five seconds, spent while holding the store's mutex.
constexpr int kBusyTimeoutMs = 5000;

// Run at each opening, so it must change nothing when the tables exist. IF NOT EXISTS looks at the
// name alone: a table with other columns would pass unnoticed, which is why the form is checked
// separately.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS mobile_outbox (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    target_app_id TEXT NOT NULL,\n"
    "    media_type TEXT NOT NULL,\n"
    "    payload TEXT NOT NULL,\n"
    "    status TEXT NOT NULL,\n"
    "    extracted_summary TEXT,\n"
    "    created_at INTEGER NOT NULL\n"
    ");\n"
    // The items a phone sent: a phone sees these and no others. A table of
    // its own, so that the items' table keeps the form earlier copies of the
    // program read.
    "CREATE TABLE IF NOT EXISTS mobile_outbox_phone (\n"
    "    id TEXT PRIMARY KEY\n"
    ");";
constexpr const char* kInsert =
    "INSERT INTO mobile_outbox (id, target_app_id, media_type, payload, status, extracted_summary, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Marking an id that is already marked is no error and leaves one row.
constexpr const char* kMarkPhone = "INSERT OR IGNORE INTO mobile_outbox_phone (id) VALUES (?1)";
constexpr const char* kFromPhone = "SELECT 1 FROM mobile_outbox_phone WHERE id = ?1";
// Status and summary change together: a null summary erases the one stored before.
constexpr const char* kUpdate = "UPDATE mobile_outbox SET status = ?1, extracted_summary = ?2 WHERE id = ?3";
constexpr const char* kInterrupted = "SELECT id, target_app_id FROM mobile_outbox WHERE status = 'processing'";
constexpr const char* kReleaseSaved = "UPDATE mobile_outbox SET status = 'queued' WHERE status = 'saved'";
// The test on the old status makes this a compare-and-set: of two claims for one id, the second
// finds no queued row and changes nothing. A summary left from an earlier attempt is cleared.
constexpr const char* kClaim =
    "UPDATE mobile_outbox SET status = 'processing', extracted_summary = NULL WHERE id = ?1 AND status = 'queued'";
// Every item not done with, and the newest finished ones only: the rows
// stay in the table, but what is read into memory and answered does not grow
// with the number of items ever sent.
#define QUORVEL_OUTBOX_COLUMNS "id, target_app_id, media_type, payload, status, extracted_summary, created_at"
#define QUORVEL_OUTBOX_FINISHED "status IN ('completed', 'failed')"
// The filter is pasted after a condition in both halves, so it must be empty or begin with AND.
// The limit ?1 counts finished rows alone: with a limit of 2, three queued and five finished items
// give 3 + 2 = 5 rows. The finished half is wrapped in a SELECT of its own because SQLite takes no
// ORDER BY or LIMIT on one part of a UNION.
#define QUORVEL_OUTBOX_SHOWN(where)                                                                          \
  "SELECT " QUORVEL_OUTBOX_COLUMNS " FROM mobile_outbox WHERE NOT " QUORVEL_OUTBOX_FINISHED where "\n"     \
  "UNION ALL\n"                                                                                            \
  "SELECT * FROM (SELECT " QUORVEL_OUTBOX_COLUMNS " FROM mobile_outbox WHERE " QUORVEL_OUTBOX_FINISHED where \
  "\n  ORDER BY created_at DESC, id DESC LIMIT ?1)\n"                                                       \
  "ORDER BY created_at DESC, id DESC"
constexpr const char* kList = QUORVEL_OUTBOX_SHOWN("");
// The phone filter sits inside the limited half too, so finished items from elsewhere do not use
// up the places of the phones' items.
constexpr const char* kListFromPhones = QUORVEL_OUTBOX_SHOWN(" AND id IN (SELECT id FROM mobile_outbox_phone)");
// Newest first, as the listings are, but with no limit.
constexpr const char* kPending =
    "SELECT " QUORVEL_OUTBOX_COLUMNS " FROM mobile_outbox WHERE status = 'queued'\n"
    "ORDER BY created_at DESC, id DESC";
// Every column of the items' table, read from no row.
constexpr const char* kItemsForm = "SELECT " QUORVEL_OUTBOX_COLUMNS " FROM mobile_outbox LIMIT 0";
#undef QUORVEL_OUTBOX_SHOWN
#undef QUORVEL_OUTBOX_FINISHED
#undef QUORVEL_OUTBOX_COLUMNS

// Reads the connection's latest error, so it must be called before another SQLite call on that
// connection replaces it. The connection is null when SQLite could not even allocate it.
core::CoreError sync_error(std::string_view prefix, sqlite3* db) {
  std::string text(prefix);
  text += db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  return core::CoreError::sync(std::move(text));
}

// What SQLite says of a file that is no database, or one whose pages are
// damaged: nothing in it can be trusted, and no waiting mends it.
bool is_damage(int code) {
  // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xFF gives 11, SQLITE_CORRUPT.
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The same, noting on the store that its file is damaged when that is why.
core::CoreError sync_error(std::string_view prefix, OutboxStore::State& state) {
  if (state.db != nullptr && is_damage(sqlite3_errcode(state.db))) state.damaged = true;
  return sync_error(prefix, state.db);
}

// Returned before the database is touched, so a poisoned store neither reads nor writes.
core::CoreError poisoned_error() { return core::CoreError::sync("SQLite mutex poisoned"); }

// Holds the store's lock for one statement. A holder that leaves by an
// exception abandons its work half done, so the store is not trusted again.
class Held {
 public:
  // The count of exceptions in flight is taken at the start, so a Held made while another
  // exception is already unwinding does not poison the store: the count is 1 at both ends, and
  // only a rise means this holder was left by an exception.
  explicit Held(OutboxStore::State& state) : state_(state), lock_(state.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~Held() {
    // The destructor's body runs before the members are destroyed, so the flag is written while
    // the lock is still held.
    if (std::uncaught_exceptions() > exceptions_) state_.poisoned = true;
  }
  bool poisoned() const { return state_.poisoned; }

 private:
  OutboxStore::State& state_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

bool bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  // The length is passed along because a view need not end in a zero byte, and SQLITE_TRANSIENT
  // has SQLite take its own copy, so the caller's text need not outlive the call.
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

// The text is asked for before its size, since fetching it may convert the value and change its
// length. A null column gives an empty string; callers that must tell the two apart check the type
// first.
std::string column_text(sqlite3_stmt* statement, int index) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  const int size = sqlite3_column_bytes(statement, index);
  return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
}

// Finalizes on each way out of a scope. A failed prepare leaves the pointer null, which
// sqlite3_finalize ignores.
struct StatementGuard {
  sqlite3_stmt* statement = nullptr;
  ~StatementGuard() { sqlite3_finalize(statement); }
};

}  // namespace

OutboxStore::OutboxStore(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because State is complete only in this file, and unique_ptr needs the complete
// type to delete it.
OutboxStore::~OutboxStore() = default;

core::Result<std::shared_ptr<OutboxStore>> open_outbox() { return open_outbox_at(core::app_data_dir()); }

namespace {

// A file that SQLite opens but that is still no outbox of ours: a table of
// the items' name with other columns. Preparing a statement that reads
// every column tells, without reading a row or writing anything. Run before
// the tables are made, so that a file found so is kept as it was.
constexpr const char* kItemsTableThere = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'mobile_outbox'";

// False when a statement failed; `state.damaged` tells whether for damage.
bool prepares(OutboxStore::State& state, const char* sql, bool* row = nullptr) {
  // Compiling the statement is already the test, as SQLite resolves table and column names then.
  // It is stepped only when the caller asks whether there is a row, and finding none counts as
  // success.
  StatementGuard guard;
  int rc = sqlite3_prepare_v2(state.db, sql, -1, &guard.statement, nullptr);
  if (rc == SQLITE_OK && row != nullptr) {
    rc = sqlite3_step(guard.statement);
    *row = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc == SQLITE_OK) return true;
  const int code = sqlite3_errcode(state.db) & 0xFF;
  // A database another program holds, or a disk that fails, is no damaged
  // file; a statement that does not fit the file's tables is.
  if (is_damage(code) || code == SQLITE_ERROR) state.damaged = true;
  return false;
}

// A new, empty file fits, since the table is simply not there yet; only a table that exists has
// its columns checked.
bool items_table_fits(OutboxStore::State& state) {
  bool there = false;
  if (!prepares(state, kItemsTableThere, &there)) return false;
  return !there || prepares(state, kItemsForm);
}

// Opens the file with its tables; `damaged` tells whether a failure came
// from the file being no outbox database.
core::Result<std::shared_ptr<OutboxStore>> open_outbox_file(const std::filesystem::path& folder, bool& damaged) {
  damaged = false;
  // What the phone sent is this user's alone; SQLite gives its journal
  // files the database file's mode.
  if (const std::error_code ec = core::make_private_folders(folder)) {
    // The damage flag stays false here: a folder that cannot be made is no reason to replace the
    // outbox.
    return std::unexpected(core::CoreError::storage(ec.message()));
  }
  const std::string file = (folder / kOutboxFileName).string();
  core::make_private_file(file);

  auto state = std::make_unique<OutboxStore::State>();
  // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
  // once; the store's mutex sees to that.
  const int rc = sqlite3_open_v2(file.c_str(), &state->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  // SQLite usually hands back a connection even when opening fails. The message is read from it
  // before the state is destroyed on return and closes it.
  if (rc != SQLITE_OK) {
    auto error = sync_error("SQLite open error: ", *state);
    damaged = state->damaged;
    return std::unexpected(std::move(error));
  }
  sqlite3_busy_timeout(state->db, kBusyTimeoutMs);

  std::shared_ptr<OutboxStore> store = OutboxStore::Access::make(std::move(state));
  OutboxStore::State& opened = OutboxStore::Access::state(*store);
  core::Result<void> made;
  {
    // The lock is held for this block only: create_outbox_table takes the same mutex, which is not
    // recursive, and would deadlock if it were still held.
    Held held(opened);
    // The overload taking the bare connection is used because the check has already decided
    // whether this is damage.
    if (!items_table_fits(opened)) made = std::unexpected(sync_error("SQLite schema init error: ", opened.db));
  }
  if (made) made = create_outbox_table(*store);
  if (made) {
    Held held(opened);
    // This listing names both tables, so compiling it also checks the phone table, which the first
    // check did not cover. No row is read.
    if (!prepares(opened, kListFromPhones)) made = std::unexpected(sync_error("SQLite schema init error: ", opened.db));
  }
  if (!made) {
    // Copied out before returning, because the failed store and its flag are destroyed here.
    damaged = opened.damaged;
    return std::unexpected(std::move(made.error()));
  }
  return store;
}

// Puts the damaged file, and the journal files SQLite keeps beside it, under
// a name of their own with their bytes as they are: "<name>.unreadable-<ms>"
// (then "-2", "-3", … when that is taken), never over another file.
core::Result<std::filesystem::path> move_damaged_outbox(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path file = folder / kOutboxFileName;
  const std::string stem = std::string(kOutboxFileName) + ".unreadable-" +
                           std::to_string(core::unix_millis(std::chrono::system_clock::now()));
  // Gives up after 999 names.
  for (int n = 1; n < 1000; ++n) {
    const fs::path kept = folder / (n == 1 ? stem : stem + "-" + std::to_string(n));
    std::error_code ec;
    // The status is that of the name itself and not of a link's target, so a dangling link also
    // counts as taken.
    if (fs::exists(fs::symlink_status(kept, ec)) || fs::exists(fs::symlink_status(kept.string() + "-journal", ec)))
      continue;
    // The journal files first: a database left without its journal would
    // take the journal of the new one.
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
      const fs::path from = file.string() + companion;
      if (!fs::exists(fs::symlink_status(from, ec))) continue;
      fs::rename(from, kept.string() + companion, ec);
      if (ec) return std::unexpected(core::storage_error_from_io(ec));
    }
    // With RENAME_NOREPLACE the kernel refuses a taken name in the same step as the rename, so a
    // file that appeared after the check above is not overwritten.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) != 0) {
      const int error = errno;
      if (error == EEXIST) continue;
      return std::unexpected(core::storage_error_from_io(std::error_code(error, std::generic_category())));
    }
    return kept;
  }
  return std::unexpected(core::CoreError::storage("There is no free name to keep the damaged outbox under."));
}

}  // namespace

core::Result<std::shared_ptr<OutboxStore>> open_outbox_at(const std::filesystem::path& folder) {
  bool damaged = false;
  auto opened = open_outbox_file(folder, damaged);
  // Only damage leads to a replacement; a busy database or a failing disk is returned as the error
  // it is, with the file left in place.
  if (opened || !damaged) return opened;
  // No store is passed, since the failed one was closed when open_outbox_file returned. The
  // replacement opens the new file directly and not through this function, so a second failure
  // cannot loop.
  return replace_damaged_outbox(nullptr, folder, opened.error().text());
}

// Takes the store by value so that the caller can give up its share. The connection closes here
// only if no other shared_ptr to the store is left, so callers must drop theirs first.
core::Result<std::shared_ptr<OutboxStore>> replace_damaged_outbox(std::shared_ptr<OutboxStore> store,
                                                                  const std::filesystem::path& folder,
                                                                  std::string_view why) {
  // The connection to the damaged file is closed before it is moved.
  store.reset();
  // Cuts the prefix off so that it is not repeated in later messages: "SQLite schema init error:
  // file is not a database" becomes "file is not a database". A text that does not begin with
  // SQLite stays whole.
  std::string reason(why);
  if (const std::size_t colon = reason.find(": "); reason.starts_with("SQLite") && colon != std::string::npos)
    reason.erase(0, colon + 2);
  auto kept = move_damaged_outbox(folder);
  // Where it cannot be kept aside it is not replaced: the start stops with
  // why the outbox could not be opened, and the file stays as it is.
  if (!kept)
    return std::unexpected(core::CoreError::sync("SQLite schema init error: " + reason +
                                                 "; the file could not be kept aside (" + kept.error().text() + ")"));
  bool damaged = false;
  auto fresh = open_outbox_file(folder, damaged);
  if (!fresh) return fresh;
  // Written without the lock, as nobody else has the new store yet.
  OutboxStore::Access::state(**fresh).kept_aside = KeptAsideOutbox{std::move(*kept), std::move(reason)};
  return fresh;
}

// Does not test for poisoning, so the answer can still be had from a store that refuses other
// work.
std::optional<KeptAsideOutbox> outbox_kept_aside(OutboxStore& store) {
  OutboxStore::State& state = OutboxStore::Access::state(store);
  Held held(state);
  return state.kept_aside;
}

// Reports what earlier failures noted and does not examine the file itself; like the function
// above, it also answers for a poisoned store.
bool outbox_file_damaged(OutboxStore& store) {
  OutboxStore::State& state = OutboxStore::Access::state(store);
  Held held(state);
  return state.damaged;
}

core::Result<void> create_outbox_table(OutboxStore& store) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  // sqlite3_exec runs the statements in turn and stops at the first that fails.
  if (sqlite3_exec(state.db, kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite schema init error: ", state));
  return {};
}

// Only the exact type "text_note" has the note limit; unknown types fall under the body limit.
std::size_t outbox_payload_limit(std::string_view media_type) {
  return media_type == "text_note" ? core::kNoteBytes : core::kBodyBytes;
}

// Gives the first problem found, or nothing. Sizes are bytes, not characters, and a size equal to
// its limit passes.
std::optional<std::string> outbox_item_problem(std::string_view target_app_id, std::string_view media_type,
                                               std::string_view payload) {
  if (target_app_id.size() > core::kIdBytes)
    return core::over_limit_text("A target app id", core::kIdBytes, "bytes", target_app_id.size());
  if (media_type.size() > core::kNameBytes)
    return core::over_limit_text("A media type", core::kNameBytes, "bytes", media_type.size());
  if (const std::size_t most = outbox_payload_limit(media_type); payload.size() > most)
    return core::over_limit_text("A payload of this media type", most, "bytes", payload.size());
  return std::nullopt;
}

core::Result<OutboxItem> outbox_insert(OutboxStore& store, std::string_view target_app_id,
                                       std::string_view media_type, std::string_view payload, OutboxSender sender,
                                       OutboxWhen when) {
  if (auto problem = outbox_item_problem(target_app_id, media_type, payload))
    return std::unexpected(core::CoreError::validation(std::move(*problem)));
  OutboxItem item;
  // The first eight characters of a UUID are its first group of hex digits, giving ids such as
  // "outbox-1b9d6bcd". Should an id already be taken, the primary key makes the insert fail and
  // the older item stays.
  item.id = "outbox-" + core::new_uuid_v4().substr(0, 8);
  item.target_app_id = std::string(target_app_id);
  item.media_type = std::string(media_type);
  item.payload = std::string(payload);
  // An item for later is not seen by outbox_pending or outbox_claim, which look for queued rows,
  // until outbox_release_saved turns it into one.
  item.status = std::string(when == OutboxWhen::Later ? kSavedStatus : kQueuedStatus);
  item.created_at = core::unix_seconds(std::chrono::system_clock::now());

  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  // An item from elsewhere is a single INSERT, atomic by itself. A phone's item needs two, and
  // BEGIN IMMEDIATE takes the write lock at once, so that waiting for another writer happens
  // before the first of them.
  const bool from_phone = sender == OutboxSender::Phone;
  // An item from a phone and its mark are written together.
  if (from_phone && sqlite3_exec(state.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite insert error: ", state));
  // The error is read before ROLLBACK, which would replace it on the connection.
  auto fail = [&state, from_phone]() -> core::Result<OutboxItem> {
    auto error = sync_error("SQLite insert error: ", state);
    if (from_phone) sqlite3_exec(state.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(std::move(error));
  };
  {
    StatementGuard guard;
    if (sqlite3_prepare_v2(state.db, kInsert, -1, &guard.statement, nullptr) != SQLITE_OK) return fail();
    const bool bound = bind_text(guard.statement, 1, item.id) && bind_text(guard.statement, 2, item.target_app_id) &&
                       bind_text(guard.statement, 3, item.media_type) && bind_text(guard.statement, 4, item.payload) &&
                       bind_text(guard.statement, 5, item.status) &&
                       sqlite3_bind_null(guard.statement, 6) == SQLITE_OK &&
                       sqlite3_bind_int64(guard.statement, 7, item.created_at) == SQLITE_OK;
    if (!bound || sqlite3_step(guard.statement) != SQLITE_DONE) return fail();
  }
  // Without a transaction the INSERT was committed when its step finished.
  if (!from_phone) return item;
  {
    StatementGuard guard;
    if (sqlite3_prepare_v2(state.db, kMarkPhone, -1, &guard.statement, nullptr) != SQLITE_OK) return fail();
    if (!bind_text(guard.statement, 1, item.id) || sqlite3_step(guard.statement) != SQLITE_DONE) return fail();
  }
  // A COMMIT that fails can leave the transaction open; fail() rolls it back, or later statements
  // on this connection would run inside it.
  if (sqlite3_exec(state.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  return item;
}

// An unknown id answers false, just as an item not sent from a phone does; an error means that the
// question could not be answered.
core::Result<bool> outbox_sent_from_phone(OutboxStore& store, std::string_view id) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  StatementGuard guard;
  if (sqlite3_prepare_v2(state.db, kFromPhone, -1, &guard.statement, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite prepare error: ", state));
  if (!bind_text(guard.statement, 1, id)) return std::unexpected(sync_error("SQLite prepare error: ", state));
  const int rc = sqlite3_step(guard.statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::unexpected(sync_error("SQLite row error: ", state));
  return rc == SQLITE_ROW;
}

// Sets the status whatever it was before, without the check outbox_claim makes. An id with no row
// is still a success, because an UPDATE that matches nothing also ends in SQLITE_DONE.
core::Result<void> outbox_set_status(OutboxStore& store, std::string_view id, std::string_view status,
                                     const std::optional<std::string>& summary) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  StatementGuard guard;
  if (sqlite3_prepare_v2(state.db, kUpdate, -1, &guard.statement, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite update error: ", state));
  const bool bound = bind_text(guard.statement, 1, status) &&
                     (summary ? bind_text(guard.statement, 2, *summary)
                              : sqlite3_bind_null(guard.statement, 2) == SQLITE_OK) &&
                     bind_text(guard.statement, 3, id);
  if (!bound || sqlite3_step(guard.statement) != SQLITE_DONE)
    return std::unexpected(sync_error("SQLite update error: ", state));
  return {};
}

// Finds items that were claimed but never given another status. It only reads them, and a failing
// row discards those collected so far.
core::Result<std::vector<InterruptedItem>> outbox_interrupted(OutboxStore& store) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  StatementGuard guard;
  if (sqlite3_prepare_v2(state.db, kInterrupted, -1, &guard.statement, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite prepare error: ", state));
  std::vector<InterruptedItem> items;
  while (true) {
    const int rc = sqlite3_step(guard.statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(sync_error("SQLite row error: ", state));
    items.push_back(InterruptedItem{column_text(guard.statement, 0), column_text(guard.statement, 1)});
  }
  return items;
}

core::Result<int> outbox_release_saved(OutboxStore& store) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  if (sqlite3_exec(state.db, kReleaseSaved, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite update error: ", state));
  // The count belongs to the connection's latest change, so it is read under the same lock. With
  // three saved items the first call gives 3 and a second gives 0.
  return sqlite3_changes(state.db);
}

core::Result<bool> outbox_claim(OutboxStore& store, std::string_view id) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  StatementGuard guard;
  if (sqlite3_prepare_v2(state.db, kClaim, -1, &guard.statement, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite update error: ", state));
  if (!bind_text(guard.statement, 1, id) || sqlite3_step(guard.statement) != SQLITE_DONE)
    return std::unexpected(sync_error("SQLite update error: ", state));
  // One changed row means this caller now has the item. Zero means that the id is unknown or the
  // item was not queued, for instance because another caller claimed it first.
  return sqlite3_changes(state.db) == 1;
}

namespace {

// The rows of a listing statement, as items; the statement is reset after.
core::Result<std::vector<OutboxItem>> read_items(sqlite3* db, sqlite3_stmt* statement) {
  std::vector<OutboxItem> items;
  while (true) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      auto error = sync_error("SQLite row error: ", db);
      sqlite3_reset(statement);
      return std::unexpected(std::move(error));
    }
    // SQLite lets a column hold values of another type than declared, so the types are checked,
    // and before the text is fetched, as a conversion would make the reported type meaningless.
    // One bad row fails the whole listing.
    for (int column = 0; column < 5; ++column) {
      if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
        // Left in the middle of its rows, a statement would keep its read lock. The one
        // outbox_list uses lives as long as the store, so no finalize would soon release it.
        sqlite3_reset(statement);
        return std::unexpected(core::CoreError::sync("SQLite row error: column " + std::to_string(column) +
                                                     " does not hold text"));
      }
    }
    const int summary_type = sqlite3_column_type(statement, 5);
    if ((summary_type != SQLITE_TEXT && summary_type != SQLITE_NULL) ||
        sqlite3_column_type(statement, 6) != SQLITE_INTEGER) {
      sqlite3_reset(statement);
      return std::unexpected(core::CoreError::sync("SQLite row error: a column holds another kind of value"));
    }
    OutboxItem item;
    item.id = column_text(statement, 0);
    item.target_app_id = column_text(statement, 1);
    item.media_type = column_text(statement, 2);
    item.payload = column_text(statement, 3);
    item.status = column_text(statement, 4);
    if (summary_type == SQLITE_TEXT) item.extracted_summary = column_text(statement, 5);
    item.created_at = sqlite3_column_int64(statement, 6);
    items.push_back(std::move(item));
  }
  sqlite3_reset(statement);
  return items;
}

void label_payloads(std::vector<OutboxItem>& items) {
  for (OutboxItem& item : items) item.payload = outbox_payload_label(item.payload);
}

}  // namespace

core::Result<std::vector<OutboxItem>> outbox_list(OutboxStore& store) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  // Compiled at the first listing and kept in the state; a failed compilation leaves it null, so
  // the next call tries again.
  if (state.list_statement == nullptr &&
      sqlite3_prepare_v3(state.db, kList, -1, SQLITE_PREPARE_PERSISTENT, &state.list_statement, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite prepare error: ", state));
  // SQLite refuses to bind to a statement that is still in the middle of a run.
  sqlite3_reset(state.list_statement);
  if (sqlite3_bind_int64(state.list_statement, 1, static_cast<sqlite3_int64>(kFinishedItemsListed)) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite prepare error: ", state));
  return read_items(state.db, state.list_statement);
}

core::Result<std::vector<OutboxItem>> outbox_list_from_phones(OutboxStore& store) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  StatementGuard guard;
  if (sqlite3_prepare_v2(state.db, kListFromPhones, -1, &guard.statement, nullptr) != SQLITE_OK ||
      sqlite3_bind_int64(guard.statement, 1, static_cast<sqlite3_int64>(kFinishedItemsListed)) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite prepare error: ", state));
  return read_items(state.db, guard.statement);
}

core::Result<std::vector<OutboxItem>> outbox_pending(OutboxStore& store) {
  OutboxStore::State& state = *store.state_;
  Held held(state);
  if (held.poisoned()) return std::unexpected(poisoned_error());
  StatementGuard guard;
  if (sqlite3_prepare_v2(state.db, kPending, -1, &guard.statement, nullptr) != SQLITE_OK)
    return std::unexpected(sync_error("SQLite prepare error: ", state));
  return read_items(state.db, guard.statement);
}

// Both prefixes are 11 characters long. "data:image/png;base64,..." becomes "A photo", while a
// note or another kind of data comes back whole. The comparison is case-sensitive.
std::string outbox_payload_label(std::string_view payload) {
  if (payload.size() >= 11) {
    if (payload.substr(0, 11) == "data:image/") return "A photo";
    if (payload.substr(0, 11) == "data:audio/") return "A voice note";
  }
  return std::string(payload);
}

// The payloads are read in full and replaced in memory; the rows keep theirs.
core::Result<std::vector<OutboxItem>> outbox_list_labelled(OutboxStore& store) {
  auto items = outbox_list(store);
  if (items) label_payloads(*items);
  return items;
}

core::Result<std::vector<OutboxItem>> outbox_list_from_phones_labelled(OutboxStore& store) {
  auto items = outbox_list_from_phones(store);
  if (items) label_payloads(*items);
  return items;
}

// An absent summary becomes a JSON null, so the key is there either way. The field names are
// repeated in outbox_items_to_ipc_text, and a change to one belongs in both.
json::Value outbox_item_to_value(const OutboxItem& item) {
  json::Value value = json::Value::object();
  value["id"] = item.id;
  value["target_app_id"] = item.target_app_id;
  value["media_type"] = item.media_type;
  value["payload"] = item.payload;
  value["status"] = item.status;
  value["extracted_summary"] = item.extracted_summary ? json::Value(*item.extracted_summary) : json::Value();
  value["created_at"] = item.created_at;
  return value;
}

json::Value outbox_items_to_value(const std::vector<OutboxItem>& items) {
  json::Value array = json::Value::array();
  for (const OutboxItem& item : items) array.push_back(outbox_item_to_value(item));
  return array;
}

// Writes the text directly, without building a tree of values that would copy each payload once
// more.
core::Result<std::string> outbox_items_to_ipc_text(const std::vector<OutboxItem>& items) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const OutboxItem& item : items) {
    writer.begin_object();
    writer.key("id");
    writer.string(item.id);
    writer.key("target_app_id");
    writer.string(item.target_app_id);
    writer.key("media_type");
    writer.string(item.media_type);
    writer.key("payload");
    writer.string(item.payload);
    writer.key("status");
    writer.string(item.status);
    writer.key("extracted_summary");
    writer.optional_string(item.extracted_summary);
    writer.key("created_at");
    writer.number(item.created_at);
    writer.end_object();
  }
  writer.end_array();
  // Failure is looked at once, after the last write; the partial text is then dropped and the
  // writer's error returned.
  if (writer.failed()) return std::unexpected(core::CoreError::validation(writer.error()));
  return out;
}

// Puts the store in the state Held leaves behind after an exception, without having to throw one.
void poison_outbox_for_test(OutboxStore& store) {
  std::lock_guard lock(store.state_->mutex);
  store.state_->poisoned = true;
}

}  // namespace quorvel::bridge
