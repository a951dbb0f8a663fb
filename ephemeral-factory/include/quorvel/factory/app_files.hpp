#pragma once
// An app's four files and the listing of apps, on a folder set. The factory's
// operations are thin entries over these.
//
// Every file is written atomically, JSON in the pretty form. Nothing here
// locks: the factory's writers hold the app's write lock around these calls.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::factory {

// The files of an app folder.
inline constexpr std::string_view kManifestFile = "manifest.json";
inline constexpr std::string_view kDataFile = "data.json";
inline constexpr std::string_view kBlueprintFile = "blueprint.json";
inline constexpr std::string_view kPageFile = "index.html";
// An unreadable blueprint.json is kept as this name followed by the
// milliseconds since 1970.
inline constexpr std::string_view kUnreadableBlueprintPrefix = "blueprint.json.unreadable-";
// The same of a data.json that a save replaced.
inline constexpr std::string_view kUnreadableDataPrefix = "data.json.unreadable-";
// And of a data.json changed from outside that a save replaced.
inline constexpr std::string_view kOutsideDataPrefix = "data.json.outside-";
// And of a blueprint.json changed from outside that a save replaced.
inline constexpr std::string_view kOutsideBlueprintPrefix = "blueprint.json.outside-";

// A file kept aside because it could not be read (and why), or because it
// held what was written from outside and a save replaced it.
struct KeptAside {
  std::filesystem::path file;
  std::string reason;
  bool changed_outside = false;
};

// Every app of both folders (project_apps first, then flash_apps), stably
// sorted by updated_at, latest first.
core::Result<std::vector<core::MiniAppMetadata>> scan_app_lists(const FactoryFolders& folders);
// Adds the readable manifests of the sub-folders of one lifespan folder; a
// missing folder adds nothing, a folder that cannot be listed is a Storage
// error.
core::Result<void> read_app_folder_manifests(const std::filesystem::path& folder,
                                             std::vector<core::MiniAppMetadata>& out);
// A folder in one of the lifespan folders that is no tool that can be
// opened: its record (manifest.json) is missing, cannot be read, or names
// another tool than its folder does. Its files stay as they are.
struct DamagedApp {
  std::string name;             // the folder's name
  std::filesystem::path folder;  // where its files are
  std::string problem;          // what is wrong, a sentence for the person
};
// Every such folder of both lifespan folders (project_apps first).
core::Result<std::vector<DamagedApp>> scan_damaged_apps(const FactoryFolders& folders);
// The NotFound error of a tool id that names no tool: "There is no tool <id>
// on this computer." ("No tool was named." for an empty id).
core::CoreError no_such_tool(std::string_view app_id);
// The first listed app with exactly this id; no_such_tool when none has it
// (NotFound saying what is wrong when a folder of that name is damaged).
core::Result<core::MiniAppMetadata> find_app_record(const FactoryFolders& folders, std::string_view app_id);

// The refusal of a data.json that cannot be read as the tool's data, for
// `reason` (a parse error's text, "it holds a list, …"): "The tool's data
// file (data.json) cannot be read: <reason>. It is left as it is; …", a
// sentence for the person (is_worded_for_person). Every read of a tool's
// data fails so.
core::CoreError unreadable_data_error(std::string_view reason);
// data.json's text (UTF-8) read as the tool's data, as every read of the
// store reads it; unreadable_data_error when it is none (not one object, an
// object that names a key twice, more than a tool may hold).
core::Result<core::json::Value> parse_tool_data(std::string_view text);

core::Result<core::json::Value> read_data_file(const FactoryFolders& folders, std::string_view app_id);
core::Result<std::string> read_page_file(const FactoryFolders& folders, std::string_view app_id);
// The data with the revision of the text it was read from; the text is kept
// in the folder set's revision book.
struct RevisedData {
  core::json::Value data;
  std::string revision;
};
core::Result<RevisedData> read_revised_data_file(const FactoryFolders& folders, std::string_view app_id);
// The same for a writer that works the new data out of it (under the app's
// write lock): nothing is noted, and the revision is what it hands to
// write_revised_data_file as the data's `made_from`.
core::Result<RevisedData> read_data_for_change(const FactoryFolders& folders, std::string_view app_id);
// The same as compact JSON text: what to_text gives for read_revised_data_file's
// data with its revision put in. A text the revision book knows to be in the
// store's own layout is laid out compactly instead of read into a value.
core::Result<std::string> read_revised_data_text(const FactoryFolders& folders, std::string_view app_id);
// For what is worked out from a tool's data and kept per revision (its
// tile): the revision of data.json as it is now when the revision book has
// noted this very file (no read), else none.
std::optional<std::string> known_data_revision(const FactoryFolders& folders, std::string_view app_id);
// data.json's text and its revision, with the file it was read from and
// that file's identity at the read. Nothing is noted in the revision book:
// bytes not yet read as data must not pass for the current revision, or a
// save over them would not keep them aside.
struct RevisedText {
  std::string text;
  std::string revision;
  std::filesystem::path file;
  std::optional<FileIdentity> identity;
};
core::Result<RevisedText> read_data_text(const FactoryFolders& folders, std::string_view app_id);
// Notes in the book that `read` was found to be the tool's data (its text
// read as an object), so that known_data_revision names its revision while
// the file stays as it was. The text is not kept as a merge base.
void note_data_text_read(const FactoryFolders& folders, const RevisedText& read);
// What a data write stored: its revision, data.json's text and that text
// laid out compactly.
struct WrittenData {
  std::string revision;
  std::shared_ptr<const std::string> text;
  std::string compact;
  // The data.json that was there and could not be read as data, or that was
  // changed from outside, kept aside before it was replaced.
  std::optional<KeptAside> kept_aside = std::nullopt;
};
// A number that stays the same while what read_revised_data_file answers for
// this app id stays the same (see store/manifest_index.hpp): the folders, the
// app's manifest and data file are watched. A change made through this store
// moves it on before the call that made it returns; one made on disk by
// another program, within a millisecond. None when that cannot be told
// without reading the files; then they must be looked at. Taken before a
// read, it stands for what the read gives.
std::optional<std::uint64_t> data_file_stamp(const FactoryFolders& folders, std::string_view app_id);
// The same for what scan_app_lists answers: the lifespan folders and every
// manifest in them are watched. Taken before a listing, it stands for what
// the listing gives.
std::optional<std::uint64_t> listing_stamp(const FactoryFolders& folders);
// How long data_file_stamp may stand without looking for other programs'
// changes (a millisecond); answers the time it replaces.
std::chrono::nanoseconds set_outside_change_look_for_test(std::chrono::nanoseconds interval);
// Writes data.json, then the manifest with a new updated_at; answers the
// revision and text written (noted in the folder set's revision book).
// Data that would pass core::kToolDataBytes as compact text is refused
// (is_over_size_limit) and nothing is written; so is a save over a data.json
// the person made read-only (they may read it, not write it), in words.
// What the save replaces is first kept aside when it is no one's in this
// program: a data.json that cannot be read as data ("data.json.unreadable-
// <milliseconds since 1970>"), and one whose bytes nobody in this program
// wrote, changed from outside since it last read or wrote the file
// ("data.json.outside-<milliseconds>"), unless they are `made_from`, the
// revision the data was worked out from by reading that very file. When it
// cannot be kept, nothing is written. A copy kept that its owner could not
// read or write gets mode 0600. A record that cannot be stamped does not undo
// the save.
core::Result<WrittenData> write_revised_data_file(const FactoryFolders& folders, std::string_view app_id,
                                                  const core::json::Value& data,
                                                  const std::optional<std::string>& made_from = std::nullopt);
