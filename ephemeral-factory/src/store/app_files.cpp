#include "quorvel/factory/app_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/tool_page.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "store/data_checks.hpp"
#include "store/fail_result.hpp"
#include "store/manifest_index.hpp"
#include "store/store_io.hpp"
#include "store/store_log.hpp"
#include "store/work_folders.hpp"

namespace quorvel::factory {

namespace fs = std::filesystem;
namespace json = core::json;
using core::CoreError;
using store::fail;

namespace {

using store::megabytes;

CoreError over_size_limit(std::size_t bytes) {
  return CoreError::validation("Nothing was kept: with this the tool's data would take " + megabytes(bytes) +
                               ", and a tool's data may take at most " + megabytes(core::kToolDataBytes) +
                               ". Remove some rows, or keep the new ones in a tool of their own.")
      .marked(CoreError::Mark::OverLimit);
}

// Data whose stored layout (deep lists in lists) would make a file that no
// read takes in.
CoreError over_file_limit(std::size_t bytes) {
  return CoreError::validation("Nothing was kept: laid out as the tool's data file, this would take " +
                               megabytes(bytes) + ", and Quorvel reads at most " + megabytes(core::kToolDataFileBytes) +
                               " of one. Remove some rows, or keep the new ones in a tool of their own.")
      .marked(CoreError::Mark::OverLimit);
}

std::uint16_t port_of(const FactoryFolders& folders) {
  return folders.bridge_port ? folders.bridge_port->load() : 0;
}

core::Result<json::Value> data_value_of(std::string_view text) {
  std::string why;
  auto value = store::data_value_of(text, why);
  if (!value) return fail<json::Value>(store::unreadable_data(why));
  return std::move(*value);
}

core::Result<json::Value> read_data_of(const core::MiniAppMetadata& meta) {
  auto read = read_data_file_text(meta.storage_dir / kDataFile);
  if (!read) return fail<json::Value>(read.error());
  auto value = data_value_of(read->text);
  // Once the text and what was made of it are gone.
  store::release_memory_after(read->text);
  return value;
}

// The first name "<prefix><milliseconds>" (then "-2", "-3", …) that nothing
// in the folder has.
fs::path free_kept_name(const fs::path& folder, std::string_view prefix, std::int64_t millis) {
  const std::string stem = std::string(prefix) + std::to_string(millis);
  fs::path target = folder / stem;
  for (int n = 2; n < 1000; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) break;
    target = folder / (stem + "-" + std::to_string(n));
  }
  return target;
}

// What a save would put out of data.json, and whether it is to be kept
// aside first: bytes that cannot be read as data, and bytes nobody in this
// program wrote (changed from outside since the program last read or wrote
// the file) unless the save was made from them.
struct Replaced {
  enum class Kind { Nothing, Unreadable, ChangedOutside };
  Kind kind = Kind::Nothing;
  std::string reason;                // why it cannot be read
  std::optional<std::string> bytes;  // as read, for a copy when no link can be made
};

Replaced what_a_save_replaces(const FactoryFolders& folders, const fs::path& file,
                              const std::optional<std::string>& made_from) {
  Replaced out;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return out;
  // The file the store itself last read or wrote, as it is now: nothing
  // there but what the program knows.
  if (folders.revisions && folders.revisions->current(file, file_identity_of(st))) return out;
  // Too big to be a tool's data: kept without being read.
  struct stat seen {};
  auto read = store::read_whole_file(file, &seen, core::kToolDataFileBytes);
  if (!read) {
    out.kind = Replaced::Kind::Unreadable;
    out.reason = read.error().os_error() == EFBIG
                     ? store::too_big_file_reason(static_cast<std::uintmax_t>(seen.st_size))
                     : read.error().text();
    return out;
  }
  if (!core::json::is_valid_utf8(*read)) {
    out.kind = Replaced::Kind::Unreadable;
    out.reason = "it is not UTF-8 text";
  } else if (std::string why; !store::data_value_of(*read, why)) {
    out.kind = Replaced::Kind::Unreadable;
    out.reason = std::move(why);
  } else {
    // Bytes the program knows, whatever else changed of the file (its time,
    // its mode, a second link made to it), and the very bytes the save was
    // worked out from, are no one else's.
    const std::string revision = data_revision(*read);
    const bool known = (made_from && *made_from == revision) ||
                       (folders.revisions && folders.revisions->last_current(file) == revision);
    if (!known) out.kind = Replaced::Kind::ChangedOutside;
  }
  store::release_memory_after(*read);
  if (out.kind != Replaced::Kind::Nothing) out.bytes = std::move(*read);
  return out;
}

// The sentence that a kept copy could not be made, so nothing was saved.
CoreError not_kept_refusal(const Replaced& replaced, const std::string& why) {
  const std::string what = replaced.kind == Replaced::Kind::Unreadable
                               ? "The tool's data file (data.json) could not be read (" + replaced.reason + ")"
                               : "The tool's data file (data.json) was changed outside Quorvel";
  return CoreError::storage(what + " and could not be kept aside (" + why +
                            "), so this save was not written, so as not to lose it. Nothing was changed.")
      .marked(CoreError::Mark::Worded);
}

// Keeps data.json beside it, when what_a_save_replaces says so, before a
// save replaces it: as a second link to the very file, so that even bytes
// that cannot be read are kept; else as a copy. None when there is nothing
// to keep.
core::Result<std::optional<KeptAside>> keep_replaced_data(const FactoryFolders& folders, const fs::path& file,
                                                          const std::optional<std::string>& made_from) {
  Replaced replaced = what_a_save_replaces(folders, file, made_from);
  if (replaced.kind == Replaced::Kind::Nothing) return std::optional<KeptAside>{};
  const bool outside = replaced.kind == Replaced::Kind::ChangedOutside;
  const fs::path target = free_kept_name(file.parent_path(), outside ? kOutsideDataPrefix : kUnreadableDataPrefix,
                                         core::unix_millis(std::chrono::system_clock::now()));
  if (::link(file.c_str(), target.c_str()) != 0) {
    const int linking = errno;
    if (!replaced.bytes)
      return fail<std::optional<KeptAside>>(
          not_kept_refusal(replaced, core::io_error_text(std::error_code(linking, std::generic_category()))));
    if (auto copied = store::write_text(target, *replaced.bytes); !copied)
      return fail<std::optional<KeptAside>>(not_kept_refusal(replaced, copied.error().text()));
  }
  store::note_store_write();
  KeptAside kept{target, std::move(replaced.reason)};
  kept.changed_outside = outside;
  return std::optional<KeptAside>{std::move(kept)};
}

// A file the person made read-only (they may read it, not write it) says
// that it is to stay as it is: a save in its place is refused in words.
std::optional<CoreError> read_only_refusal(const fs::path& file, std::string_view name, std::string_view not_done) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (!(st.st_mode & S_IRUSR) || (st.st_mode & S_IWUSR)) return std::nullopt;
  return CoreError::storage("The tool's " + std::string(name) + " is read-only, so " + std::string(not_done) +
                            ": Quorvel does not write over a file that was made read-only. To save here, let " +
                            file.string() + " be written again. Nothing was changed.")
      .marked(CoreError::Mark::Worded);
}

