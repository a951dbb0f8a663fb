/*
 * Loads, saves, switches and patches a tool's blueprint through the factory in the call's state,
 * and replies in JSON. Loading and saving have two reply shapes: the plain blueprint, or the same
 * members plus one that tells of a file kept aside. A compiled patch is gathered into a
 * PatchResult and written by patch_result_to_json, the one piece here besides registration that is
 * visible outside.
 */
#include "quorvel/commands/blueprint_commands.hpp"

#include "quorvel/builder/build_stop.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/tool_change.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandTask;

namespace {

CommandTask load_app_blueprint(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto blueprint = call.state.factory->load_blueprint(*app_id);
  if (!blueprint) co_return shell::reply_error(blueprint.error());
  // Asked only after a successful load, as it needs the blueprint just read. An empty answer means
  // nothing was replaced, and the plain form is sent.
  auto replaced = call.state.factory->replaced_blueprint(*app_id, *blueprint);
  if (!replaced) co_return shell::reply_json(core::app_blueprint_to_json(*blueprint));
  // A blueprint made afresh in place of one that could not be read says so,
  // beside its members.
  std::string out;
  json::Writer w(out, json::Style::Compact);
  // The object is opened by hand and only the members are written into it, so the extra key stands
  // on the same level as they do. Writing the whole blueprint would close the object too early.
  w.begin_object();
  core::write_app_blueprint_members(w, *blueprint);
  w.key(factory::kKeptAsideMember);
  w.value(*replaced);
  w.end_object();
  co_return shell::reply_written(w, std::move(out));
}

CommandTask save_app_blueprint(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto blueprint = call.args.record("blueprint", core::app_blueprint_from_value);
  if (!blueprint) co_return std::unexpected(std::move(blueprint.error()));
  // Stored for the tool the argument names, whatever app id the blueprint
  // itself carries.
  auto saving = call.state.factory->save_blueprint_noting(*app_id, std::move(*blueprint));
  auto stored = co_await std::move(saving);
  if (!stored) co_return shell::reply_factory_failure(std::move(stored.error()));
  // Nothing was kept aside in this case, so the reply is the stored blueprint alone, taken from
  // the save's result because the argument was moved into it.
  if (!stored->kept_aside) co_return shell::reply_json(core::app_blueprint_to_json(stored->blueprint));
  // The blueprint.json the save replaced, kept aside first, says where,
  // beside the blueprint's members.
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  core::write_app_blueprint_members(w, stored->blueprint);
  w.key(factory::kKeptAsideMember);
  w.value(*stored->kept_aside);
  w.end_object();
  co_return shell::reply_written(w, std::move(out));
}

CommandTask set_app_blueprint_mode(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto mode_text = call.args.text("mode");
  if (!mode_text) co_return std::unexpected(std::move(mode_text.error()));
  // Letter case does not matter, so "Committed" commits. Any other text, a misspelt one included,
  // means Draft and raises no error.
  const core::BlueprintMode mode =
      core::unicode::to_lower(*mode_text) == "committed" ? core::BlueprintMode::Committed : core::BlueprintMode::Draft;
  auto changed = co_await call.state.factory->set_blueprint_mode(*app_id, mode);
  if (!changed) co_return shell::reply_error(changed.error());
  co_return shell::reply_json(core::app_blueprint_to_json(*changed));
}

CommandTask compile_app_blueprint_patch(CommandCall& call) {
  auto request = call.args.record("request", core::compile_patch_request_from_value);
  if (!request) co_return std::unexpected(std::move(request.error()));
  // Held in a local for the whole await below, since the compile step works with this list.
  const std::vector<core::ConnectorDescriptor> listed = connectors::list_registered_connectors(*call.state.connectors);
  // Known as this window's build, so that a stop from the window reaches it.
  const builder::ToolBuild asked(request->app_id, call.window.label);
  factory::EphemeralFactory& mini_apps = *call.state.factory;
  auto patched = co_await factory::compile_blueprint_patch(mini_apps, std::move(*request), listed);
  if (!patched) co_return shell::reply_error(patched.error());
  // The three parts are moved out of patched, which is not used again.
  PatchResult result{std::move(patched->blueprint), std::move(patched->updated_state), std::move(patched->notes)};
  co_return shell::reply_json(patch_result_to_json(result));
}

}  // namespace

// Writes one object with three keys in a fixed order. file_notes is present even without notes, as
// an empty array, so a reader need not test for it.
core::Result<std::string> patch_result_to_json(const PatchResult& result) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  w.key("blueprint");
  // Writes the blueprint as a complete object under its key, unlike the members-only function used
  // for loading and saving.
  core::write_app_blueprint(w, result.blueprint);
  w.key("updated_state");
  w.value(result.updated_state);
  w.key("file_notes");
  w.begin_array();
  for (const std::string& note : result.file_notes) w.string(note);
  w.end_array();
  w.end_object();
  // Tested once, after the last write, so a failure at any step is caught here. The half-written
  // text is then dropped and only the error returned.
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

// These strings are the names callers use; the handlers cannot be reached from outside by any
// other route.
void register_blueprint_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("load_app_blueprint", load_app_blueprint);
  dispatcher.add("save_app_blueprint", save_app_blueprint);
  dispatcher.add("set_app_blueprint_mode", set_app_blueprint_mode);
  dispatcher.add("compile_app_blueprint_patch", compile_app_blueprint_patch);
}

}  // namespace quorvel::commands
