/*
 * Keeps, per tool folder, a record of which rows came from which source, so that a source met
 * before can be recognised by its key and its rows found again. A key is made from the source's
 * kind and a revision of its parts, and rows are told apart by id alone. The record is loaded with
 * read(), changed in memory by add() and keep_present(), and reaches the disk only through
 * write(). A file that could not be taken in whole still gives a usable record, but the reason is
 * remembered, and write() sets that file aside before replacing it.
 */
#include "quorvel/factory/intake_record.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "quorvel/core/kept_aside.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "store/manifest_index.hpp"
#include "store/store_io.hpp"

namespace quorvel::factory {

namespace json = core::json;

namespace {

// A missing member and one that is not a string both give an empty string, so callers cannot tell
// them apart from a member that is empty.
std::string text_member(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string source_key(std::string_view kind, std::initializer_list<std::string_view> parts) {
  std::string bytes;
  bool first = true;
  for (std::string_view part : parts) {
    // The NUL between parts keeps their borders in the hashed bytes: without it, "ab" with "c" and
    // "a" with "bc" would both hash as "abc" and share a key.
    if (!first) bytes.push_back('\0');
    first = false;
    bytes.append(part);
  }
  return std::string(kind) + ":" + data_revision(bytes);
}

// The name counts as well as the content, so the same bytes dropped under another name are another
// source.
std::string dropped_file_key(std::string_view file_name, std::string_view content) {
  return source_key("drop", {file_name, content});
}

std::vector<std::string> row_ids_of(const json::Value& data) {
  std::vector<std::string> ids;
  for_each_row_with_id(data, [&](const std::string&, const std::string& id, const json::Value&) { ids.push_back(id); });
  return ids;
}

// Rows come in the order of the data, not of `ids`. Ids with no row are passed over, and of
// several rows sharing an id only the first is taken.
std::vector<json::Value> rows_with_ids(const json::Value& data, const std::vector<std::string>& ids) {
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  std::unordered_set<std::string> taken;
  std::vector<json::Value> rows;
  for_each_row_with_id(data, [&](const std::string&, const std::string& id, const json::Value& row) {
    if (wanted.contains(id) && taken.insert(id).second) rows.push_back(row);
  });
  return rows;
}

// A row is new when its id is not in `before`; an edited row that keeps its id is not reported.
// Accepted ids join `seen`, so with a in `before` and a, b, b in `after`, the result is the first
// b alone.
std::vector<json::Value> rows_added(const json::Value& before, const json::Value& after) {
  const std::vector<std::string> prior = row_ids_of(before);
  std::unordered_set<std::string> seen(prior.begin(), prior.end());
  std::vector<json::Value> rows;
  for_each_row_with_id(after, [&](const std::string&, const std::string& id, const json::Value& row) {
    if (seen.insert(id).second) rows.push_back(row);
  });
  return rows;
}

IntakeRecord IntakeRecord::read(const std::filesystem::path& tool_folder) {
  const std::filesystem::path file = tool_folder / std::string(kIntakeFile);
  std::error_code ec;
  // symlink_status does not follow a link, so one whose target is gone counts as present and goes
  // on to the read instead of passing for an empty record.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return {};
  IntakeRecord record;
  auto text = store::read_utf8_file(file);
  if (!text) {
    record.unreadable_ = text.error().text();
    return record;
  }
  auto value = json::parse(*text);
  if (!value) {
    record.unreadable_ = value.error().text();
    return record;
  }
  // The entries that could be understood stay in the record even when the check below marks it
  // unreadable, so find() still answers for them.
  record = from_value(*value);
  // Each entry the record holds, as it is written: anything else there (an
  // entry of another kind, another layout) is passed over, and the file is
  // not what this record would write back.
  const auto added = value->is_object() ? value->find("added") : value->end();
  // from_value() skips what it cannot use, so a shorter result shows that something was lost:
  // three items of which one has no key give 3 against 2, and the record is marked. An empty list
  // gives 0 against 0 and is fine.
  const std::size_t there = value->is_object() && added != value->end() && added->is_array() ? added->size() : 0;
  if (there != record.entries_.size() || !value->is_object() || added == value->end() || !added->is_array())
    record.unreadable_ = "it is not laid out as Quorvel's record of what was added";
  return record;
}

// With nothing changed the file is not touched, so an unreadable one stays in place until an entry
// is added or dropped. When it cannot be set aside, the error returns before anything is written.
core::Result<void> IntakeRecord::write(const std::filesystem::path& tool_folder) {
  if (!changed_) return {};
  const std::filesystem::path file = tool_folder / std::string(kIntakeFile);
  if (unreadable_ && !kept_) {
    auto kept = core::keep_file_aside(file, "unreadable");
    if (!kept) {
      return std::unexpected(core::CoreError::storage("The tool's record of what was added from where (intake.json) "
                                                      "could not be read (" +
                                                      *unreadable_ + ") and could not be kept aside (" +
                                                      kept.error().text() +
                                                      "), so nothing was added, so as not to lose it. Nothing was "
                                                      "changed.")
                                 .marked(core::CoreError::Mark::Worded));
    }
    // Makes the next data stamp read the queue of folder events at once rather than wait for its
    // interval to pass.
    store::note_store_write();
    // Remembered so that a second write() from this record does not set aside the file the first
    // one wrote.
    if (*kept) kept_ = IntakeKept{**kept, *unreadable_};
  }
  return store::write_json_value(file, to_value());
}

std::string intake_kept_note(const IntakeKept& kept) {
  return "The tool's record of what was added from where (intake.json) could not be read (" + kept.reason +
         "), so it was kept as " + kept.file.string() + " before a new one was written in its place.";
}

// The pointer leads into the record's own list, so it must not be used after add() or
// keep_present(), which move or erase entries.
const IntakeEntry* IntakeRecord::find(std::string_view key) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const IntakeEntry& e) { return e.key == key; });
  return it == entries_.end() ? nullptr : &*it;
}