// A copy kept aside is the person's to open: one the owner may not read or
// write (a data.json of mode 000) gets 0600. Done once the save is in place,
// as until then the copy is data.json itself.
void make_kept_copy_readable(const fs::path& kept) {
  struct stat st {};
  if (::lstat(kept.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR)) return;
  if (::chmod(kept.c_str(), S_IRUSR | S_IWUSR) != 0)
    store::store_log().warn("the copy kept as {} could not be made readable: {}", kept.string(),
                            core::io_error_text(std::error_code(errno, std::generic_category())));
}

// Keeps blueprint.json beside it before a save replaces it, when it cannot
// be read, or holds bytes the revision book does not know (written since by
// another program or a person): as a second link to the very file, else as
// a copy. None when there is nothing to keep; a refusal in words when it
// cannot be kept.
core::Result<std::optional<KeptAside>> keep_replaced_blueprint(const FactoryFolders& folders, const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<KeptAside>{};
  auto read = store::read_whole_file(file);
  std::string reason;
  bool outside = false;
  if (!read) {
    reason = read.error().text();
  } else if (!core::app_blueprint_from_slice(*read)) {
    reason = core::json::is_valid_utf8(*read) ? "it is not laid out as a tool's blueprint" : "it is not UTF-8 text";
  } else {
    if (!folders.revisions || folders.revisions->blueprint_known(file, data_revision(*read)))
      return std::optional<KeptAside>{};
    outside = true;
  }
  const fs::path target =
      free_kept_name(file.parent_path(), outside ? kOutsideBlueprintPrefix : kUnreadableBlueprintPrefix,
                     core::unix_millis(std::chrono::system_clock::now()));
  if (::link(file.c_str(), target.c_str()) != 0) {
    const int linking = errno;
    const auto refused = [&](const std::string& why) {
      return CoreError::storage(
                 std::string(outside ? "The tool's blueprint (blueprint.json) was changed outside Quorvel"
                                     : "The tool's blueprint (blueprint.json) could not be read (" + reason + ")") +
                 " and could not be kept aside (" + why +
                 "), so this save was not written, so as not to lose it. Nothing was changed.")
          .marked(CoreError::Mark::Worded);
    };
    if (!read)
      return fail<std::optional<KeptAside>>(
          refused(core::io_error_text(std::error_code(linking, std::generic_category()))));
    if (auto copied = store::write_text(target, *read); !copied)
      return fail<std::optional<KeptAside>>(refused(copied.error().text()));
  }
  store::note_store_write();
  KeptAside kept{target, std::move(reason)};
  kept.changed_outside = outside;
  return std::optional<KeptAside>{std::move(kept)};
}

}  // namespace

