/*
 * Names each state of a tool's data file by a short hash of its text, and keeps a bounded book, in
 * memory, of recent texts by file and revision. The free functions put the revision into outgoing
 * data, either in a JSON value or directly in compact text, and take it out of data that comes
 * back. The book records what was written and read under one mutex, together with the identity of
 * the file on disk, so that a later lookup can tell whether the recorded revision still describes
 * that file. Blueprints have a separate, smaller record that holds revisions without texts.
 */
#include "quorvel/factory/data_revisions.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "quorvel/core/input_limits.hpp"
#include "store/data_checks.hpp"
#include "store/store_io.hpp"

namespace quorvel::factory {

namespace json = core::json;

namespace {

constexpr std::size_t kRevisionDigits = 16;

// The crypto library reads its configuration on first use and keeps error
// state for the thread that did so. Saves run on worker threads that may
// outlive the library's own clean-up at exit, so the first use happens here,
// on the thread that starts the program, where that state is released.
[[maybe_unused]] const bool kCryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

std::optional<FileIdentity> identity_from(const struct stat& st) {
  // An inode number of zero gives no identity, and current() returns nothing for an entry without
  // one.
  if (st.st_ino == 0) return std::nullopt;
  return file_identity_of(st);
}

// Each path becomes an array of its segments, so a path of "rows" then "r1" gives [["rows","r1"]];
// no paths give an empty array.
json::Value paths_value(const std::vector<DataPath>& paths) {
  json::Value out = json::Value::array();
  for (const DataPath& path : paths) {
    json::Value one = json::Value::array();
    for (const std::string& segment : path) one.push_back(segment);
    out.push_back(std::move(one));
  }
  return out;
}

std::string things(std::size_t n) { return n == 1 ? "1 thing" : std::to_string(n) + " things"; }

// Where a string of compact JSON text that starts at `at` ends (after its
// closing quote).
std::size_t after_string(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '"') return at;
    // The character after a backslash is skipped unseen, so the escaped quote in "a\"b" does not
    // end the string. This may step past the end of cut-off text, which the loop test and the
    // final return both allow for.
    if (c == '\\') ++at;
  }
  return text.size();
}

// Where a value of compact JSON text that starts at `at` ends.
std::size_t after_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  if (text[at] == '"') return after_string(text, at);
  // Numbers, true, false and null have no closing mark of their own: they run up to the next comma
  // or closing bracket, which is not consumed.
  if (text[at] != '{' && text[at] != '[') {
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    return at;
  }
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    // Strings inside are jumped over whole, so that a bracket in a text value does not change the
    // depth.
    if (c == '"') {
      at = after_string(text, at);
      continue;
    }
    ++at;
    if (c == '{' || c == '[') ++depth;
    // Since `at` has already moved on, the result is one past the closing bracket: for [1,[2]] the
    // depth goes 1, 2, 1, 0 and the result is 7.
    if ((c == '}' || c == ']') && --depth == 0) return at;
  }
  return text.size();
}

}  // namespace

