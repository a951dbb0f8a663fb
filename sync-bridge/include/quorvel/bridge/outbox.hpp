#pragma once
// The outbox: items sent to the computer for a tool (a typed note, a photo, a
// voice recording), kept in one SQLite table until the processing turns them
// into additions to their tools. Rows are never deleted.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::bridge {

inline constexpr std::string_view kOutboxFileName = "companion_outbox.sqlite3";

// Who sent an item: a program on this computer, or a paired phone (which
// later sees its own items only).
enum class OutboxSender { Computer, Phone };
// When the sender wants it added: with the next processing, or only once
// the person sends it (a note kept for later).
enum class OutboxWhen { Next, Later };

// Statuses: "saved" (kept for later: no processing takes it until the
// person sends it), "queued", "processing", "completed", "failed".
inline constexpr std::string_view kSavedStatus = "saved";
inline constexpr std::string_view kQueuedStatus = "queued";

struct OutboxItem {
  std::string id;
  std::string target_app_id;
  std::string media_type;
  std::string payload;
  std::string status;
  std::optional<std::string> extracted_summary;
  std::int64_t created_at = 0;

  bool operator==(const OutboxItem&) const = default;
};

// The outbox file found damaged at start (not a database, damaged pages, or
// tables of another form), kept with its bytes as they are under `file`;
// `reason` is what SQLite said of it.
struct KeptAsideOutbox {
  std::filesystem::path file;
  std::string reason;
};

// An item left "processing" when the program ended.
struct InterruptedItem {
  std::string id;
  std::string target_app_id;
};

// The open database behind one lock, shared by everything that works for
// the bridge. Each operation holds the lock for exactly one statement.
class OutboxStore {
 public:
  ~OutboxStore();
  OutboxStore(const OutboxStore&) = delete;
  OutboxStore& operator=(const OutboxStore&) = delete;

  struct State;
  struct Access;

 private:
  friend core::Result<std::shared_ptr<OutboxStore>> open_outbox_at(const std::filesystem::path& folder);
  friend core::Result<void> create_outbox_table(OutboxStore& store);
  friend core::Result<OutboxItem> outbox_insert(OutboxStore& store, std::string_view target_app_id,
                                                std::string_view media_type, std::string_view payload,
                                                OutboxSender sender, OutboxWhen when);
  friend core::Result<void> outbox_set_status(OutboxStore& store, std::string_view id, std::string_view status,
                                              const std::optional<std::string>& summary);
  friend core::Result<std::vector<OutboxItem>> outbox_list(OutboxStore& store);
  friend core::Result<std::vector<OutboxItem>> outbox_list_from_phones(OutboxStore& store);
  friend core::Result<std::vector<OutboxItem>> outbox_pending(OutboxStore& store);
  friend core::Result<bool> outbox_sent_from_phone(OutboxStore& store, std::string_view id);
  friend core::Result<bool> outbox_claim(OutboxStore& store, std::string_view id);
  friend core::Result<int> outbox_release_saved(OutboxStore& store);
  friend core::Result<std::vector<InterruptedItem>> outbox_interrupted(OutboxStore& store);
  friend void poison_outbox_for_test(OutboxStore& store);