bool is_valid_app_id(std::string_view app_id) {
  if (app_id.empty()) return false;
  return std::all_of(app_id.begin(), app_id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_over_size_limit(const CoreError& error) { return error.mark() == CoreError::Mark::OverLimit; }

bool is_app_folder_taken(const CoreError& error) { return error.mark() == CoreError::Mark::Taken; }

fs::path app_folder_for(const FactoryFolders& folders, std::string_view app_id, core::LifespanTier lifespan) {
  const fs::path& base = lifespan == core::LifespanTier::Flash ? folders.flash_apps : folders.project_apps;
  return base / fs::path(std::string(app_id));
}

core::Result<void> read_app_folder_manifests(const fs::path& folder, std::vector<core::MiniAppMetadata>& out) {
  return store::each_manifest(folder, [&out](const core::MiniAppMetadata& meta) { out.push_back(meta); });
}

core::Result<std::vector<core::MiniAppMetadata>> scan_app_lists(const FactoryFolders& folders) {
  std::vector<core::MiniAppMetadata> list;
  if (auto r = read_app_folder_manifests(folders.project_apps, list); !r) return fail<decltype(list)>(r.error());
  if (auto r = read_app_folder_manifests(folders.flash_apps, list); !r) return fail<decltype(list)>(r.error());
  std::stable_sort(list.begin(), list.end(),
                   [](const core::MiniAppMetadata& a, const core::MiniAppMetadata& b) {
                     return a.updated_at > b.updated_at;
                   });
  return list;
}

CoreError no_such_tool(std::string_view app_id) {
  if (app_id.empty()) return CoreError::not_found("No tool was named.");
  return CoreError::not_found("There is no tool " + core::unicode::clip_input(app_id) + " on this computer.");
}

core::Result<std::vector<DamagedApp>> scan_damaged_apps(const FactoryFolders& folders) {
  std::vector<DamagedApp> out;
  for (const fs::path* base : {&folders.project_apps, &folders.flash_apps}) {
    auto r = store::each_damaged_folder(*base, [&](std::string_view name, const std::string& problem) {
      out.push_back(DamagedApp{std::string(name), *base / std::string(name), problem});
    });
    if (!r) return fail<std::vector<DamagedApp>>(r.error());
  }
  return out;
}

core::Result<core::MiniAppMetadata> find_app_record(const FactoryFolders& folders, std::string_view app_id) {
  // The first of the sorted listing with this id: the latest updated_at, and
  // of equal ones the first listed (project_apps before flash_apps).
  std::optional<core::MiniAppMetadata> found;
  const auto take = [&](const core::MiniAppMetadata& meta) {
    if (!found || meta.updated_at > found->updated_at) found = meta;
  };
  std::string damaged;
  if (auto r = store::each_manifest_with_id(folders.project_apps, app_id, take, &damaged); !r) {
    return fail<core::MiniAppMetadata>(r.error());
  }
  if (auto r = store::each_manifest_with_id(folders.flash_apps, app_id, take, damaged.empty() ? &damaged : nullptr);
      !r) {
    return fail<core::MiniAppMetadata>(r.error());
  }
  if (found) return std::move(*found);
  if (!damaged.empty()) {
    return fail<core::MiniAppMetadata>(
        CoreError::not_found("The tool " + core::unicode::clip_input(app_id) + " cannot be opened. " + damaged));
  }
  return fail<core::MiniAppMetadata>(no_such_tool(app_id));
}

CoreError unreadable_data_error(std::string_view reason) { return store::unreadable_data(reason); }

core::Result<json::Value> parse_tool_data(std::string_view text) { return data_value_of(text); }

core::Result<json::Value> read_data_file(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<json::Value>(meta.error());
  return read_data_of(*meta);
}

core::Result<std::string> read_page_file(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<std::string>(meta.error());
  return store::read_utf8_file(meta->storage_dir / kPageFile);
}

core::Result<RevisedData> read_revised_data_file(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<RevisedData>(meta.error());
  const fs::path file = meta->storage_dir / kDataFile;
  auto read = read_data_file_text(file);
  if (!read) return fail<RevisedData>(read.error());
  auto value = data_value_of(read->text);
  // Once the reading is over, what it took goes back.
  store::release_memory_after(read->text);
  if (!value) return fail<RevisedData>(value.error());
  RevisedData out{std::move(*value), data_revision(read->text)};
  if (folders.revisions)
    folders.revisions->note_read(file, out.revision, std::make_shared<const std::string>(std::move(read->text)),
                                 read->identity);
  return out;
}

core::Result<RevisedData> read_data_for_change(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<RevisedData>(meta.error());
  auto read = read_data_file_text(meta->storage_dir / kDataFile);
  if (!read) return fail<RevisedData>(read.error());
  auto value = data_value_of(read->text);
  store::release_memory_after(read->text);
  if (!value) return fail<RevisedData>(value.error());
  return RevisedData{std::move(*value), data_revision(read->text)};
}

std::optional<std::string> known_data_revision(const FactoryFolders& folders, std::string_view app_id) {
  if (!folders.revisions) return std::nullopt;
  auto meta = find_app_record(folders, app_id);
  if (!meta) return std::nullopt;
  const fs::path file = meta->storage_dir / kDataFile;
  const std::optional<FileIdentity> identity = file_identity(file);
  if (!identity) return std::nullopt;
  return folders.revisions->current(file, *identity);
}

core::Result<RevisedText> read_data_text(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<RevisedText>(meta.error());
  RevisedText out;
  out.file = meta->storage_dir / kDataFile;
  auto read = read_data_file_text(out.file);
  if (!read) return fail<RevisedText>(read.error());
  store::release_memory_after(read->text);
  // Text that is no tool's data (a list) is not read as the tool's data.
  if (auto problem = store::data_text_problem(read->text)) return fail<RevisedText>(store::unreadable_data(*problem));
  out.text = std::move(read->text);
  out.revision = data_revision(out.text);
  out.identity = read->identity;
  return out;
}

void note_data_text_read(const FactoryFolders& folders, const RevisedText& read) {
  if (folders.revisions) folders.revisions->note_read(read.file, read.revision, nullptr, read.identity);
}

std::optional<std::uint64_t> data_file_stamp(const FactoryFolders& folders, std::string_view app_id) {
  const fs::path* const lifespans[] = {&folders.project_apps, &folders.flash_apps};
  return store::data_stamp(lifespans, app_id);
}

std::optional<std::uint64_t> listing_stamp(const FactoryFolders& folders) {
  const fs::path* const lifespans[] = {&folders.project_apps, &folders.flash_apps};
  return store::listing_stamp(lifespans);
}

core::Result<std::string> read_revised_data_text(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<std::string>(meta.error());
  const fs::path file = meta->storage_dir / kDataFile;
  auto read = read_data_file_text(file);
  if (!read) return fail<std::string>(read.error());
  store::release_memory_after(read->text);
  if (auto problem = store::data_text_problem(read->text)) return fail<std::string>(store::unreadable_data(*problem));
  const std::string revision = data_revision(read->text);
  auto text = std::make_shared<const std::string>(std::move(read->text));
  // A text in the store's own layout (known so from the book, or found so
  // without reading it into a value, which takes several times its size) is
  // the answer once laid out compactly.
  const bool known_layout = folders.revisions && folders.revisions->in_store_layout(file, revision);
  if (known_layout || json::is_pretty_text(*text)) {
    std::string laid_out = json::compact_from_pretty(*text);
    // The book keeps the compact text: the same data in two thirds of the
    // bytes.
    if (folders.revisions)
      folders.revisions->note_read(file, revision, std::make_shared<const std::string>(laid_out), read->identity, true);
    text.reset();
    put_revision_text(laid_out, revision);
    return laid_out;
  }
  std::string laid_out = json::compact_from_pretty(*text);
  put_revision_text(laid_out, revision);
  auto value = json::parse(*text, json::RepeatedKeys::Refused);
  if (!value) return fail<std::string>(store::unreadable_data(value.error().message()));
  put_revision(*value, revision);
  auto answer = json::to_text(*value);
  // Asked again once the answer is made: the value it was made from takes
  // several times the text, and its making may outlast the first ask.
  value = json::Value();
  store::release_memory_after(*text);
  if (!answer) return fail<std::string>(core::storage_error_from_json(answer.error().message()));
  // A text written elsewhere (by hand, by another program) may be laid out
  // otherwise; once found to give the same answer, it is not read again.
  if (folders.revisions)
    folders.revisions->note_read(file, revision, std::move(text), read->identity, laid_out == *answer);
  return std::move(*answer);
}

core::Result<WrittenData> write_revised_data_file(const FactoryFolders& folders, std::string_view app_id,
                                                  const json::Value& data,
                                                  const std::optional<std::string>& made_from) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<WrittenData>(meta.error());
  auto text = json::to_text(data, json::Style::Pretty);
  if (!text) return fail<WrittenData>(core::storage_error_from_json(text.error().message()));
  std::string compact = json::compact_from_pretty(*text);
  if (compact.size() > core::kToolDataBytes) return fail<WrittenData>(over_size_limit(compact.size()));
  // Every file the store writes is one it reads back.
  if (text->size() > core::kToolDataFileBytes) return fail<WrittenData>(over_file_limit(text->size()));
  const fs::path file = meta->storage_dir / kDataFile;
  store::release_memory_after(*text);
  if (auto refused = read_only_refusal(file, "data file (data.json)", "the tool's data was not saved"))
    return fail<WrittenData>(std::move(*refused));
  // A file there that cannot be read, or that was changed from outside, is
  // not replaced without a trace.
  auto kept = keep_replaced_data(folders, file, made_from);
  if (!kept) return fail<WrittenData>(kept.error());
  if (auto r = store::write_text(file, *text); !r) {
    if (*kept) fs::remove((*kept)->file);  // nothing is changed by a save that failed
    return fail<WrittenData>(store::worded_failure(r.error(), "the tool's data was not saved"));
  }
  if (*kept) make_kept_copy_readable((*kept)->file);
  WrittenData written{data_revision(*text), std::make_shared<const std::string>(std::move(*text)), std::move(compact),
                      std::move(*kept)};
  // The book keeps the compact text (the same data in two thirds of the
  // bytes) as the base of later merges.
  if (folders.revisions)
    folders.revisions->note_written(file, written.revision, std::make_shared<const std::string>(written.compact),
                                    file_identity(file));
  // The data is saved; a record that misses its new stamp lists the tool by
  // the one before, which is no reason to answer that nothing was saved.
  meta->updated_at = core::now_rfc3339();
  store::log_unwritten(store::write_manifest(*meta), "the list entry of " + std::string(app_id));
  return written;
}

core::Result<json::Value> write_data_file(const FactoryFolders& folders, std::string_view app_id,
                                          const json::Value& data, const std::optional<std::string>& made_from) {
  auto written = write_revised_data_file(folders, app_id, data, made_from);
  if (!written) return fail<json::Value>(written.error());
  return data;
}

core::Result<core::AppBlueprint> read_blueprint_file(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<core::AppBlueprint>(meta.error());
  return read_blueprint_of(*meta, folders.revisions.get());
}

core::Result<core::AppBlueprint> read_blueprint_of(const core::MiniAppMetadata& meta, DataRevisions* book) {
  const fs::path path = meta.storage_dir / kBlueprintFile;

  std::error_code ec;
  const bool present = fs::exists(fs::symlink_status(path, ec));
  // Whether the default may be written over what is there: always when the
  // file is missing; for an unreadable one only once its bytes are kept.
  bool may_store = !present;
  // The default made in place of an unreadable file carries the moment its
  // bytes were kept in its name, so that it is known for one
  // (replaced_blueprint_note) until the tool is saved again.
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  bool replaces = false;
  if (present) {
    auto text = store::read_whole_file(path);
    if (text) {
      auto bp = core::app_blueprint_from_slice(*text);
      if (bp) {
        if (book) book->note_blueprint_found(path, data_revision(*text));
        return std::move(*bp);
      }
      const fs::path kept = free_kept_name(meta.storage_dir, kUnreadableBlueprintPrefix, core::unix_millis(now));
      may_store = replaces = store::write_text(kept, *text).has_value();
    }
  }

  auto data = read_data_of(meta);
  const json::Value used = data ? std::move(*data) : json::Value::object();
  core::AppBlueprint bp = fallback::fallback_blueprint(meta.app_id, meta.title, meta.description, used);
  if (replaces) bp.updated_at = core::format_rfc3339(now);
  if (may_store) {
    auto text = core::app_blueprint_to_json_pretty(bp);
    if (!text) return fail<core::AppBlueprint>(core::storage_error_from_json(text.error().message()));
    // The answer stands without a stored copy.
    auto written = store::write_text(path, *text);
    if (written && book) book->note_blueprint_written(path, data_revision(*text));
    store::log_unwritten(std::move(written), "the default blueprint of " + meta.app_id);
  }
  return bp;
}

std::optional<KeptAside> replaced_blueprint_note(const core::MiniAppMetadata& meta,
                                                 const core::AppBlueprint& blueprint) {
  std::error_code ec;
  for (fs::directory_iterator it(meta.storage_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kUnreadableBlueprintPrefix)) continue;
    const std::string digits = name.substr(kUnreadableBlueprintPrefix.size(), name.find('-', kUnreadableBlueprintPrefix.size()) - kUnreadableBlueprintPrefix.size());
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::chrono::system_clock::time_point kept_at{std::chrono::milliseconds(std::stoll(digits))};
    if (core::format_rfc3339(kept_at) != blueprint.updated_at) continue;
    return KeptAside{it->path(), ""};
  }
  return std::nullopt;
}

