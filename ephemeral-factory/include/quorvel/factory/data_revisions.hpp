#pragma once
// Revisions of a tool's data. A revision names one content of data.json: the
// first 16 hexadecimal digits of the SHA-256 of the file's bytes, so it needs
// nothing stored beside the data and survives a restart.
//
// Data that the store hands out (a load's answer, a save's answer, the
// MiniAppStateMutated event) carries its revision in the reserved member
// "__revision" when it is an object; a save takes the member out again and
// reads it as the revision the save was made from. So a page that saves
// back, changed, the very object it loaded tells the store what it saw. A
// merged save's answer carries "__merged" as well (see merge_note). Neither
// member is ever stored.
//
// The book keeps, per data file, the revisions lately read or written with
// their text (the base of a later merge) and the identity of the file last
// written, so that a save knows the current revision without reading the
// file again.

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/data_merge.hpp"

namespace quorvel::factory {

inline constexpr std::string_view kRevisionMember = "__revision";
inline constexpr std::string_view kMergedMember = "__merged";

// The revision of a data file's text.
std::string data_revision(std::string_view file_text);

// Puts `revision` into data that is an object; other data is left as it is.
void put_revision(core::json::Value& data, std::string_view revision);
// The same on the compact text of data that is an object, as the compact
// writer wrote it (keys in byte order): gives the text put_revision's value
// would be written as. Other text is left as it is.
void put_revision_text(std::string& compact, std::string_view revision);
// Takes both reserved members out of data that is an object; answers the
// revision it named, nothing when it named none, or a Validation error when
// "__revision" is there but is not a text.
core::Result<std::optional<std::string>> take_reserved_members(core::json::Value& data);

// What a merged save's answer carries as "__merged" (keys in byte order):
//   base          the revision the save was made from
//   base_known    false when the store no longer knew that revision's data
//                 (then nothing that one side lacked was taken as removed)
//   kept_later    paths changed on both sides where the save's change was kept
//   kept_removed  paths removed on one side and changed on the other, kept
//   note          one sentence for the person
// e.g. {"base":"5f1c0e2a9b3d4c6e","base_known":true,"kept_later":[["expenses","row-1"]],
//       "kept_removed":[],"note":"Saved together with the changes made elsewhere since this copy was read; 1 thing changed in both places keeps this change."}
core::json::Value merge_note(std::string_view base, bool base_known, const DataMerge& merge);

// Which file a path names right now: a save replaces data.json by a new file,
// so any write changes it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long seconds = 0;
  long nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// A data file's text with the identity of the file it was read from.
struct DataFileText {
  std::string text;
  std::optional<FileIdentity> identity;
};
core::Result<DataFileText> read_data_file_text(const std::filesystem::path& path);

class DataRevisions {
 public:
  // Most texts kept per file, and their bytes (the newest two always stay).
  static constexpr std::size_t kMostKept = 16;
  static constexpr std::size_t kMostBytes = 32u << 20;

  // `file` was just written with `text` (its revision `revision`) and has
  // the identity `identity` now.
  void note_written(const std::filesystem::path& file, const std::string& revision,
                    std::shared_ptr<const std::string> text, std::optional<FileIdentity> identity);
  // `file` was read: its text is kept as a base for later merges. A reader
  // runs beside the writers, so it never changes what the book takes as the
  // current revision, except for a file the book has not met yet.
  void note_read(const std::filesystem::path& file, const std::string& revision,
                 std::shared_ptr<const std::string> text, std::optional<FileIdentity> identity);
  // The revision of `file` when it still has the identity noted with it.
  std::optional<std::string> current(const std::filesystem::path& file, const FileIdentity& identity) const;
  // The text of a revision kept for `file`, or null.
  std::shared_ptr<const std::string> text_of(const std::filesystem::path& file, std::string_view revision) const;
  void forget(const std::filesystem::path& file);

 private:
  struct Kept {
    std::string revision;
    std::shared_ptr<const std::string> text;
  };
  struct Entry {
    std::optional<FileIdentity> identity;
    std::string current;
    std::deque<Kept> kept;
    std::size_t bytes = 0;
  };
  static void keep(Entry& entry, const std::string& revision, std::shared_ptr<const std::string> text);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace quorvel::factory
