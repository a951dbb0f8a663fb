#pragma once
// What came into a tool from where: the rows each dropped file, each phone
// note and each task step added, kept beside the tool's data (intake.json in
// its folder) so that it outlives the program. A file dropped again, a task
// run again after a restart, or a note whose processing was cut short by an
// ended program is then told apart from a new one by the rows it left.
//
// The record is written under the tool's write lock just before the data
// that holds the new rows: a program that ends between the two writes leaves
// an entry whose rows are not in the data, which counts as nothing added.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::factory {

inline constexpr std::string_view kIntakeFile = "intake.json";
// A record that could not be read is kept as this name followed by the
// milliseconds since 1970 before a new one is written in its place.
inline constexpr std::string_view kUnreadableIntakePrefix = "intake.json.unreadable-";
// The most entries a tool's record keeps; the oldest go first.
inline constexpr std::size_t kIntakeEntriesKept = 512;

// Where an addition comes from: `key` tells one source from another (the
// same file dropped again has the same key), `name` is what the person
// knows it by (a file's name; may be empty).
struct IntakeSource {
  std::string key;
  std::string name;
};

// A key of the given kind ("drop", "task", ...) made of `parts`: the kind, a
// colon and a digest of the parts (as data_revision makes of a data file's
// text), so that long texts make short keys.
std::string source_key(std::string_view kind, std::initializer_list<std::string_view> parts);
// The key of a dropped file: its name and its content.
std::string dropped_file_key(std::string_view file_name, std::string_view content);

// One source's rows, by id, as they were added; `rows` holds the whole rows
// only where a caller compares them (a task's).
struct IntakeEntry {
  std::string key;
  std::string name;
  std::vector<std::string> ids;
  std::vector<core::json::Value> rows;
  std::string at;  // when it last added
};

// A record that could not be read, kept aside before it was written over.
struct IntakeKept {
  std::filesystem::path file;
  std::string reason;  // why it could not be read
};

class IntakeRecord {
 public:
  // The record of the tool folder; an empty one when there is none or it
  // cannot be read (it is written anew at the next addition, once what is
  // there is kept aside).
  static IntakeRecord read(const std::filesystem::path& tool_folder);
  // Writes it beside the data, atomically; nothing when unchanged. A record
  // read from a file that could not be read (not JSON, another layout, an
  // entry of another kind) first keeps that file aside as it is
  // ("intake.json.unreadable-<ms>"); when it cannot be kept nothing is
  // written. What was kept is then kept_aside().
  core::Result<void> write(const std::filesystem::path& tool_folder);
  const std::optional<IntakeKept>& kept_aside() const { return kept_; }

  const IntakeEntry* find(std::string_view key) const;
  // Adds the rows of `source` to its entry (made when there is none). The
  // whole rows are kept when `keep_rows`.
  void add(const IntakeSource& source, const std::vector<core::json::Value>& rows, bool keep_rows);
  // Forgets the rows no longer in `data` (and entries left without rows),
  // then the oldest entries past kIntakeEntriesKept.
  void keep_present(const core::json::Value& data);
  bool changed() const { return changed_; }

  core::json::Value to_value() const;
  static IntakeRecord from_value(const core::json::Value& value);

  const std::vector<IntakeEntry>& entries() const { return entries_; }

 private:
  std::vector<IntakeEntry> entries_;
  bool changed_ = false;
  // Why the file read could not be read whole, when it could not.
  std::optional<std::string> unreadable_;
  std::optional<IntakeKept> kept_;
};

// The sentence that says where a record that could not be read was kept.
std::string intake_kept_note(const IntakeKept& kept);

// Calls visit(list, id, row) for every row (an object with a string "id")
// of every list of the data, in key order; nothing when the data is not an
// object.
template <class F>
void for_each_row_with_id(const core::json::Value& data, F&& visit) {
  if (!data.is_object()) return;
  for (const auto& [list, rows] : data.items()) {
    if (!rows.is_array()) continue;
    for (const core::json::Value& row : rows) {
      if (!row.is_object()) continue;
      const auto id = row.find("id");
      if (id != row.end() && id->is_string()) visit(list, id->get_ref<const std::string&>(), row);
    }
  }
}

// The "id" texts of every row (an object with a string "id") of every list
// of the data, in key order; empty when the data is not an object.
std::vector<std::string> row_ids_of(const core::json::Value& data);
// The rows of the data (as they are now) whose ids are `ids`, in the order
// of the data.
std::vector<core::json::Value> rows_with_ids(const core::json::Value& data, const std::vector<std::string>& ids);
// The rows of `after` whose ids are not among `before`'s, each once.
std::vector<core::json::Value> rows_added(const core::json::Value& before, const core::json::Value& after);

}  // namespace quorvel::factory