  explicit OutboxStore(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Opens (creating when missing) the outbox in app_data_dir, with its table.
core::Result<std::shared_ptr<OutboxStore>> open_outbox();
// The same in a given folder (created with its parents when missing). A file
// there that is no outbox database is not opened: it is kept aside
// (replace_damaged_outbox) and a new outbox is made in its place, so that a
// damaged file never stops the program's start. Any other failure (the
// folder, the file's rights, a database another program holds) is the
// answer, and the file stays as it is.
core::Result<std::shared_ptr<OutboxStore>> open_outbox_at(const std::filesystem::path& folder);
// Closes `store` (its last holder; none: nothing is open), moves the damaged
// file of `folder` aside with its journal files, bytes as they are, as
// "companion_outbox.sqlite3.unreadable-<milliseconds since 1970>", and opens
// a new outbox, which tells where the old one is (outbox_kept_aside). `why`
// is the error that found it damaged. A file that cannot be moved stays,
// and the answer is a Sync error saying so.
core::Result<std::shared_ptr<OutboxStore>> replace_damaged_outbox(std::shared_ptr<OutboxStore> store,
                                                                  const std::filesystem::path& folder,
                                                                  std::string_view why);
// The damaged file this outbox was made in place of, if any.
std::optional<KeptAsideOutbox> outbox_kept_aside(OutboxStore& store);
// Whether a statement of the store failed because its file is damaged.
bool outbox_file_damaged(OutboxStore& store);
core::Result<void> create_outbox_table(OutboxStore& store);
// The most bytes an item's payload may have: a typed note ("text_note") is
// a note; a picture or a recording may fill a whole request body.
std::size_t outbox_payload_limit(std::string_view media_type);
// Why an item cannot be queued (a target app id over core::kIdBytes, a media
// type over core::kNameBytes, a payload over outbox_payload_limit), worded
// without quoting the item; nothing when it can.
std::optional<std::string> outbox_item_problem(std::string_view target_app_id, std::string_view media_type,
                                               std::string_view payload);
// A new "queued" item (one kept for later: "saved") with a fresh "outbox-"
// id, stamped now; one from a phone is marked as such in the same
// transaction. An item with an outbox_item_problem is refused (a Validation
// error) and nothing is kept.
core::Result<OutboxItem> outbox_insert(OutboxStore& store, std::string_view target_app_id,
                                       std::string_view media_type, std::string_view payload,
                                       OutboxSender sender = OutboxSender::Computer,
                                       OutboxWhen when = OutboxWhen::Next);
// Sets status and summary of the item with that id; an unknown id changes
// nothing and is no failure.
core::Result<void> outbox_set_status(OutboxStore& store, std::string_view id, std::string_view status,
                                     const std::optional<std::string>& summary);
// Moves the item from "queued" to "processing" with a null summary; false
// when it was no longer queued (another flush took it), so that two flushes
// running at once never add one item twice.
core::Result<bool> outbox_claim(OutboxStore& store, std::string_view id);
// Queues every item kept for later ("saved"): the person sends them.
// Answers how many there were.
core::Result<int> outbox_release_saved(OutboxStore& store);
// The items left "processing".
core::Result<std::vector<InterruptedItem>> outbox_interrupted(OutboxStore& store);
// How many finished items ("completed", "failed") a list holds: the newest.
// Older ones stay in the table, never read into memory by a list, so that
// what a list reads and answers does not grow with every item ever sent.
inline constexpr std::size_t kFinishedItemsListed = 100;
// Every item not finished and the newest kFinishedItemsListed finished ones,
// newest first (ties: greater id first), payloads as stored.
core::Result<std::vector<OutboxItem>> outbox_list(OutboxStore& store);
// The same of the items phones sent.
core::Result<std::vector<OutboxItem>> outbox_list_from_phones(OutboxStore& store);
// Whether the item with that id came from a phone.
core::Result<bool> outbox_sent_from_phone(OutboxStore& store, std::string_view id);
// The "queued" items, newest first, payloads as stored (the other items are
// not read).
core::Result<std::vector<OutboxItem>> outbox_pending(OutboxStore& store);
// The list people see: picture and recording payloads become "A photo" and
// "A voice note"; the stored rows stay as they are.
core::Result<std::vector<OutboxItem>> outbox_list_labelled(OutboxStore& store);
// The same of the items phones sent.
core::Result<std::vector<OutboxItem>> outbox_list_from_phones_labelled(OutboxStore& store);
// The payload as people see it.
std::string outbox_payload_label(std::string_view payload);

// The JSON forms: one object per item, keys in declared order for IPC
// answers; as a generic value (keys sorted) for bridge answers.
core::json::Value outbox_item_to_value(const OutboxItem& item);
core::json::Value outbox_items_to_value(const std::vector<OutboxItem>& items);
core::Result<std::string> outbox_items_to_ipc_text(const std::vector<OutboxItem>& items);

// Marks the store as abandoned by a holder, as an internal failure would.
void poison_outbox_for_test(OutboxStore& store);

}  // namespace quorvel::bridge
