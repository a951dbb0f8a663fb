#include "quorvel/factory/examples.hpp"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/folder_lock.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "quorvel/fallback/mini_app.hpp"
#include "quorvel/fallback/renovation_page.hpp"
#include "quorvel/factory/app_files.hpp"
#include "store/data_checks.hpp"
#include "store/store_io.hpp"
#include "store/store_log.hpp"

namespace quorvel::factory {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

// The examples, in install order: the renovation tracker as a project
// tool, the weekend itinerary as a flash tool. Their pages, data and schemas
// come from the rule side's page builders.
constexpr std::array<ExampleTool, 2> kExampleTools{{
    {"app-renovation-tracker", core::LifespanTier::Project, &fallback::renovation_tracker_page,
     "Home renovation & receipts", "Home renovation & receipts"},
    {"app-weekend-itinerary", core::LifespanTier::Flash, &fallback::example_itinerary_page, "Weekend Melbourne trip",
     "Weekend trip & schedule"},
}};

const ExampleTool* example_with_id(std::span<const ExampleTool> examples, std::string_view app_id) {
  for (const auto& example : examples) {
    if (example.app_id == app_id) return &example;
  }
  return nullptr;
}

// The example's stored blueprint, when it reads.
std::optional<core::AppBlueprint> stored_blueprint(const core::MiniAppMetadata& app) {
  auto text = store::read_whole_file(app.storage_dir / kBlueprintFile);
  if (!text) return std::nullopt;
  auto blueprint = core::app_blueprint_from_slice(*text);
  if (!blueprint) return std::nullopt;
  return std::move(*blueprint);
}

// Whether the person changed the example since it was made: every change of
// a tool (a new name, a change by words, a new look) saves its blueprint,
// which the example's making stamped with the moment of its making. Rows
// added to its data do not count.
bool changed_by_person(const core::MiniAppMetadata& app, const std::optional<core::AppBlueprint>& blueprint) {
  return blueprint && blueprint->updated_at > app.created_at;
}

// The list shows what the blueprint says. A changed example whose name an
// earlier run reset in the list alone gets its own name back.
void list_as_blueprint(const core::MiniAppMetadata& app, const core::AppBlueprint& blueprint) {
  if (app.title == blueprint.title && app.description == blueprint.description) return;
  core::MiniAppMetadata named = app;
  named.title = blueprint.title;
  named.description = blueprint.description;
  store::log_unwritten(store::write_manifest(named), "the list entry of " + app.app_id);
}

// The list keys that the parts of `blueprint` read.
std::set<std::string> lists_read(const core::AppBlueprint& blueprint) {
  std::set<std::string> keys;
  for (const auto& part : blueprint.widgets) keys.insert(part.binding_key);
  return keys;
}

// Whether every row of `copy` has the id of a row in `rows`: a list kept
// beside another as a copy of it.
bool copies_rows_of(const json::Value& copy, const json::Value& rows) {
  if (!copy.is_array() || !rows.is_array()) return false;
  std::set<std::string> ids;
  for (const auto& row : rows) {
    if (row.is_object() && row.contains("id") && row["id"].is_string()) ids.insert(row["id"].get<std::string>());
  }
  for (const auto& row : copy) {
    if (!row.is_object() || !row.contains("id") || !row["id"].is_string() || !ids.contains(row["id"].get<std::string>())) {
      return false;
    }
  }
  return true;
}

// The example's data brought up to the example as it is now, its rows kept:
// a list that its parts read now and did not read before (a packing list
// that came later) comes with the example's rows, and a list no part reads
// whose rows are copies of a list that one reads goes (an older example kept
// its stops twice). Nothing when it needs no change.
std::optional<json::Value> refreshed_data(const json::Value& data, const json::Value& example_data,
                                          const std::optional<core::AppBlueprint>& before,
                                          const core::AppBlueprint& now) {
  if (!data.is_object()) return std::nullopt;
  json::Value out = data;
  bool changed = false;
  const std::set<std::string> read = lists_read(now);
  if (before && example_data.is_object()) {
    const std::set<std::string> read_before = lists_read(*before);
    for (const std::string& key : read) {
      if (read_before.contains(key) || out.contains(key) || !example_data.contains(key)) continue;
      if (!example_data[key].is_array()) continue;
      out[key] = example_data[key];
      changed = true;
    }
  }
  std::vector<std::string> copies;
  for (const auto& [key, value] : out.items()) {
    if (read.contains(key) || !value.is_array() || value.empty()) continue;
    for (const std::string& kept : read) {
      if (out.contains(kept) && copies_rows_of(value, out[kept])) {
        copies.push_back(key);
        break;
      }
    }
  }
  for (const std::string& key : copies) out.erase(key);
  if (!changed && copies.empty()) return std::nullopt;
  return out;
}

// Refreshes an example the person has not changed: its parts follow the
// current example (with the stamp it had, so that it still reads as
// unchanged), and so does its page, drawn from them; its title and
// description are the example's, in the list and in the blueprint alike.
// Its rows stay.
void refresh_example(const core::MiniAppMetadata& app, const std::optional<core::AppBlueprint>& blueprint,
                     const ExampleTool& example, const PageMaker& pages, std::uint16_t port) {
  const MiniAppDraft draft = example.make_draft(example.refresh_text);
  core::AppBlueprint current = fallback::fallback_blueprint(app.app_id, draft.title, draft.description, draft.data);
  current.updated_at = blueprint ? blueprint->updated_at : app.created_at;
  // A blueprint.json there that cannot be read is left for the tool's first
  // reading, which keeps it aside before it stores another.
  std::error_code ec;
  const bool unreadable = !blueprint && fs::exists(fs::symlink_status(app.storage_dir / kBlueprintFile, ec));
  if (!unreadable && (!blueprint || !core::records_equal(*blueprint, current))) {
    store::log_unwritten(store::write_blueprint(app.storage_dir / kBlueprintFile, current),
                         "the blueprint of example " + app.app_id);
  }
  // Only data read as the tool's data is brought up to the example: what
  // cannot be read stays as it is until a save keeps it aside.
  if (auto text = store::read_utf8_file(app.storage_dir / kDataFile)) {
    std::string why;
    auto data = store::data_value_of(*text, why);
    if (data) {
      if (auto next = refreshed_data(*data, draft.data, blueprint, current)) {
        store::log_unwritten(store::write_json_value(app.storage_dir / kDataFile, *next),
                             "the data of example " + app.app_id);
      }
    }
  }
  // Until the bridge has its port (the shell's look at its folder) a page
  // would name none: the page there stays until it can.
  if (port != 0) {
    store::log_unwritten(store::write_redrawn_page(app.storage_dir / kPageFile,
                                                   tool_page_text(current, draft.html, app.app_id, port, pages)),
                         "the page of example " + app.app_id);
  }
  if (app.description.find("Mini-App") != std::string::npos || app.title != draft.title ||
      app.description != draft.description) {
    core::MiniAppMetadata renamed = app;
    renamed.title = draft.title;
    renamed.description = draft.description;
    store::log_unwritten(store::write_manifest(renamed), "the list entry of example " + app.app_id);
  }
}

}  // namespace