std::string tool_page_text(const core::AppBlueprint& blueprint, std::string_view made_page, std::string_view app_id,
                           std::uint16_t bridge_port, const PageMaker& pages) {
  const std::string page = blueprint.widgets.empty() ? std::string(made_page) : pages.render_page(blueprint);
  return pages.add_app_script(page, app_id, bridge_port);
}

core::Result<core::AppBlueprint> write_blueprint_files(const FactoryFolders& folders, std::string_view app_id,
                                                       const core::AppBlueprint& blueprint, const PageMaker& pages,
                                                       std::optional<KeptAside>* kept) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<core::AppBlueprint>(meta.error());
  core::AppBlueprint stored = blueprint;
  stored.app_id = std::string(app_id);
  stored.updated_at = core::now_rfc3339();
  const fs::path file = meta->storage_dir / kBlueprintFile;
  if (auto refused = read_only_refusal(file, "blueprint (blueprint.json)", "the tool's blueprint was not saved"))
    return fail<core::AppBlueprint>(std::move(*refused));
  auto text = core::app_blueprint_to_json_pretty(stored);
  if (!text) return fail<core::AppBlueprint>(core::storage_error_from_json(text.error().message()));
  // What is there that no one in this program wrote is not replaced without
  // a trace.
  auto replaced = keep_replaced_blueprint(folders, file);
  if (!replaced) return fail<core::AppBlueprint>(replaced.error());
  if (auto r = store::write_text(file, *text); !r) {
    if (*replaced) fs::remove((*replaced)->file);  // nothing is changed by a save that failed
    return fail<core::AppBlueprint>(store::worded_failure(r.error(), "the tool's blueprint was not saved"));
  }
  if (folders.revisions) folders.revisions->note_blueprint_written(file, data_revision(*text));
  if (*replaced) {
    make_kept_copy_readable((*replaced)->file);
    store::store_log().warn("the blueprint of {} that a save replaced was kept as {}", app_id,
                            (*replaced)->file.filename().string());
    if (kept) *kept = std::move(*replaced);
  }
  // A blueprint without parts leaves the page alone, so that a mini app's
  // own page stays; a page drawn from the parts it had is drawn again
  // without them.
  const fs::path page_file = meta->storage_dir / kPageFile;
  if (!stored.widgets.empty() || is_tool_page(store::read_utf8_file(page_file).value_or(std::string()))) {
    store::log_unwritten(
        store::write_text(page_file, pages.add_app_script(pages.render_page(stored), app_id, port_of(folders))),
        "the page of " + std::string(app_id));
  }
  meta->title = stored.title;
  meta->description = stored.description;
  meta->updated_at = stored.updated_at;
  // The blueprint is stored; a record left behind it takes its title when
  // the blueprint is next loaded (reconcile_manifest).
  store::log_unwritten(store::write_manifest(*meta), "the list entry of " + std::string(app_id));
  return stored;
}