std::string data_revision(std::string_view file_text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(file_text.data(), file_text.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kRevisionDigits);
  // Each byte gives two digits, so the first 8 bytes of the SHA-256 digest make the 16 digits.
  // Changing the length or the hash changes the revision of every text, and revisions handed out
  // before would match nothing.
  for (unsigned int i = 0; i < size && out.size() < kRevisionDigits; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

void put_revision(json::Value& data, std::string_view revision) {
  if (data.is_object()) data[std::string(kRevisionMember)] = std::string(revision);
}

// Edits the text in place instead of parsing and writing it again. It relies on compact text with
// no spaces and with its top-level keys in sorted order; text that does not open with a brace is
// left alone.
void put_revision_text(std::string& compact, std::string_view revision) {
  if (compact.size() < 2 || compact.front() != '{') return;
  std::string value;
  json::append_quoted(value, revision);
  std::string member;
  json::append_quoted(member, kRevisionMember);
  member += ':';
  member += value;
  // Keys are compared as they are written: an escape begins with a
  // backslash, which like every character it stands for (a quote, a
  // backslash, a control character) sorts before each character of
  // "__revision", so the written form sorts as the key itself does.
  std::size_t at = 1;
  while (at < compact.size() && compact[at] == '"') {
    const std::size_t key_end = after_string(compact, at);
    // The view leaves out both quotes: in {"A":1} the key starts at 1 and key_end is 4, so one
    // character is compared. It points into `compact` and must not be used after the insert or
    // replace below.
    const std::string_view key(compact.data() + at + 1, key_end - at - 2);
    // The first greater key marks the place: {"a":1} gets the member before "a", because an
    // underscore sorts before small letters, while {"A":1} gets it after, at the closing brace.
    if (key > kRevisionMember) {
      compact.insert(at, member + ",");
      return;
    }
    const std::size_t value_at = key_end + 1;  // past the colon
    const std::size_t value_end = after_value(compact, value_at);
    // A revision already there has only its value replaced, so the member does not appear twice.
    if (key == kRevisionMember) {
      compact.replace(value_at, value_end - value_at, value);
      return;
    }
    at = value_end;
    if (at >= compact.size() || compact[at] != ',') break;
    ++at;
  }
  // At the closing brace.
  compact.insert(at, at == 1 ? member : "," + member);
}

core::Result<std::optional<std::string>> take_reserved_members(json::Value& data) {
  std::optional<std::string> revision;
  // Data that is not an object has no members to take and counts as data without a revision, not
  // as an error.
  if (!data.is_object()) return revision;
  data.erase(std::string(kMergedMember));
  data.erase(std::string(kAddedMember));
  data.erase(std::string(kKeptAsideMember));
  auto it = data.find(std::string(kRevisionMember));
  if (it == data.end()) return revision;
  if (!it->is_string())
    return std::unexpected(core::CoreError::validation(
        "The data's \"__revision\" must be the revision text it was read with; nothing was saved."));
  // The text is copied out before the erase, which destroys the value that `it` points to.
  revision = it->get<std::string>();
  data.erase(it);
  return revision;
}

json::Value merge_note(std::string_view base, const DataMerge& merge) {
  std::string note = "Saved together with the changes made elsewhere since this copy was read";
  // A part is added only for a list that is not empty: one path in kept_later adds "; 1 thing
  // changed in both places keeps this change".
  if (!merge.kept_later.empty())
    note += "; " + things(merge.kept_later.size()) + " changed in both places keeps this change";
  if (!merge.kept_removed.empty())
    note += "; " + things(merge.kept_removed.size()) + " removed in one place and changed in the other stays";
  note += ".";
  json::Value out = json::Value::object();
  out["base"] = std::string(base);
  out["kept_later"] = paths_value(merge.kept_later);
  out["kept_removed"] = paths_value(merge.kept_removed);
  out["note"] = std::move(note);
  return out;
}

// The change time is used, not the modification time, because programs can set the latter back at
// will; with device, inode and size it also tells a replaced file from the one before.
FileIdentity file_identity_of(const struct ::stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_from(st);
}

core::Result<DataFileText> read_data_file_text(const std::filesystem::path& path) {
  struct stat st {};
  // A file bigger than any tool's data is not taken into memory.
  auto text = store::read_whole_file(path, &st, core::kToolDataFileBytes);
  if (!text && text.error().os_error() == EFBIG)
    return std::unexpected(store::unreadable_data(store::too_big_file_reason(static_cast<std::uintmax_t>(st.st_size))));
  if (!text) return std::unexpected(std::move(text.error()));
  if (!core::json::is_valid_utf8(*text)) return std::unexpected(store::unreadable_data("it is not UTF-8 text"));
  // The identity comes from the `st` handed to the read, not from a second look at the path, which
  // could by then name another file.
  return DataFileText{std::move(*text), identity_from(st)};
}

// ---- the book -----------------------------------------------------------------

void DataRevisions::drop_front(Entry& entry) {
  // The caller holds the mutex and passes an entry with at least one text. The size is read before
  // the pop, and both totals go down together, as they went up in keep().
  const std::size_t size = entry.kept.front().text->size();
  entry.bytes -= size;
  bytes_in_all_ -= size;
  entry.kept.pop_front();
}

void DataRevisions::keep(Entry& entry, const std::string& revision, std::shared_ptr<const std::string> text,
                         bool in_store_layout) {
  // Without a text there is nothing to keep, but note_written() has by then already set the
  // identity and current revision.
  if (!text) return;
  for (auto it = entry.kept.begin(); it != entry.kept.end(); ++it) {
    if (it->revision != revision) continue;
    // Seen again: it moves to the newest end, so it is dropped last.
    Kept again = std::move(*it);
    entry.kept.erase(it);
    // Once a revision was seen in the store's layout it stays marked so, even if a later note says
    // otherwise. The byte totals do not change here, as the text was already counted.
    again.in_store_layout = again.in_store_layout || in_store_layout;
    again.noted = ++notes_;
    entry.kept.push_back(std::move(again));
    return;
  }
  entry.bytes += text->size();
  bytes_in_all_ += text->size();
  entry.kept.push_back(Kept{revision, std::move(text), in_store_layout, ++notes_});
  // The byte bound alone does not go below two texts: with a bound of 10, three texts of 6 bytes
  // are cut to two, 12 bytes in all. The count bound has no such floor.
  while (entry.kept.size() > bounds_.most_kept || (entry.bytes > bounds_.most_bytes && entry.kept.size() > 2))
    drop_front(entry);
  keep_within_all(entry);
}

void DataRevisions::keep_within_all(const Entry& noted) {
  while (bytes_in_all_ > bounds_.most_bytes_in_all) {
    // The oldest text of each file is the front of its list.
    Entry* oldest = nullptr;
    for (auto& [path, entry] : entries_) {
      // The text just noted is spared when it is its file's only one. Other files may lose their
      // last text, yet their entries stay, so current() can still answer for a revision whose text
      // is gone.
      if (entry.kept.empty() || (&entry == &noted && entry.kept.size() == 1)) continue;
      if (oldest == nullptr || entry.kept.front().noted < oldest->kept.front().noted) oldest = &entry;
    }
    // Nothing is left to drop but the spared text, so a single text larger than the whole bound is
    // kept over it.
    if (oldest == nullptr) return;
    drop_front(*oldest);
  }
}

void DataRevisions::set_bounds_for_test(Bounds bounds) {
  std::lock_guard lock(mutex_);
  // Nothing is dropped at this point; the new bounds take effect when keep() next adds a text.
  bounds_ = bounds;
}

void DataRevisions::note_written(const std::filesystem::path& file, const std::string& revision,
                                 std::shared_ptr<const std::string> text, std::optional<FileIdentity> identity) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[file.string()];
  entry.identity = identity;
  entry.current = revision;
  keep(entry, revision, std::move(text), true);
}

void DataRevisions::note_read(const std::filesystem::path& file, const std::string& revision,
                              std::shared_ptr<const std::string> text, std::optional<FileIdentity> identity,
                              bool in_store_layout) {
  std::lock_guard lock(mutex_);
  auto [it, fresh] = entries_.try_emplace(file.string());
  // Only the first read of a file sets its identity and current revision. Later reads add their
  // text alone, so a file changed elsewhere goes on failing the identity test in current() until
  // note_written() records a new state.
  if (fresh) {
    it->second.identity = identity;
    it->second.current = revision;
  }
  keep(it->second, revision, std::move(text), in_store_layout);
}

std::optional<std::string> DataRevisions::current(const std::filesystem::path& file,
                                                  const FileIdentity& identity) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(file.string());
  if (it == entries_.end() || !it->second.identity || !(*it->second.identity == identity)) return std::nullopt;
  return it->second.current;
}

