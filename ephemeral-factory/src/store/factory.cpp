#include "quorvel/factory/factory.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "quorvel/core/folders.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/archive.hpp"
#include "quorvel/factory/data_merge.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/examples.hpp"
#include "quorvel/factory/shown_lists.hpp"
#include "quorvel/factory/tool_apps.hpp"
#include "quorvel/factory/tool_page.hpp"
#include "quorvel/factory/worked_out.hpp"
#include "quorvel/factory/write_lock.hpp"
#include "quorvel/fallback/merge.hpp"
#include "store/fail_result.hpp"
#include "store/stale_temps.hpp"
#include "store/store_io.hpp"
#include "store/store_log.hpp"
#include "store/work_folders.hpp"

namespace quorvel::factory {

namespace fs = std::filesystem;
namespace json = core::json;
namespace events = core::events;
using core::CoreError;
using store::fail;

namespace {

constexpr std::string_view kRefusalLead = "Not saved: ";

// The refusal of a save whose changes cannot be put together with those
// saved since it was made.
CoreError save_refusal(const MergeRefusal& refusal) {
  std::string where = "the data";
  if (!refusal.path.empty()) {
    std::string joined;
    for (const std::string& segment : refusal.path) joined += (joined.empty() ? "" : "/") + segment;
    where = "\u201c" + core::unicode::clip_input(joined) + "\u201d";
  }
  return CoreError::sync_conflict(std::string(kRefusalLead) +
                                  "this tool's data was changed elsewhere after this copy of it was read, and " +
                                  where + " cannot be put together with that change: " + refusal.reason +
                                  ". Nothing was written; make the change again on the data as it is now.");
}

// The refusal of a save made from a revision the store no longer keeps.
CoreError stale_base_refusal() {
  return CoreError::sync_conflict(std::string(kRefusalLead) +
                                  "this tool's data was changed elsewhere after this copy of it was read, and this "
                                  "copy is older than the changes Quorvel keeps to put two copies together. Nothing "
                                  "was written; make the change again on the data as it is now.");
}

// What an addition from a source tells its caller (see append_app_record),
// the engine's notes on its reading after the count.
json::Value added_member(const IntakeSource& from, const std::vector<json::Value>& rows, bool already,
                         const std::vector<std::string>& notes = {}) {
  const std::string name = from.name.empty() ? std::string("the file") : core::unicode::clip_input(from.name);
  const std::size_t n = rows.size();
  const std::string counted = std::to_string(n) + (n == 1 ? " row" : " rows");
  json::Value ids = json::Value::array();
  for (const json::Value& row : rows) ids.push_back(row.at("id"));
  json::Value out = json::Value::object();
  out["already"] = already;
  out["ids"] = std::move(ids);
  std::string note;
  if (already) {
    note = "Nothing was added: " + name + " was added before, and its " + counted + (n == 1 ? " is" : " are") +
           " in the tool still.";
    out["rows"] = 0;
  } else {
    // A row kept with no amount is never said to be added as one with it.
    const bool no_amount = std::find(notes.begin(), notes.end(), fallback::kNoAmountNote) != notes.end();
    note = n == 0 ? "No row was added from " + name + ": Quorvel read it but found no row in it."
                  : (no_amount ? "Kept " : "Added ") + counted + " from " + name + ".";
    out["rows"] = n;
  }
  for (const std::string& more : notes) note += " " + more;
  out["note"] = std::move(note);
  if (!notes.empty()) {
    json::Value list = json::Value::array();
    for (const std::string& more : notes) list.push_back(more);
    out["notes"] = std::move(list);
  }
  return out;
}

// What a blank text from a source tells its caller: nothing to add.
json::Value blank_member(const IntakeSource& from) {
  json::Value out = added_member(from, {}, false);
  const std::string name = from.name.empty() ? std::string("the file") : core::unicode::clip_input(from.name);
  out["note"] = "Nothing was added from " + name + ": it holds no words.";
  return out;
}

// A tool's data is one object of its lists and values; a save of anything
// else (null, a list) would put it in place of every row.
std::optional<CoreError> not_data_refusal(const json::Value& data) {
  if (data.is_object()) return std::nullopt;
  std::string what = "a list";
  if (data.is_null()) what = "null";
  else if (data.is_string()) what = "a text";
  else if (data.is_number()) what = "a number";
  else if (data.is_boolean()) what = "true or false";
  return CoreError::validation("Nothing was saved: a tool's data is one JSON object holding its lists and values, "
                               "and this was " +
                               what + ". The tool's data stays as it was.")
      .marked(CoreError::Mark::Worded);
}

// What an answer tells of a file kept aside ({"file", "note"}).
json::Value kept_aside_member(const fs::path& file, std::string note) {
  json::Value out = json::Value::object();
  out["file"] = file.string();
  out["note"] = std::move(note);
  return out;
}

// An answer of data that also says where the tool's intake record, which
// could not be read, was kept: beside what it says of a data file kept
// aside (whose file it names), or on its own.
void add_intake_kept(json::Value& answer, const IntakeRecord& record) {
  if (!record.kept_aside() || !answer.is_object()) return;
  const std::string note = intake_kept_note(*record.kept_aside());
  const std::string key(kKeptAsideMember);
  if (const auto kept = answer.find(key); kept != answer.end() && kept->is_object()) {
    (*kept)["note"] = kept->value("note", std::string()) + " " + note;
    return;
  }
  answer[key] = kept_aside_member(record.kept_aside()->file, note);
}

}  // namespace

bool is_worded_for_person(const CoreError& error) {
  switch (error.mark()) {
    case CoreError::Mark::Conflict:
    case CoreError::Mark::OverLimit:
    case CoreError::Mark::Worded: return true;
    case CoreError::Mark::None:
    case CoreError::Mark::Taken:
    case CoreError::Mark::TooLong:
    case CoreError::Mark::CutOff:
    case CoreError::Mark::Unreadable:
    case CoreError::Mark::Stopped: return false;
  }
  return false;
}

std::string failure_text(const CoreError& error) {
  return is_worded_for_person(error) ? error.text() : core::format_core_error(error);
}

bool is_save_refusal(const CoreError& error) { return error.is_conflict(); }

// ---- hooks ------------------------------------------------------------------

// Every factory and the example step draw tool pages and add the app script
// the same way.
PageMaker default_page_maker() {
  PageMaker pages;
  pages.render_page = [](const core::AppBlueprint& blueprint) { return render_tool_page(blueprint); };
  pages.add_app_script = [](std::string_view html, std::string_view app_id, std::uint16_t port) {
    return page_with_app_script(html, app_id, port);
  };
  return pages;
}

FormulaPass default_formula_pass() {
  return [](const std::vector<core::DeterministicFormula>& formulas, const json::Value& data) {
    return apply_deterministic_formulas(formulas, data);
  };
}

// ---- folders ----------------------------------------------------------------

bool example_tools_enabled() {
  if (const char* value = std::getenv("QUORVEL_EXAMPLE_TOOLS")) {
    if (std::strcmp(value, "on") == 0) return true;
    if (std::strcmp(value, "off") == 0) return false;
  }
  const auto override_dir = core::data_dir_override();
  return override_dir.has_value() && !override_dir->empty();
}

core::Result<FactoryFolders> open_factory_dirs(const fs::path& cache_folder, const fs::path& data_folder,
                                               std::uint16_t bridge_port, bool install_examples) {
  FactoryFolders folders;
  folders.flash_apps = cache_folder / "flash_apps";
  folders.project_apps = data_folder / "project_apps";
  folders.archives = data_folder / "archives";
  for (const fs::path* folder : {&folders.flash_apps, &folders.project_apps, &folders.archives}) {
    // The person's tools are theirs alone.
    if (const std::error_code ec = core::make_private_folders(*folder)) {
      return fail<FactoryFolders>(core::storage_error_from_io(ec));
    }
  }
  folders.bridge_port = std::make_shared<std::atomic<std::uint16_t>>(bridge_port);
  if (auto r = install_example_tools(folders, install_examples); !r) return fail<FactoryFolders>(r.error());
  return folders;
}

core::Result<FactoryFolders> open_default_factory_dirs(std::uint16_t bridge_port) {
  return open_factory_dirs(core::cache_dir(), core::app_data_dir(), bridge_port, example_tools_enabled());
}

core::Result<std::shared_ptr<EphemeralFactory>> new_ephemeral_factory(std::uint16_t bridge_port,
                                                                      std::shared_ptr<engine::EngineService> engine,
                                                                      core::EventBus events) {
  auto folders = open_default_factory_dirs(bridge_port);
  if (!folders) return fail<std::shared_ptr<EphemeralFactory>>(folders.error());
  return std::make_shared<EphemeralFactory>(std::move(*folders), std::move(engine), std::move(events));
}

// ---- the object ---------------------------------------------------------------

EphemeralFactory::EphemeralFactory(FactoryFolders folders, std::shared_ptr<engine::EngineService> engine,
                                   core::EventBus events)
    : folders_(std::move(folders)), engine_(std::move(engine)), events_(std::move(events)) {
  if (!folders_.bridge_port) folders_.bridge_port = std::make_shared<std::atomic<std::uint16_t>>(0);
  if (!folders_.revisions) folders_.revisions = std::make_shared<DataRevisions>();
  // What archives killed half-way in earlier runs left goes at start, as
  // what saves left in a tool's folder goes when the tool is first met.
  store::clear_stale_temp_files(folders_.archives, &store::is_archive_file_name);
  // So does what makings and removals of tools ended half-way left; a
  // removal whose archive was not written yet is finished.
  for (const fs::path* lifespan : {&folders_.project_apps, &folders_.flash_apps}) {
    store::sweep_work_folders(*lifespan, [this](const fs::path& folder, const store::WorkFolder& work) {
      finish_interrupted_removal(folders_, folder, work.app_id);
    });
  }
  remove_tool_app = [project_apps = folders_.project_apps](std::string_view app_id) {
    (void)remove_made_shortcuts(project_apps, app_id);
  };
}

std::uint16_t EphemeralFactory::set_bridge_port(std::uint16_t port) { return folders_.bridge_port->exchange(port); }

std::uint16_t EphemeralFactory::bridge_port() const { return folders_.bridge_port->load(); }

std::shared_ptr<ToolWriteLock> EphemeralFactory::app_write_lock(std::string_view app_id) const {
  std::lock_guard lock(locks_mutex_);
  std::shared_ptr<ToolWriteLock> found;
  // Locks nobody holds any more are dropped on the way.
  std::erase_if(app_locks_, [&](auto& entry) {
    auto live = entry.second.lock();
    if (!live) return true;
    if (entry.first == app_id) found = std::move(live);
    return false;
  });
  if (found) return found;
  auto made = std::make_shared<ToolWriteLock>(folders_, std::string(app_id));
  app_locks_.emplace_back(std::string(app_id), made);
  return made;
}

core::Result<core::MiniAppMetadata> EphemeralFactory::find_app(std::string_view app_id) const {
  return find_app_record(folders_, app_id);
}

core::Result<std::vector<core::MiniAppMetadata>> EphemeralFactory::list_apps() const {
  return scan_app_lists(folders_);
}

core::Result<core::MiniAppMetadata> EphemeralFactory::create_app(std::string_view app_id, core::LifespanTier lifespan,
                                                                 const MiniAppDraft& draft) {
  return factory::create_app(folders_, app_id, lifespan, draft, page_maker);
}

core::Result<json::Value> EphemeralFactory::load_data(std::string_view app_id) const {
  return read_data_file(folders_, app_id);
}

core::Result<json::Value> EphemeralFactory::load_revised_data(std::string_view app_id) const {
  auto read = read_revised_data_file(folders_, app_id);
  if (!read) return fail<json::Value>(read.error());
  put_revision(read->data, read->revision);
  return std::move(read->data);
}

core::Result<std::string> EphemeralFactory::load_revised_data_text(std::string_view app_id) const {
  return read_revised_data_text(folders_, app_id);
}

core::Result<std::string> EphemeralFactory::load_page(std::string_view app_id) const {
  return read_page_file(folders_, app_id);
}

core::Result<core::AppBlueprint> EphemeralFactory::load_blueprint(std::string_view app_id) const {
  auto meta = find_app_record(folders_, app_id);
  if (!meta) return fail<core::AppBlueprint>(meta.error());
  auto blueprint = read_blueprint_of(*meta, folders_.revisions.get());
  if (!blueprint || !manifest_behind(*meta, *blueprint)) return blueprint;
  // A save that was cut off between the blueprint and the manifest is
  // finished here, unless a writer of this app is busy (it writes both).
  auto lock = app_write_lock(app_id);
  auto guard = lock->try_lock();
  if (guard.owns_lock()) {
    if (auto reconciled = reconcile_manifest(folders_, app_id, *blueprint); !reconciled)
      store::store_log().warn("the list entry of {} could not be brought up to its blueprint: {}", app_id,
                              core::format_core_error(reconciled.error()));
  }
  return blueprint;
}

std::optional<json::Value> EphemeralFactory::replaced_blueprint(std::string_view app_id,
                                                                const core::AppBlueprint& blueprint) const {
  auto meta = find_app_record(folders_, app_id);
  if (!meta) return std::nullopt;
  auto kept = replaced_blueprint_note(*meta, blueprint);
  if (!kept) return std::nullopt;
  return kept_aside_member(kept->file, "The tool's blueprint (blueprint.json) could not be read, so it was kept as " +
                                           kept->file.string() +
                                           " and the tool is shown as its data lays it out; saving the tool keeps "
                                           "it so.");
}

core::Result<std::vector<DamagedApp>> EphemeralFactory::list_damaged_apps() const {
  return scan_damaged_apps(folders_);
}

// ---- writers -------------------------------------------------------------------

core::Result<SavedData> EphemeralFactory::save_data_locked(std::string_view app_id, json::Value data,
                                                           const std::string& source,
                                                           const std::optional<std::string>& made_from) {
  if (auto refused = not_data_refusal(data)) return fail<SavedData>(std::move(*refused));
  auto written = write_revised_data_file(folders_, app_id, data, made_from);
  if (!written) return fail<SavedData>(written.error());
  // The answer's text is the stored text laid out compactly, not the data
  // written a second time.
  SavedData saved;
  saved.text = std::move(written->compact);
  put_revision_text(saved.text, written->revision);
  put_revision(data, written->revision);
  saved.answer = json::SharedValue(std::move(data));
  core::publish_event(events_,
                      core::SystemEvent{events::MiniAppStateMutated{std::string(app_id), saved.answer, source}});
  if (data_saved) data_saved(app_id, written->revision, saved.answer);
  if (!written->kept_aside) return saved;
  // The person is told that the file there could not be read, or held a
  // change made outside Quorvel, and where it is kept; the event, for other
  // pages, carries the data alone.
  const KeptAside& kept = *written->kept_aside;
  json::Value answer = saved.answer.get();
  answer[std::string(kKeptAsideMember)] = kept_aside_member(
      kept.file, kept.changed_outside
                     ? "The tool's data file had been changed outside Quorvel since Quorvel last read or wrote it, "
                       "so it was kept as it was, as " +
                           kept.file.string() + ", before this was saved in its place."
                     : "The tool's earlier data file could not be read (" + kept.reason + "), so it was kept as " +
                           kept.file.string() + " before this was saved in its place.");
  auto text = json::to_text(answer);
  if (!text) return fail<SavedData>(core::storage_error_from_json(text.error().message()));
  return SavedData{json::SharedValue(std::move(answer)), std::move(*text)};
}

core::Result<SavedData> EphemeralFactory::save_from_locked(std::string_view app_id, json::Value data,
                                                           const std::string& base, const std::string& source) {
  auto meta = find_app_record(folders_, app_id);
  if (!meta) return fail<SavedData>(meta.error());
  const fs::path file = meta->storage_dir / kDataFile;
  // The stored revision, from the book while data.json is the file it last
  // noted; otherwise the file is read.
  std::optional<std::string> current;
  if (auto identity = file_identity(file)) current = folders_.revisions->current(file, *identity);
  if (current && *current == base) return save_data_locked(app_id, std::move(data), source);
  auto read = read_data_file_text(file);
  // With no data to merge with (none, or no tool's data: a list, bytes that
  // do not parse) the save replaces it, keeping what is there aside.
  if (!read) return save_data_locked(app_id, std::move(data), source);
  current = data_revision(read->text);
  if (*current == base) {
    // A page that holds these very bytes as its base from before this run
    // (the book has not met the file since) saw them; one that took them in
    // since they were written outside may have put its own change over one
    // of theirs, and the save keeps them aside.
    const bool met = folders_.revisions->last_current(file).has_value();
    return save_data_locked(app_id, std::move(data), source, met ? std::nullopt : std::optional<std::string>(base));
  }
  auto theirs = json::parse(read->text, json::RepeatedKeys::Refused);
  if (!theirs || !theirs->is_object()) return save_data_locked(app_id, std::move(data), source);

  // Without the data the save was made from, what the save lacks cannot be
  // told from what it removed: a two-way merge would bring back rows removed
  // elsewhere and undo changes made there. The page that made it still has
  // its base and puts its change onto the data as it is now.
  std::optional<json::Value> base_data;
  if (auto kept = folders_.revisions->text_of(file, base)) {
    if (auto parsed = json::parse(*kept)) base_data = std::move(*parsed);
  }
  if (!base_data) return fail<SavedData>(stale_base_refusal());
  auto merged = merge_tool_data(*base_data, std::move(data), *theirs);
  if (!merged) return fail<SavedData>(save_refusal(merged.error()));
  json::Value note = merge_note(base, *merged);
  json::Value answer;
  if (same_data(merged->data, *theirs)) {
    // Everything the save holds is stored already: nothing to write or tell.
    note["note"] = "Nothing new to save: the tool's data holds all of this copy's changes already.";
    answer = std::move(*theirs);
    put_revision(answer, *current);
  } else {
    auto saved = save_data_locked(app_id, std::move(merged->data), source);
    if (!saved) return saved;
    // The event keeps the data without the merge's note.
    answer = std::move(saved->answer).take();
    // Where what the merge put out of the file (a value changed outside in
    // a place this copy changed too) is kept.
    if (const auto kept = answer.find(std::string(kKeptAsideMember)); kept != answer.end() && kept->is_object())
      note["note"] = note["note"].get<std::string>() + " " + kept->value("note", std::string());
  }
  if (answer.is_object()) answer[std::string(kMergedMember)] = std::move(note);
  auto text = json::to_text(answer);
  if (!text) return fail<SavedData>(core::storage_error_from_json(text.error().message()));
  return SavedData{json::SharedValue(std::move(answer)), std::move(*text)};
}

FactoryTask<SavedData> EphemeralFactory::save_data_shared(std::string_view app_id, json::Value data,
                                                          std::string source,
                                                          std::optional<std::string> base_revision) {
  if (auto refused = not_data_refusal(data)) co_return fail<SavedData>(std::move(*refused));
  auto named = take_reserved_members(data);
  if (!named) co_return fail<SavedData>(named.error());
  if (!base_revision) base_revision = std::move(*named);
  auto lock = app_write_lock(app_id);
  auto locking = lock->lock();
  auto guard = co_await std::move(locking);
  if (!guard) co_return fail<SavedData>(std::move(guard.error()));
  if (!base_revision) co_return save_data_locked(app_id, std::move(data), source);
  co_return save_from_locked(app_id, std::move(data), *base_revision, source);
}

FactoryTask<json::Value> EphemeralFactory::save_data(std::string_view app_id, json::Value data, std::string source,
                                                     std::optional<std::string> base_revision) {
  auto saving = save_data_shared(app_id, std::move(data), std::move(source), std::move(base_revision));
  auto saved = co_await std::move(saving);
  if (!saved) co_return fail<json::Value>(saved.error());
  co_return std::move(saved->answer).take();
}

FactoryTask<json::Value> EphemeralFactory::change_data(std::string_view app_id, DataChange change,
                                                       std::string source) {
  auto lock = app_write_lock(app_id);
  auto locking = lock->lock();
  auto guard = co_await std::move(locking);
  if (!guard) co_return fail<json::Value>(std::move(guard.error()));
  auto meta = find_app_record(folders_, app_id);
  IntakeRecord record;
  if (meta) record = IntakeRecord::read(meta->storage_dir);
  auto current = read_data_for_change(folders_, app_id);
  std::optional<std::string> made_from;
  if (current) made_from = current->revision;
  auto changed = change(current ? core::Result<json::Value>(std::move(current->data))
                                : core::Result<json::Value>(std::unexpected(current.error())),
                        record);
  if (!changed) co_return changed;
  if (meta && record.changed()) {
    record.keep_present(*changed);
    if (auto noted = record.write(meta->storage_dir); !noted) co_return fail<json::Value>(noted.error());
  }
  auto saved = save_data_locked(app_id, std::move(*changed), source, made_from);
  if (!saved) co_return fail<json::Value>(saved.error());
  json::Value answer = std::move(saved->answer).take();
  add_intake_kept(answer, record);
  co_return answer;
}

FactoryTask<core::AppBlueprint> EphemeralFactory::save_blueprint(std::string_view app_id,
                                                                 core::AppBlueprint blueprint) {
  auto saving = save_blueprint_noting(app_id, std::move(blueprint));
  auto saved = co_await std::move(saving);
  if (!saved) co_return fail<core::AppBlueprint>(std::move(saved.error()));
  co_return std::move(saved->blueprint);
}

FactoryTask<SavedBlueprint> EphemeralFactory::save_blueprint_noting(std::string_view app_id,
                                                                    core::AppBlueprint blueprint) {
  auto lock = app_write_lock(app_id);
  auto locking = lock->lock();
  auto guard = co_await std::move(locking);
  if (!guard) co_return fail<SavedBlueprint>(std::move(guard.error()));
  std::optional<KeptAside> kept;
  auto stored = write_blueprint_files(folders_, app_id, blueprint, page_maker, &kept);
  if (!stored) co_return fail<SavedBlueprint>(std::move(stored.error()));
  SavedBlueprint saved{*stored, std::nullopt};
  // The person is told that the file there could not be read, or held a
  // change made outside Quorvel, and where it is kept.
  if (kept) {
    saved.kept_aside = kept_aside_member(
        kept->file, kept->changed_outside
                        ? "The tool's blueprint had been changed outside Quorvel since Quorvel last read or wrote "
                          "it, so it was kept as it was, as " +
                              kept->file.string() + ", before this was saved in its place."
                        : "The tool's earlier blueprint could not be read (" + kept->reason + "), so it was kept as " +
                              kept->file.string() + " before this was saved in its place.");
  }

  auto data = read_data_for_change(folders_, app_id);
  json::Value updated = json::Value::object();
  // Data that is there but cannot be read is not written over: its rows would
  // be lost without trace.
  bool may_write = data.has_value();
  std::optional<std::string> made_from;
  if (data) {
    made_from = data->revision;
    updated = std::move(data->data);
  } else if (auto meta = find_app_record(folders_, app_id)) {
    std::error_code ec;
    may_write = !fs::exists(fs::symlink_status(meta->storage_dir / "data.json", ec));
  }
  // Formulas give keys of an object; data of another kind (a list) stays as
  // it is and is not written again.
  if (updated.is_object()) {
    updated = formula_pass(stored->deterministic_formulas, updated);
    if (may_write) {
      // The event below announces only what reached the disk: worked-out
      // values that could not be written are not shown as the tool's data.
      auto written = write_data_file(folders_, app_id, updated, made_from);
      if (!written) {
        store::store_log().warn("the worked-out values of {} could not be written: {}", app_id,
                                core::format_core_error(written.error()));
        auto on_disk = read_data_file(folders_, app_id);
        updated = on_disk ? std::move(*on_disk) : json::Value::object();
      }
    }
  }
  core::publish_event(events_, core::SystemEvent{events::BlueprintUpdated{std::string(app_id), *stored, updated}});
  co_return saved;
}

FactoryTask<core::AppBlueprint> EphemeralFactory::set_blueprint_mode(std::string_view app_id,
                                                                     core::BlueprintMode mode) {
  auto lock = app_write_lock(app_id);
  auto locking = lock->lock();
  auto guard = co_await std::move(locking);
  if (!guard) co_return fail<core::AppBlueprint>(std::move(guard.error()));
  auto current = read_blueprint_file(folders_, app_id);
  if (!current) co_return current;
  current->mode = mode;
  auto stored = write_blueprint_files(folders_, app_id, *current, page_maker);
  if (!stored) co_return stored;
  auto data = read_data_file(folders_, app_id);
  json::Value state = data ? std::move(*data) : json::Value::object();
  core::publish_event(events_,
                      core::SystemEvent{events::BlueprintUpdated{std::string(app_id), *stored, std::move(state)}});
  co_return stored;
}

FactoryTask<json::Value> EphemeralFactory::append_app_record(std::string_view app_id, std::string text,
                                                             std::string source) {
  auto appending = append_from(app_id, std::move(text), std::move(source), std::nullopt);
  auto appended = co_await std::move(appending);
  co_return appended;
}

FactoryTask<json::Value> EphemeralFactory::append_app_record(std::string_view app_id, std::string text,
                                                             std::string source, IntakeSource from) {
  auto appending = append_from(app_id, std::move(text), std::move(source), std::move(from));
  auto appended = co_await std::move(appending);
  co_return appended;
}

FactoryTask<json::Value> EphemeralFactory::append_from(std::string_view app_id, std::string text, std::string source,
                                                       std::optional<IntakeSource> from) {
  auto lock = app_write_lock(app_id);
  auto locking = lock->lock();
  auto guard = co_await std::move(locking);
  if (!guard) co_return fail<json::Value>(std::move(guard.error()));
  auto meta = find_app_record(folders_, app_id);
  if (!meta) co_return fail<json::Value>(meta.error());
  auto read = read_data_for_change(folders_, app_id);
  if (!read) co_return fail<json::Value>(read.error());
  // What the engine's answer is worked out from; bytes written from outside
  // while it works are kept aside by the save.
  const std::string made_from = read->revision;
  std::optional<json::Value> data(std::move(read->data));
  // A blank text adds nothing: the data stays as it is, unwritten.
  if (core::unicode::trim(text).empty()) {
    auto read = read_revised_data_file(folders_, app_id);
    if (!read) co_return fail<json::Value>(read.error());
    put_revision(read->data, read->revision);
    if (from && read->data.is_object()) read->data[std::string(kAddedMember)] = blank_member(*from);
    co_return std::move(read->data);
  }
  IntakeRecord record;
  if (from) {
    record = IntakeRecord::read(meta->storage_dir);
    // Added before and still there: the data stays as it is.
    if (const IntakeEntry* entry = record.find(from->key)) {
      std::vector<json::Value> there = rows_with_ids(*data, entry->ids);
      if (!there.empty()) {
        auto read = read_revised_data_file(folders_, app_id);
        if (!read) co_return fail<json::Value>(read.error());
        put_revision(read->data, read->revision);
        if (read->data.is_object()) read->data[std::string(kAddedMember)] = added_member(*from, there, true);
        co_return std::move(read->data);
      }
    }
  }
  if (!engine_) co_return fail<json::Value>(CoreError::inference("The engine is not available."));
  // The rows go where the tool shows them; a tool whose blueprint cannot be
  // read shows no list, and the engine picks one of the data's.
  auto blueprint = read_blueprint_file(folders_, app_id);
  const core::RowPlace place = blueprint ? row_place(*blueprint, *data) : core::RowPlace{};
  auto updating = engine_->update_app_state(text, *data, meta->state_schema, place);
  auto updated = co_await std::move(updating);
  if (!updated) co_return updated;
  // The engine's notes on its reading are for the person, never kept.
  const std::vector<std::string> notes = core::take_update_notes(*updated);
  std::vector<json::Value> added;
  if (from) {
    // Noted before the data is written: an end between the two leaves an
    // entry whose rows are not in the data, which counts as none added.
    added = rows_added(*data, *updated);
    record.add(*from, added, false);
    record.keep_present(*updated);
    if (auto noted = record.write(meta->storage_dir); !noted) co_return fail<json::Value>(noted.error());
  }
  auto saved = save_data_locked(app_id, std::move(*updated), source, made_from);
  if (!saved) co_return fail<json::Value>(saved.error());
  json::Value answer = std::move(saved->answer).take();
  if (from && answer.is_object()) answer[std::string(kAddedMember)] = added_member(*from, added, false, notes);
  add_intake_kept(answer, record);
  co_return answer;
}

std::vector<json::Value> EphemeralFactory::rows_added_from(std::string_view app_id, std::string_view key) const {
  auto meta = find_app_record(folders_, app_id);
  if (!meta) return {};
  const IntakeRecord record = IntakeRecord::read(meta->storage_dir);
  const IntakeEntry* entry = record.find(key);
  if (entry == nullptr) return {};
  auto data = read_data_file(folders_, app_id);
  if (!data) return {};
  return rows_with_ids(*data, entry->ids);
}


FactoryTask<ArchivedApp> EphemeralFactory::archive_app(std::string_view app_id) {
  auto lock = app_write_lock(app_id);
  auto locking = lock->lock();
  auto guard = co_await std::move(locking);
  if (!guard) co_return fail<ArchivedApp>(std::move(guard.error()));
  // The tool app's removal is best effort; archiving goes on.
  store::remove_tool_app_best_effort(remove_tool_app, app_id);
  auto archived = archive_app_files(folders_, app_id);
  co_return archived;
}

}  // namespace quorvel::factory
