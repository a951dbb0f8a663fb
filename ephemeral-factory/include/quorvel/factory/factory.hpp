#pragma once
// The mini-app factory: the one object through which the application
// reaches tools and mini apps on disk.
//
// Every app lives in a folder of its own (under flash_apps for the Flash
// lifespan, under project_apps for the others) with manifest.json, data.json,
// blueprint.json and index.html. Every file is written atomically (temporary
// file beside it, then rename), and the writers of one app (data saves,
// appended records, blueprint saves, changes) are serialised per app, in
// this process and with the writers of other processes on the same folders
// (ToolWriteLock), so no write is half done and none is lost.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/intake_record.hpp"

namespace quorvel::factory {

template <class T>
using FactoryTask = boost::asio::awaitable<core::Result<T>>;

// What a new app is made from (the engine's mini-app answer and the example
// pages give it).
using MiniAppDraft = core::SynthesizedMiniApp;

struct ArchivedApp;    // archive.hpp
struct DamagedApp;     // app_files.hpp
class DataRevisions;  // data_revisions.hpp
class ToolWriteLock;  // write_lock.hpp

// What a data save answers: the data as stored with its revision (and what a
// merge did, see save_data), shared with the event that told of it while it
// is the same, and that answer as compact JSON text.
struct SavedData {
  core::json::SharedValue answer;
  std::string text;
};

// What a blueprint save answers: the blueprint as stored, and what it tells
// of the blueprint.json it replaced when that was kept aside first (see
// write_blueprint_files): {"file", "note"}, as "__kept_aside" carries it.
struct SavedBlueprint {
  core::AppBlueprint blueprint;
  std::optional<core::json::Value> kept_aside;
};

// How pages are made. The tool page drawn from a blueprint and the app
// script that every page carries are made elsewhere; these two calls are
// where the factory reaches them.
struct PageMaker {
  // The tool page of a blueprint (without the app script).
  std::function<std::string(const core::AppBlueprint& blueprint)> render_page;
  // `html` with the app script for `app_id` and the bridge port added.
  std::function<std::string(std::string_view html, std::string_view app_id, std::uint16_t bridge_port)>
      add_app_script;
};
// The page maker the factory starts with (and that the example-tool step of
// the folder opening uses).
PageMaker default_page_maker();

// Works a blueprint's formulas out over an app's data (an object), giving
// the new data.
using FormulaPass = std::function<core::json::Value(const std::vector<core::DeterministicFormula>& formulas,
                                                    const core::json::Value& data)>;
FormulaPass default_formula_pass();

// The factory's folder set; fields in order.
struct FactoryFolders {
  std::filesystem::path flash_apps;    // <cache folder>/flash_apps
  std::filesystem::path project_apps;  // <data folder>/project_apps
  std::filesystem::path archives;      // <data folder>/archives
  // The companion bridge's port as last set, shared with whoever holds the
  // folder set.
  std::shared_ptr<std::atomic<std::uint16_t>> bridge_port;
  // The revisions of the apps' data lately read and written (the factory
  // makes one when none is given).
  std::shared_ptr<DataRevisions> revisions = {};
};

// Opens (creates) the three folders under the given cache and data folders
// and runs the example-tool step; a Storage error with the system's text
// when a folder cannot be made.
core::Result<FactoryFolders> open_factory_dirs(const std::filesystem::path& cache_folder,
                                               const std::filesystem::path& data_folder, std::uint16_t bridge_port,
                                               bool install_examples);
// The same at the default places (core::cache_dir, core::app_data_dir) with
// example_tools_enabled().
core::Result<FactoryFolders> open_default_factory_dirs(std::uint16_t bridge_port);
// QUORVEL_EXAMPLE_TOOLS exactly "on": true; exactly "off": false; otherwise
// whether QUORVEL_DATA_DIR is set and not empty.
bool example_tools_enabled();

class EphemeralFactory {
 public:
  EphemeralFactory(FactoryFolders folders, std::shared_ptr<engine::EngineService> engine, core::EventBus events);
  EphemeralFactory(const EphemeralFactory&) = delete;
  EphemeralFactory& operator=(const EphemeralFactory&) = delete;

  const FactoryFolders& folders() const { return folders_; }
  const std::shared_ptr<engine::EngineService>& engine() const { return engine_; }
  const core::EventBus& events() const { return events_; }

  // One atomic exchange; answers the port that was there before.
  std::uint16_t set_bridge_port(std::uint16_t port);
  std::uint16_t bridge_port() const;

  // The writers' lock of one app: every operation that writes an app's files
  // holds it from its read to its last write (across an engine call too).
  // One object per app while anybody holds it.
  std::shared_ptr<ToolWriteLock> app_write_lock(std::string_view app_id) const;

  // ---- apps (readers) ---------------------------------------------------
  // Readers take no lock: every file is replaced whole, so they see the old
  // or the new content.