std::span<const ExampleTool> example_tools() { return kExampleTools; }

core::Result<void> install_example_tools(const FactoryFolders& folders, bool install,
                                         std::span<const ExampleTool> examples, const PageMaker& pages) {
  auto apps = scan_app_lists(folders);
  if (!apps) return std::unexpected(apps.error());
  const std::uint16_t port = folders.bridge_port ? folders.bridge_port->load() : 0;

  // Each copy of an example: one the person changed is left as they left
  // it, any other refreshed. A failure here is skipped, the next app is
  // still seen to.
  for (const auto& app : *apps) {
    const ExampleTool* example = example_with_id(examples, app.app_id);
    if (example == nullptr) continue;
    // Its files are read and written as a writer of the tool does, under the
    // lock of its folder; while a writer of this or another program holds
    // it, the example is left for the next time.
    core::FolderLockAttempt held = core::try_lock_folder(app.storage_dir);
    if (held.outcome != core::FolderLockAttempt::Outcome::Taken) continue;
    std::optional<core::AppBlueprint> blueprint = stored_blueprint(app);
    if (changed_by_person(app, blueprint)) {
      list_as_blueprint(app, *blueprint);
    } else {
      refresh_example(app, blueprint, *example, pages, port);
    }
  }

  // Only into a data folder that never held a tool: not in place of tools
  // the person removed, nor beside a folder that cannot be opened.
  if (!install || !apps->empty() || store_held_tools(folders)) return {};
  for (const auto& example : examples) {
    // A folder left without a readable manifest keeps its name: it is not
    // written over, and the other examples still come.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(app_folder_for(folders, example.app_id, example.lifespan), ec))) continue;
    auto made = create_app(folders, example.app_id, example.lifespan, example.make_draft(example.install_text), pages);
    if (!made) return std::unexpected(made.error());
  }
  return {};
}

core::Result<void> install_example_tools(const FactoryFolders& folders, bool install) {
  return install_example_tools(folders, install, example_tools(), default_page_maker());
}

}  // namespace quorvel::factory
