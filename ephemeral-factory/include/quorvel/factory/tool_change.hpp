#pragma once
// Building or changing a tool from a plain-language request: the engine
// answers a ToolChange, which is merged into the tool's blueprint and data by
// the request's scope (the whole tool, one region or one part); the
// formulas are worked out and the files written.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/service_records.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::factory {

// A blueprint and data after a change was merged (and its formulas worked
// out); fields in order.
struct MergedTool {
  core::AppBlueprint blueprint;
  core::json::Value data;
};

// Merges `change` into the blueprint and the data and works out the merged
// formulas. Pure. Notes are not handled here (the operation keeps them).
// Title and description: a text that is not blank replaces, untrimmed.
// Theme, pages, notify_flagged: replace when present. Icon: only taken by a
// tool without one. Global scope with a prompt that is not blank: it becomes
// the global prompt. Removed parts go first, then parts and regions are
// replaced in place or appended by the scope's matching rules (a locked
// title survives its part's replacement). Pipes: replaced when they
// normalise to a non-empty list. Formulas: replaced in place by id or target
// key, else appended. Data (an object only): dropped keys holding "__" go
// unless they hold a list; seed fields are written in, an empty list never
// replacing an existing field.
MergedTool merge_tool_change(core::AppBlueprint blueprint, core::json::Value data,
                             const core::CompilePatchRequest& request, core::ToolChange change);

// The file operations a change needs of one app's folder.
class ToolFiles {
 public:
  virtual ~ToolFiles() = default;
  // The stored blueprint (a default one for an app without a readable file);
  // not-found for an unknown app.
  virtual core::Result<core::AppBlueprint> read_blueprint(std::string_view app_id) = 0;
  virtual core::Result<core::json::Value> read_data(std::string_view app_id) = 0;
  // Writes blueprint.json, the page and the manifest; answers the blueprint
  // as written (with its app id and update time).
  virtual core::Result<core::AppBlueprint> write_blueprint_files(std::string_view app_id,
                                                                 const core::AppBlueprint& blueprint) = 0;
  // Writes data.json and stamps the manifest; answers the data as written.
  virtual core::Result<core::json::Value> write_data(std::string_view app_id, const core::json::Value& data) = 0;
};

// What a patch wrote, and the change's notes for the person who asked for
// it; fields in order. The notes travel with the answer so that two changes
// at once each reach their own caller.
struct PatchedTool {
  core::AppBlueprint blueprint;
  core::json::Value updated_state;
  std::vector<std::string> notes;
};

// What one patch works with; all borrowed until the patch's task completes.
struct PatchServices {
  engine::EngineService& engine;
  ToolFiles& files;
  const core::EventBus& events;
  // The app's writers' lock, held from the first read to the last write
  // (across the engine call); none: no lock taken.
  std::shared_ptr<ToolWriteLock> write_lock;
};

// The notes of a change that left the tool as it was and brought no notes
// of its own for that case, from the notes it had: one note first that
// nothing was changed (the change's own, else kNothingChangedNote), then
// the others. When the model's answers could not be used or were cut off,
// that is the first note instead, and notes that blame the words or tell of
// parts settled by rule are left out.
std::vector<std::string> notes_of_unchanged_tool(std::vector<std::string> notes);

// One patch: read the blueprint (its error ends the patch) and the data (an
// error gives an empty object), await the engine (its error ends the patch,
// nothing written), merge, write the blueprint files then the data (an error
// ends the patch; no event), publish BlueprintUpdated and answer what was
// written with the change's notes.
FactoryTask<PatchedTool> run_blueprint_patch(const PatchServices& services, core::CompilePatchRequest request,
                                             std::span<const core::ConnectorDescriptor> connectors);

// The patch on one of the factory's apps, with its engine, event channel
// and the app's writers' lock, through `files`.
FactoryTask<PatchedTool> compile_blueprint_patch(EphemeralFactory& factory, ToolFiles& files,
                                                 core::CompilePatchRequest request,
                                                 std::span<const core::ConnectorDescriptor> connectors);
// The same through the factory's own file operations.
FactoryTask<PatchedTool> compile_blueprint_patch(EphemeralFactory& factory, core::CompilePatchRequest request,
                                                 std::span<const core::ConnectorDescriptor> connectors);

// The factory's own file operations as ToolFiles (defined beside the store's
// file operations).
std::unique_ptr<ToolFiles> factory_tool_files(EphemeralFactory& factory);

}  // namespace quorvel::factory