// A known source keeps its one entry: new ids are appended to the earlier ones, an empty name
// leaves the old name, and the entry moves to the end with a new time. Without `keep_rows` only
// ids are added, and rows kept earlier remain.
void IntakeRecord::add(const IntakeSource& source, const std::vector<json::Value>& rows, bool keep_rows) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const IntakeEntry& e) { return e.key == source.key; });
  IntakeEntry entry;
  if (it != entries_.end()) {
    entry = std::move(*it);
    entries_.erase(it);
  }
  entry.key = source.key;
  if (!source.name.empty()) entry.name = source.name;
  for (const json::Value& row : rows) {
    const auto id = row.find("id");
    if (id == row.end() || !id->is_string()) continue;
    entry.ids.push_back(id->get<std::string>());
    if (keep_rows) entry.rows.push_back(row);
  }
  entry.at = core::now_rfc3339();
  // The newest last, so the oldest are the first to go.
  entries_.push_back(std::move(entry));
  changed_ = true;
}

// Brings the record in line with the tool's present data: ids and kept rows no longer there are
// dropped, then entries left with no ids, then the oldest beyond the limit.
void IntakeRecord::keep_present(const json::Value& data) {
  const std::vector<std::string> ids = row_ids_of(data);
  const std::unordered_set<std::string> present(ids.begin(), ids.end());
  const auto here = [&](const std::string& id) { return present.contains(id); };
  const auto row_here = [&](const json::Value& row) {
    const auto id = row.find("id");
    return id != row.end() && id->is_string() && present.contains(id->get_ref<const std::string&>());
  };
  for (IntakeEntry& entry : entries_) {
    const std::size_t ids_before = entry.ids.size();
    const std::size_t rows_before = entry.rows.size();
    std::erase_if(entry.ids, [&](const std::string& id) { return !here(id); });
    std::erase_if(entry.rows, [&](const json::Value& row) { return !row_here(row); });
    // Erasing can only shrink the lists, so comparing sizes is enough to notice a change.
    if (entry.ids.size() != ids_before || entry.rows.size() != rows_before) changed_ = true;
  }
  const std::size_t before = entries_.size();
  std::erase_if(entries_, [](const IntakeEntry& entry) { return entry.ids.empty(); });
  // Empty entries went first, so they do not push out ones still in use. The check also keeps the
  // unsigned subtraction from wrapping; two entries over the limit means the first two go.
  if (entries_.size() > kIntakeEntriesKept)
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - kIntakeEntriesKept));
  if (entries_.size() != before) changed_ = true;
}

// An empty name or row list is left out, which from_value() reads back as empty. The list's order
// is kept, as it carries the age of the entries.
json::Value IntakeRecord::to_value() const {
  json::Value list = json::Value::array();
  for (const IntakeEntry& entry : entries_) {
    json::Value item = json::Value::object();
    item["at"] = entry.at;
    item["ids"] = json::Value(entry.ids);
    item["key"] = entry.key;
    if (!entry.name.empty()) item["name"] = entry.name;
    if (!entry.rows.empty()) item["rows"] = json::Value(entry.rows);
    list.push_back(std::move(item));
  }
  return json::Value::object({{"added", std::move(list)}});
}

// Takes what it can and reports nothing itself: a value of the wrong shape gives an empty record,
// and ids or rows of the wrong type are passed over.
IntakeRecord IntakeRecord::from_value(const json::Value& value) {
  IntakeRecord record;
  if (!value.is_object()) return record;
  const auto added = value.find("added");
  if (added == value.end() || !added->is_array()) return record;
  for (const json::Value& item : *added) {
    if (!item.is_object()) continue;
    IntakeEntry entry;
    entry.key = text_member(item, "key");
    // An entry without a key could not be looked up. Skipping it also makes the count in read()
    // fall short, which marks the file.
    if (entry.key.empty()) continue;
    entry.name = text_member(item, "name");
    entry.at = text_member(item, "at");
    if (const auto ids = item.find("ids"); ids != item.end() && ids->is_array())
      for (const json::Value& id : *ids)
        if (id.is_string()) entry.ids.push_back(id.get<std::string>());
    if (const auto rows = item.find("rows"); rows != item.end() && rows->is_array())
      for (const json::Value& row : *rows)
        if (row.is_object()) entry.rows.push_back(row);
    record.entries_.push_back(std::move(entry));
  }
  return record;
}

}  // namespace quorvel::factory