  // The record of one app: no_such_tool (app_files.hpp) when none.
  core::Result<core::MiniAppMetadata> find_app(std::string_view app_id) const;
  // Every app, most recently updated first.
  core::Result<std::vector<core::MiniAppMetadata>> list_apps() const;
  // Makes a new app folder with its four files. Refuses (Storage error, see
  // is_app_folder_taken) when the folder exists already, so one app never
  // overwrites another: the caller that drew the id draws a new one and tries
  // again. Refuses an id that is not [A-Za-z0-9_-]+.
  core::Result<core::MiniAppMetadata> create_app(std::string_view app_id, core::LifespanTier lifespan,
                                                 const MiniAppDraft& draft);
  // The data as stored.
  core::Result<core::json::Value> load_data(std::string_view app_id) const;
  // The data as pages and other clients get it: with its revision in
  // "__revision" when it is an object (see data_revisions.hpp).
  core::Result<core::json::Value> load_revised_data(std::string_view app_id) const;
  // The same as its compact JSON text, for callers that only send it on: a
  // big tool's data is then not read into a value when the store wrote it.
  core::Result<std::string> load_revised_data_text(std::string_view app_id) const;
  core::Result<std::string> load_page(std::string_view app_id) const;
  // Reads blueprint.json, or makes and stores the default blueprint when it
  // is missing or unreadable (an unreadable file is first kept beside it as
  // "blueprint.json.unreadable-<milliseconds since 1970>"). A manifest left
  // behind by a cut-off blueprint save takes the blueprint's title
  // (reconcile_manifest) unless a writer of the app is busy.
  core::Result<core::AppBlueprint> load_blueprint(std::string_view app_id) const;
  // What an answer of `blueprint`, the app's stored one as load_blueprint
  // gave it, adds while it is the default made in place of an unreadable
  // blueprint.json and the tool was not saved since: {"file": the copy kept,
  // "note": the sentence that says so}, to go under kKeptAsideMember. None
  // otherwise.
  std::optional<core::json::Value> replaced_blueprint(std::string_view app_id,
                                                      const core::AppBlueprint& blueprint) const;
  // The folders in project_apps and flash_apps that are no tool that can be
  // opened, with what is wrong (scan_damaged_apps).
  core::Result<std::vector<DamagedApp>> list_damaged_apps() const;

  // ---- apps (writers) ---------------------------------------------------
  // Each holds the app's write lock from its first read to its last write.
  // Arguments are borrowed until the task completes.

  // Writes data.json, stamps the manifest and publishes MiniAppStateMutated.
  // The revision the data was made from is `base_revision`, else the
  // "__revision" the data carries. A save made from an older revision than
  // the stored one is merged with what was saved since (merge_tool_data);
  // where no merge is sound, or the store no longer keeps the data of that
  // revision (DataRevisions), it is refused (is_save_refusal) and nothing is
  // written. A save that names no revision replaces the data.
  // Answers the data as stored, with its new revision in "__revision" and,
  // for a merged save, what the merge did in "__merged"; the event carries
  // the data with its revision. A merge that adds nothing to the stored data
  // writes and tells nothing.
  FactoryTask<core::json::Value> save_data(std::string_view app_id, core::json::Value data, std::string source,
                                           std::optional<std::string> base_revision = std::nullopt);
  // The same, answering with the answer's compact text beside it, and the
  // answer shared with the event instead of copied: for callers that write
  // the answer out (a big tool's whole data).
  FactoryTask<SavedData> save_data_shared(std::string_view app_id, core::json::Value data, std::string source,
                                          std::optional<std::string> base_revision = std::nullopt);
  // Reads the app's data (or the failure of reading it), hands it to
  // `change` and saves what that gives as save_data does, all under the
  // app's write lock, so that no other writer's change falls between the
  // read and the save. `change` has the tool's intake record at hand too: it
  // may look up and add entries, and a changed record is written just before
  // the data. A failure of `change` is answered as it is and nothing is
  // written. Answers as save_data does.
  using DataChange = std::function<core::Result<core::json::Value>(core::Result<core::json::Value> current,
                                                                   IntakeRecord& record)>;
  FactoryTask<core::json::Value> change_data(std::string_view app_id, DataChange change, std::string source);
  // Writes the blueprint (and the tool page when it has parts), works its
  // formulas out over the data when the data is an object, and publishes
  // BlueprintUpdated. Data that is not an object is left as it is.
  FactoryTask<core::AppBlueprint> save_blueprint(std::string_view app_id, core::AppBlueprint blueprint);
  // The same, answering also what was kept aside of the file it replaced.
  FactoryTask<SavedBlueprint> save_blueprint_noting(std::string_view app_id, core::AppBlueprint blueprint);
  // Changes the blueprint's mode and publishes BlueprintUpdated.
  FactoryTask<core::AppBlueprint> set_blueprint_mode(std::string_view app_id, core::BlueprintMode mode);
  // Has the engine fold `text` into the app's data, then saves it as
  // save_data does (and answers as it does).
  FactoryTask<core::json::Value> append_app_record(std::string_view app_id, std::string text, std::string source);
  // The same for a text that came from `from` (a dropped file, a phone's
  // note): the rows it adds are noted in the tool's intake record before the
  // data is written. While rows that `from` added before are still in the
  // tool, nothing is added, written or published, and the data is answered
  // as it is stored; so does a blank text. The answer carries what the
  // addition did in "__added" (kAddedMember, never stored), keys in byte
  // order:
  //   already  true when nothing was added because it had been before
  //   ids      the ids of the rows added (of those there before, with already)
  //   note     for the person: how many rows, or why none, then the notes
  //   notes    the engine's notes on how it read the text (how a file's
  //            dates were read, that the rules read it), only when there
  //            are any
  //   rows     how many rows were added
  FactoryTask<core::json::Value> append_app_record(std::string_view app_id, std::string text, std::string source,
                                                   IntakeSource from);
  // The rows that `key` added to the app and that are still in its data, as
  // they are now (none when the app or its data cannot be read).
  std::vector<core::json::Value> rows_added_from(std::string_view app_id, std::string_view key) const;

