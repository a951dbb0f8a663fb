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
// merged save's answer carries "__merged" as well (see merge_note), and an
// addition's answer "__added". None of them is ever stored.
//
// The book keeps, per data file, the revisions lately read or written with
// their text (the base of a later merge) and the identity of the file last
// written, so that a save knows the current revision without reading the
// file again. A save from a revision the book no longer holds (too old, or
// read before the program started) cannot be merged soundly and is refused.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
// What an addition from a dropped file did (see append_app_record).
inline constexpr std::string_view kAddedMember = "__added";
// A file kept aside because it could not be read (a save over a data.json
// that was not data, a blueprint made afresh in place of an unreadable one):
// {"file": where it is kept, "note": the sentence for the person}.
inline constexpr std::string_view kKeptAsideMember = "__kept_aside";

// The revision of a data file's text.
std::string data_revision(std::string_view file_text);

// Puts `revision` into data that is an object; other data is left as it is.
void put_revision(core::json::Value& data, std::string_view revision);
// The same on the compact text of data that is an object, as the compact
// writer wrote it (keys in byte order): gives the text put_revision's value
// would be written as. Other text is left as it is.
void put_revision_text(std::string& compact, std::string_view revision);
// Takes the reserved members out of data that is an object; answers the
// revision it named, nothing when it named none, or a Validation error when
// "__revision" is there but is not a text.
core::Result<std::optional<std::string>> take_reserved_members(core::json::Value& data);

// What a merged save's answer carries as "__merged" (keys in byte order):
//   base          the revision the save was made from
//   kept_later    paths changed on both sides where the save's change was kept
//   kept_removed  paths removed on one side and changed on the other, kept
//   note          one sentence for the person
// e.g. {"base":"5f1c0e2a9b3d4c6e","kept_later":[["expenses","row-1"]],"kept_removed":[],
//       "note":"Saved together with the changes made elsewhere since this copy was read; 1 thing changed in both places keeps this change."}
core::json::Value merge_note(std::string_view base, const DataMerge& merge);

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
// The identity a stat call gave. Its time is the change time, which every
// write moves and no program can set back.
FileIdentity file_identity_of(const struct ::stat& st);

// A data file's text with the identity of the file it was read from. A file
// past core::kToolDataFileBytes is not read, and a file that is not UTF-8 is
// refused; both are said for the person (not JSON nor an object is for the
// reader of the text to tell).
struct DataFileText {
  std::string text;
  std::optional<FileIdentity> identity;
};
core::Result<DataFileText> read_data_file_text(const std::filesystem::path& path);

// How much the book of revisions keeps. A save made from a revision no
// longer kept is refused, and the page that made it puts its change onto the
// data as it is now, so the bounds only need to outlast an ordinary long-open
// window (a few hundred saves elsewhere) while keeping memory bounded.
struct RevisionBounds {
  // Texts the store wrote are kept compactly, in two thirds of their stored
  // bytes, so these hold as many of them as 32 and 64 MiB of the stored
  // layout would.
  // Most texts kept per file, and their bytes (the newest two always stay):
  // a tool of up to 120 KB as stored keeps its last 256 revisions.
  std::size_t most_kept = 256;
  std::size_t most_bytes = 20u << 20;
  // Most bytes kept for all files together: past it the texts noted longest
  // ago go first, whichever file they are of (the one just noted stays).
  std::size_t most_bytes_in_all = 40u << 20;
};

class DataRevisions {
 public:
  using Bounds = RevisionBounds;
  static constexpr std::size_t kMostKept = Bounds{}.most_kept;
  static constexpr std::size_t kMostBytes = Bounds{}.most_bytes;
  static constexpr std::size_t kMostBytesInAll = Bounds{}.most_bytes_in_all;

  // Smaller bounds, for a test that needs a revision to go out of the book
  // after a few saves.
  void set_bounds_for_test(Bounds bounds);

  // `file` was just written with `text` (its revision `revision`) and has
  // the identity `identity` now. The text is the store's own layout.
  void note_written(const std::filesystem::path& file, const std::string& revision,
                    std::shared_ptr<const std::string> text, std::optional<FileIdentity> identity);
  // `file` was read: its text is kept as a base for later merges. A reader
  // runs beside the writers, so it never changes what the book takes as the
  // current revision, except for a file the book has not met yet.
  // `in_store_layout` tells that the text was found to be in the store's own
  // layout (see in_store_layout).
  void note_read(const std::filesystem::path& file, const std::string& revision,
                 std::shared_ptr<const std::string> text, std::optional<FileIdentity> identity,
                 bool in_store_layout = false);
  // The revision of `file` when it still has the identity noted with it.
  std::optional<std::string> current(const std::filesystem::path& file, const FileIdentity& identity) const;
  // The revision last noted as current for `file`, whatever the file is now
  // (its bytes are then the program's when they are of that revision).
  std::optional<std::string> last_current(const std::filesystem::path& file) const;
  // The text of a revision kept for `file`, or null.
  std::shared_ptr<const std::string> text_of(const std::filesystem::path& file, std::string_view revision) const;
  // Whether the kept text of that revision is laid out as the store writes
  // data (the kit's pretty form): then its compact form, with the revision
  // put in (put_revision_text), is the data as loads answer it, without
  // reading it into a value.
  bool in_store_layout(const std::filesystem::path& file, std::string_view revision) const;
  void forget(const std::filesystem::path& file);
  // The bytes of every text kept.
  std::size_t bytes_kept() const;

  // A tool's blueprint.json, which saves replace whole and carry no
  // revision: the revisions (of its text, as data_revision makes them) this
  // run wrote there, and the one it found there when it first met the file.
  // Bytes of any other revision were written since by another program or a
  // person, and a save keeps them aside before it replaces them.
  void note_blueprint_written(const std::filesystem::path& file, const std::string& revision);
  // Noted only when the book has not met the file yet.
  void note_blueprint_found(const std::filesystem::path& file, const std::string& revision);
  // Whether `revision` on disk is one the program knows: one it wrote, the
  // one it found first, or any when it never met the file (it cannot tell
  // then).
  bool blueprint_known(const std::filesystem::path& file, const std::string& revision) const;

 private:
  struct Kept {
    std::string revision;
    std::shared_ptr<const std::string> text;
    bool in_store_layout = false;
    std::uint64_t noted = 0;  // when it was last noted (a count)
  };
  struct Entry {
    std::optional<FileIdentity> identity;
    std::string current;
    std::deque<Kept> kept;
    std::size_t bytes = 0;
  };
  // Under mutex_.
  void keep(Entry& entry, const std::string& revision, std::shared_ptr<const std::string> text,
            bool in_store_layout);
  void drop_front(Entry& entry);
  void keep_within_all(const Entry& noted);

  struct BlueprintEntry {
    std::optional<std::string> found;
    std::deque<std::string> written;  // the newest last
  };

  mutable std::mutex mutex_;
  Bounds bounds_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, BlueprintEntry> blueprints_;
  std::size_t bytes_in_all_ = 0;
  std::uint64_t notes_ = 0;
};

}  // namespace quorvel::factory