bool manifest_behind(const core::MiniAppMetadata& meta, const core::AppBlueprint& blueprint) {
  // Only a blueprint written after the manifest speaks for the tool: a
  // manifest written later (a data save) was written with the blueprint's
  // title already.
  if (blueprint.updated_at <= meta.updated_at) return false;
  return blueprint.title != meta.title || blueprint.description != meta.description;
}

core::Result<bool> reconcile_manifest(const FactoryFolders& folders, std::string_view app_id,
                                      const core::AppBlueprint& blueprint) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return fail<bool>(meta.error());
  if (!manifest_behind(*meta, blueprint)) return false;
  meta->title = blueprint.title;
  meta->description = blueprint.description;
  meta->updated_at = blueprint.updated_at;
  if (auto r = store::write_manifest(*meta); !r) return fail<bool>(r.error());
  return true;
}

namespace {

// Writes a new tool's four files in a hidden folder, which then takes the
// tool's name (meta.storage_dir) in one rename: a making that stops half-way
// (killed, a full disk) leaves no half-made tool, and the rename is the test
// for a taken id, so two tools never share a folder: false when the folder
// was taken. On failure the hidden folder is removed.
core::Result<bool> place_new_tool(const core::MiniAppMetadata& meta, std::string_view page, std::string_view data,
                                  const core::AppBlueprint& blueprint) {
  auto work = store::make_work_folder(meta.storage_dir.parent_path(), meta.app_id);
  if (!work) return fail<bool>(work.error());
  const auto written_all = [&]() -> core::Result<void> {
    if (auto r = store::write_text(*work / kPageFile, page); !r) return r;
    if (auto r = store::write_text(*work / kDataFile, data); !r) return r;
    if (auto r = store::write_blueprint(*work / kBlueprintFile, blueprint); !r) return r;
    // The record names the folder the tool will be in.
    auto text = core::mini_app_metadata_to_json_pretty(meta);
    if (!text) return std::unexpected(core::storage_error_from_json(text.error().message()));
    return store::write_text(*work / kManifestFile, *text);
  }();
  core::Result<void> placed = written_all ? store::rename_without_replacing(*work, meta.storage_dir) : written_all;
  store::note_store_write();
  if (placed) return true;
  std::error_code ec;
  fs::remove_all(*work, ec);
  if (written_all && placed.error().os_error() == EEXIST) return false;
  return fail<bool>(placed.error());
}

}  // namespace