// The same, answering `data`.
core::Result<core::json::Value> write_data_file(const FactoryFolders& folders, std::string_view app_id,
                                                const core::json::Value& data,
                                                const std::optional<std::string>& made_from = std::nullopt);
// The stored blueprint, or the default one (stored when the file is missing,
// and when it is unreadable once its content is kept beside it). What was
// read or stored is noted in the folder set's revision book.
core::Result<core::AppBlueprint> read_blueprint_file(const FactoryFolders& folders, std::string_view app_id);
// The same for an app already looked up, noted in `book` when one is given.
core::Result<core::AppBlueprint> read_blueprint_of(const core::MiniAppMetadata& meta, DataRevisions* book = nullptr);
// The copy kept aside of the unreadable blueprint.json that `blueprint` was
// made in place of, while `blueprint` is that default still (until the tool
// is saved again); none otherwise.
std::optional<KeptAside> replaced_blueprint_note(const core::MiniAppMetadata& meta,
                                                 const core::AppBlueprint& blueprint);
// The page a tool shows in a window of its own, with the app script for
// `app_id` and `bridge_port`: drawn from its blueprint when that has parts,
// so that it shows what the main window shows; else `made_page`, the page it
// was made with (a mini app's own page).
std::string tool_page_text(const core::AppBlueprint& blueprint, std::string_view made_page, std::string_view app_id,
                           std::uint16_t bridge_port, const PageMaker& pages);
// Stores the blueprint under `app_id` with a new updated_at, the tool page
// when it has parts (a failed page write is ignored) and the manifest's new
// title, description and updated_at; answers the stored copy. The
// blueprint.json it replaces is first kept aside when it is no one's in
// this program: one that cannot be read ("blueprint.json.unreadable-<ms>"),
// and one whose bytes this run neither wrote nor first found there, changed
// since by another program or a person ("blueprint.json.outside-<ms>"); a
// save carries no revision, so the bytes on disk are what the revision book
// is asked about. What was kept is put in `kept` when given (and logged);
// when it cannot be kept, nothing is written.
core::Result<core::AppBlueprint> write_blueprint_files(const FactoryFolders& folders, std::string_view app_id,
                                                       const core::AppBlueprint& blueprint, const PageMaker& pages,
                                                       std::optional<KeptAside>* kept = nullptr);
// A blueprint save writes blueprint.json, then the manifest; when only the
// first write happened (the process was killed between them), the blueprint
// is newer than the manifest and names another title or description.
bool manifest_behind(const core::MiniAppMetadata& meta, const core::AppBlueprint& blueprint);
// Then the manifest takes the blueprint's title, description and
// updated_at; true when it was written. The caller holds the app's write
// lock.
core::Result<bool> reconcile_manifest(const FactoryFolders& folders, std::string_view app_id,
                                      const core::AppBlueprint& blueprint);
// Makes the app's folder and its four files (see EphemeralFactory::create_app).
core::Result<core::MiniAppMetadata> create_app(const FactoryFolders& folders, std::string_view app_id,
                                               core::LifespanTier lifespan, const MiniAppDraft& draft,
                                               const PageMaker& pages);

// A data folder that has held a tool says so with this file in
// project_apps, put there when a tool is first made in it: the example tools
// come only to a data folder that never held one, never in place of tools
// the person removed or of a folder that cannot be opened.
inline constexpr std::string_view kHeldToolsMark = ".held-tools";
// Whether the folders hold or held a tool: the mark, a folder in a lifespan
// folder (a tool, one that cannot be opened, one being made or removed), or
// an archive of a removed one (data folders from before the mark).
bool store_held_tools(const FactoryFolders& folders);

// The folder an app of this lifespan is created in.
std::filesystem::path app_folder_for(const FactoryFolders& folders, std::string_view app_id,
                                     core::LifespanTier lifespan);

}  // namespace quorvel::factory