  // Removes the app's tool app (remove_tool_app), writes its archive
  // exports and deletes its folder (see archive.hpp).
  FactoryTask<ArchivedApp> archive_app(std::string_view app_id);
  // Deletes the app's folder, without archiving it, when `holds_nothing`
  // finds, under the app's write lock, that its record, blueprint and data
  // hold nothing a person made (a tool made and left as it was made).
  // Answers whether it was deleted.
  using HoldsNothing = std::function<bool(const core::MiniAppMetadata& meta, const core::AppBlueprint& blueprint,
                                          const core::json::Value& data)>;
  FactoryTask<bool> discard_app_if(std::string_view app_id, HoldsNothing holds_nothing);

  // ---- hooks ------------------------------------------------------------
  // Public so that start-up (and tests) can set them before the factory is
  // shared; not to be changed while operations run.
  PageMaker page_maker = default_page_maker();
  FormulaPass formula_pass = default_formula_pass();
  // Removes the standalone tool app of an app and its shortcuts; archiving
  // calls it first and ignores what goes wrong.
  std::function<void(std::string_view app_id)> remove_tool_app;
  // Told of every data save once it is written and published: the app, the
  // revision written and the data as stored (with that revision in it),
  // shared and never changed. What is worked out of a tool's data (its tile)
  // can then be had from the rows the save holds instead of from reading
  // data.json again. Called on the saving task, under the app's write lock:
  // it must not block.
  using DataSaved =
      std::function<void(std::string_view app_id, const std::string& revision, const core::json::SharedValue& data)>;
  DataSaved data_saved;

 private:
  // Writes the data, publishes and answers it with its revision; for
  // callers that hold the app's lock already.
  // `made_from`: the revision the data was worked out from by reading the
  // file (see write_revised_data_file).
  core::Result<SavedData> save_data_locked(std::string_view app_id, core::json::Value data,
                                           const std::string& source,
                                           const std::optional<std::string>& made_from = std::nullopt);
  // A save made from `base`: written as it is while `base` is the stored
  // revision, else merged with the stored data.
  core::Result<SavedData> save_from_locked(std::string_view app_id, core::json::Value data, const std::string& base,
                                           const std::string& source);
  // append_app_record, from a source when one is given.
  FactoryTask<core::json::Value> append_from(std::string_view app_id, std::string text, std::string source,
                                             std::optional<IntakeSource> from);

  FactoryFolders folders_;
  std::shared_ptr<engine::EngineService> engine_;
  core::EventBus events_;
  mutable std::mutex locks_mutex_;
  mutable std::vector<std::pair<std::string, std::weak_ptr<ToolWriteLock>>> app_locks_;
};

// Whether an id may name an app folder and archive files: [A-Za-z0-9_-]+.
bool is_valid_app_id(std::string_view app_id);
// These tell a failure by the mark its maker gave it (core::CoreError::Mark),
// never by its words: the same words from elsewhere are another failure.

// Whether `error` is create_app's refusal of a folder that exists already
// (marked Taken).
bool is_app_folder_taken(const core::CoreError& error);
// Whether `error` is the refusal of data that would pass the most a tool may
// hold (core::kToolDataBytes): a save, an import or an appended record; its
// text names both sizes for the person (marked OverLimit).
bool is_over_size_limit(const core::CoreError& error);
// Whether `error` is save_data's refusal of a save that cannot be merged with
// the changes made since its revision (a Sync error marked Conflict).
// Its text is written for the person.
bool is_save_refusal(const core::CoreError& error);

// Whether `error` is a sentence written for the person: a refused save
// (is_save_refusal), data over the size limit (is_over_size_limit), a save
// whose data is not an object, a data file that could not be read, or a
// write that failed because the disk is full or may not be written in ("The
// disk is full, so the tool's data was not saved. Nothing was changed."):
// marked Conflict, OverLimit or Worded.
bool is_worded_for_person(const core::CoreError& error);
// What a caller shows the person of a factory failure: such a sentence as
// it stands, any other failure as its display text.
std::string failure_text(const core::CoreError& error);

// Opens the default folders with `bridge_port` and makes the factory.
core::Result<std::shared_ptr<EphemeralFactory>> new_ephemeral_factory(std::uint16_t bridge_port,
                                                                      std::shared_ptr<engine::EngineService> engine,
                                                                      core::EventBus events);

}  // namespace quorvel::factory