namespace {

bool holds_a_folder(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (fs::is_directory(it->symlink_status(status_ec))) return true;
  }
  return false;
}

// Puts the mark in place when it is not there; a mark that cannot be made
// leaves the tool and the archives to tell.
void mark_held_tools(const FactoryFolders& folders) {
  const fs::path mark = folders.project_apps / std::string(kHeldToolsMark);
  struct stat st {};
  if (::lstat(mark.c_str(), &st) == 0) return;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  store::note_store_write();
}

}  // namespace

bool store_held_tools(const FactoryFolders& folders) {
  struct stat st {};
  if (::lstat((folders.project_apps / std::string(kHeldToolsMark)).c_str(), &st) == 0) return true;
  if (holds_a_folder(folders.project_apps) || holds_a_folder(folders.flash_apps)) return true;
  std::error_code ec;
  return fs::exists(folders.archives, ec) && !fs::is_empty(folders.archives, ec) && !ec;
}

core::Result<core::MiniAppMetadata> create_app(const FactoryFolders& folders, std::string_view app_id,
                                               core::LifespanTier lifespan, const MiniAppDraft& draft,
                                               const PageMaker& pages) {
  if (!is_valid_app_id(app_id)) {
    return fail<core::MiniAppMetadata>(CoreError::storage(
        "That app id cannot name a folder: an app id holds only the letters A to Z and a to z, digits, '-' and "
        "'_'."));
  }
  const fs::path folder = app_folder_for(folders, app_id, lifespan);
  if (const std::error_code ec = core::make_private_folders(folder.parent_path())) {
    return fail<core::MiniAppMetadata>(core::storage_error_from_io(ec));
  }
  const auto taken = [&folder] {
    return fail<core::MiniAppMetadata>(
        CoreError::storage("An app folder with this id exists already: " + folder.string()).marked(CoreError::Mark::Taken));
  };
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return taken();

  const std::string stamp = core::now_rfc3339();
  core::MiniAppMetadata meta;
  meta.app_id = std::string(app_id);
  meta.title = draft.title;
  meta.description = draft.description;
  meta.lifespan = lifespan;
  meta.created_at = stamp;
  meta.updated_at = stamp;
  meta.storage_dir = folder;
  meta.state_schema = draft.state_schema;

  // A mini app that is its own page shows that page; any other tool gets
  // the parts its texts and data lead to.
  core::AppBlueprint bp = draft.own_page
                              ? fallback::own_page_blueprint(app_id, draft.title, draft.description)
                              : fallback::fallback_blueprint(app_id, draft.title, draft.description, draft.data);
  // Made with the tool: the same moment as its manifest.
  bp.updated_at = stamp;
  const std::string page = tool_page_text(bp, draft.html, app_id, port_of(folders), pages);
  auto data_text = json::to_text(draft.data, json::Style::Pretty);
  if (!data_text) return fail<core::MiniAppMetadata>(core::storage_error_from_json(data_text.error().message()));

  auto placed = place_new_tool(meta, page, *data_text, bp);
  if (!placed) return fail<core::MiniAppMetadata>(store::worded_failure(placed.error(), "the new tool was not made"));
  if (!*placed) return taken();
  // The program wrote this data and blueprint: the first save over either
  // has nothing to keep.
  if (folders.revisions) {
    const fs::path file = folder / kDataFile;
    folders.revisions->note_written(file, data_revision(*data_text),
                                    std::make_shared<const std::string>(json::compact_from_pretty(*data_text)),
                                    file_identity(file));
    if (auto blueprint_text = core::app_blueprint_to_json_pretty(bp))
      folders.revisions->note_blueprint_written(folder / kBlueprintFile, data_revision(*blueprint_text));
  }
  mark_held_tools(folders);
  return meta;
}

}  // namespace quorvel::factory