// Unlike current(), this does not compare the file on disk: it gives the last recorded revision
// even when the file has changed since, provided an identity was recorded.
std::optional<std::string> DataRevisions::last_current(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(file.string());
  if (it == entries_.end() || !it->second.identity) return std::nullopt;
  return it->second.current;
}

// The shared pointer keeps the text alive for the caller even if the book drops it right after the
// lock is released.
std::shared_ptr<const std::string> DataRevisions::text_of(const std::filesystem::path& file,
                                                          std::string_view revision) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(file.string());
  if (it == entries_.end()) return nullptr;
  for (const Kept& kept : it->second.kept)
    if (kept.revision == revision) return kept.text;
  return nullptr;
}

bool DataRevisions::in_store_layout(const std::filesystem::path& file, std::string_view revision) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(file.string());
  if (it == entries_.end()) return false;
  for (const Kept& kept : it->second.kept)
    if (kept.revision == revision) return kept.in_store_layout;
  return false;
}

namespace {

// The blueprint revisions written that a book keeps per file: saves of this
// run land one after the other, so the file holds the newest but for one
// that failed half-way.
constexpr std::size_t kBlueprintWrittenKept = 8;

}  // namespace

void DataRevisions::note_blueprint_written(const std::filesystem::path& file, const std::string& revision) {
  std::lock_guard lock(mutex_);
  BlueprintEntry& entry = blueprints_[file.string()];
  // A revision written again moves to the newest end instead of taking a second place, so the
  // bound counts different revisions.
  std::erase(entry.written, revision);
  entry.written.push_back(revision);
  if (entry.written.size() > kBlueprintWrittenKept) entry.written.pop_front();
}

void DataRevisions::note_blueprint_found(const std::filesystem::path& file, const std::string& revision) {
  std::lock_guard lock(mutex_);
  // Only the first note for a file counts: try_emplace leaves an existing entry as it is,
  // including one made by a write.
  blueprints_.try_emplace(file.string(), BlueprintEntry{revision, {}});
}

bool DataRevisions::blueprint_known(const std::filesystem::path& file, const std::string& revision) const {
  std::lock_guard lock(mutex_);
  const auto it = blueprints_.find(file.string());
  // A file with no record counts as known, since there is nothing to compare with. Once there is
  // one, only the revision found first or one of the recent written ones passes.
  if (it == blueprints_.end()) return true;
  const BlueprintEntry& entry = it->second;
  return entry.found == revision ||
         std::find(entry.written.begin(), entry.written.end(), revision) != entry.written.end();
}

void DataRevisions::forget(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  // This goes before the early return below, as a file may have a blueprint record and no data
  // entry.
  blueprints_.erase(file.string());
  auto it = entries_.find(file.string());
  if (it == entries_.end()) return;
  bytes_in_all_ -= it->second.bytes;
  entries_.erase(it);
}

std::size_t DataRevisions::bytes_kept() const {
  std::lock_guard lock(mutex_);
  return bytes_in_all_;
}

}  // namespace quorvel::factory
