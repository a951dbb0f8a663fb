#include "quorvel/factory/tool_change.hpp"
#include "quorvel/factory/write_lock.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/worked_out.hpp"

namespace quorvel::factory {

namespace {

using core::json::Value;

bool is_blank(std::string_view text) {
  return core::unicode::trim(text).empty();
}

// Replaces the first entry of `list` that `matches` in its place (through
// `replace`, which gets the old entry and the new one), else appends.
template <class T, class Match, class Replace>
void replace_or_append(std::vector<T>& list, T entry, Match matches, Replace replace) {
  auto it = std::find_if(list.begin(), list.end(), matches);
  if (it == list.end()) {
    list.push_back(std::move(entry));
  } else {
    replace(*it, std::move(entry));
  }
}

// A part keeps a title its owner locked, whatever the change brings.
void replace_part(core::WidgetNode& old_part, core::WidgetNode new_part) {
  if (old_part.title_locked) {
    new_part.title = std::move(old_part.title);
    new_part.title_locked = true;
  }
  old_part = std::move(new_part);
}

void replace_whole(auto& old_entry, auto new_entry) {
  old_entry = std::move(new_entry);
}

// Parts matched by id alone; `also_id` (not empty) also counts as a match.
void merge_parts(std::vector<core::WidgetNode>& parts, std::vector<core::WidgetNode> changed,
                 const std::string* also_id) {
  for (auto& part : changed) {
    const std::string id = part.id;
    replace_or_append(
        parts, std::move(part),
        [&](const core::WidgetNode& p) { return p.id == id || (also_id != nullptr && p.id == *also_id); },
        replace_part);
  }
}

void merge_regions(std::vector<core::RegionAnnotation>& regions, std::vector<core::RegionAnnotation> changed,
                   const std::string* also_id) {
  for (auto& region : changed) {
    const std::string id = region.id;
    replace_or_append(
        regions, std::move(region),
        [&](const core::RegionAnnotation& r) { return r.id == id || (also_id != nullptr && r.id == *also_id); },
        [](core::RegionAnnotation& old_region, core::RegionAnnotation new_region) {
          replace_whole(old_region, std::move(new_region));
        });
  }
}

void merge_by_scope(core::AppBlueprint& blueprint, const core::PatchScope& scope, core::ToolChange& change) {
  if (const auto* control = std::get_if<core::PatchScope::Control>(&scope.value)) {
    // One returned part stands for the selected part even under a new id;
    // with several, each is placed by its own id. Regions are not this
    // scope's business.
    const std::string* also = change.widgets.size() == 1 ? &control->widget_id : nullptr;
    merge_parts(blueprint.widgets, std::move(change.widgets), also);
  } else if (const auto* region = std::get_if<core::PatchScope::Region>(&scope.value)) {
    merge_regions(blueprint.regions, std::move(change.regions), &region->region_id);
    merge_parts(blueprint.widgets, std::move(change.widgets), nullptr);
  } else {
    merge_parts(blueprint.widgets, std::move(change.widgets), nullptr);
    merge_regions(blueprint.regions, std::move(change.regions), nullptr);
  }
}

void merge_formulas(std::vector<core::DeterministicFormula>& formulas,
                    std::vector<core::DeterministicFormula> changed) {
  for (auto& formula : changed) {
    const std::string id = formula.id;
    const std::string target = formula.target_state_key;
    replace_or_append(
        formulas, std::move(formula),
        [&](const core::DeterministicFormula& f) { return f.id == id || f.target_state_key == target; },
        [](core::DeterministicFormula& old_formula, core::DeterministicFormula new_formula) {
          replace_whole(old_formula, std::move(new_formula));
        });
  }
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What the change takes away: regions, formulas and pipe steps it names.
void remove_named(core::AppBlueprint& blueprint, const core::ToolChange& change) {
  std::erase_if(blueprint.regions,
                [&](const core::RegionAnnotation& r) { return listed(change.removed_region_ids, r.id); });
  std::erase_if(blueprint.deterministic_formulas, [&](const core::DeterministicFormula& f) {
    return listed(change.removed_formula_ids, f.id) || listed(change.removed_formula_ids, f.target_state_key);
  });
  if (change.removed_pipe_connectors.empty()) return;
  const std::size_t before = blueprint.connector_pipes.size();
  std::erase_if(blueprint.connector_pipes,
                [&](const core::PlanStep& step) { return listed(change.removed_pipe_connectors, step.connector_id); });
  if (blueprint.connector_pipes.size() != before)
    blueprint.connector_pipes = normalize_pipe_steps(std::move(blueprint.connector_pipes));
}

void merge_data(Value& data, const std::vector<std::string>& dropped_keys, const Value& seed) {
  if (!data.is_object()) return;
  // Only the parts' own keys (holding "__") and lists without a row may be
  // dropped, never a list of rows, so a change cannot lose the person's data.
  for (const auto& key : dropped_keys) {
    auto it = data.find(key);
    if (it == data.end()) continue;
    const bool empty_list = it->is_array() && it->empty();
    const bool own_key = key.find("__") != std::string::npos && !it->is_array();
    if (empty_list || own_key) data.erase(it);
  }
  if (!seed.is_object()) return;
  for (const auto& [key, value] : seed.items()) {
    if (value.is_array() && value.empty() && data.contains(key)) continue;
    data[key] = value;
  }
}

}  // namespace

MergedTool merge_tool_change(core::AppBlueprint blueprint, Value data, const core::CompilePatchRequest& request,
                             core::ToolChange change) {
  if (change.title && !is_blank(*change.title)) blueprint.title = std::move(*change.title);
  if (change.description && !is_blank(*change.description)) blueprint.description = std::move(*change.description);
  if (change.theme) blueprint.theme = std::move(*change.theme);
  if (change.pages) blueprint.pages = std::move(*change.pages);
  if (!blueprint.icon) blueprint.icon = std::move(change.icon);
  if (change.notify_flagged) blueprint.notify_flagged = *change.notify_flagged;
  if (std::holds_alternative<core::PatchScope::Global>(request.scope.value) && !is_blank(request.prompt)) {
    blueprint.global_prompt = request.prompt;
  }

  if (!change.removed_widget_ids.empty()) {
    const auto& removed = change.removed_widget_ids;
    std::erase_if(blueprint.widgets, [&removed](const core::WidgetNode& part) {
      return std::find(removed.begin(), removed.end(), part.id) != removed.end();
    });
  }
  remove_named(blueprint, change);
  merge_by_scope(blueprint, request.scope, change);

  auto pipes = normalize_pipe_steps(std::move(change.connector_pipes));
  if (!pipes.empty()) blueprint.connector_pipes = std::move(pipes);
  merge_formulas(blueprint.deterministic_formulas, std::move(change.deterministic_formulas));

  merge_data(data, change.dropped_state_keys, change.state_seed);
  data = apply_deterministic_formulas(blueprint.deterministic_formulas, data);
  return MergedTool{std::move(blueprint), std::move(data)};
}

namespace {

// A state key that a part of the tool shows: its binding, or a key its
// settings name (a progress bar's current_key, say).
bool shown_by_a_part(const core::AppBlueprint& tool, const std::string& key) {
  for (const core::WidgetNode& part : tool.widgets) {
    if (part.binding_key == key) return true;
    if (!part.props.is_object()) continue;
    for (const auto& [name, value] : part.props.items())
      if (value.is_string() && value.get_ref<const std::string&>() == key) return true;
  }
  return false;
}

bool works_out(const std::vector<core::DeterministicFormula>& formulas, const core::DeterministicFormula& f) {
  return std::any_of(formulas.begin(), formulas.end(), [&](const core::DeterministicFormula& g) {
    return g.target_state_key == f.target_state_key && g.expression == f.expression;
  });
}

// The keys of the formulas a change brings that matter to nobody: formulas
// that work out a key no part shows. None when the formulas after the change
// work out anything else than before (one taken away, a shown key or an
// expression changed); formulas that work out the same key the same way
// under another name count as the same.
std::optional<std::vector<std::string>> unseen_new_formula_keys(const core::AppBlueprint& stored,
                                                                const core::AppBlueprint& after) {
  std::vector<std::string> unseen;
  for (const core::DeterministicFormula& f : stored.deterministic_formulas)
    if (!works_out(after.deterministic_formulas, f)) return std::nullopt;
  for (const core::DeterministicFormula& f : after.deterministic_formulas) {
    if (works_out(stored.deterministic_formulas, f)) continue;
    if (shown_by_a_part(after, f.target_state_key)) return std::nullopt;
    unseen.push_back(f.target_state_key);
  }
  return unseen;
}

// Whether the merged tool is, to the person, the stored one.
bool leaves_tool_as_it_was(const core::AppBlueprint& stored, const Value& stored_data, const MergedTool& merged) {
  // The request kept as the tool's last one, and an icon picked for a tool
  // that had none, are no change the person asked for.
  core::AppBlueprint after = merged.blueprint;
  after.global_prompt = stored.global_prompt;
  after.icon = stored.icon;
  const std::optional<std::vector<std::string>> unseen = unseen_new_formula_keys(stored, after);
  if (!unseen) return false;
  after.deterministic_formulas = stored.deterministic_formulas;
  if (!core::records_equal(after, stored)) return false;
  // Worked-out values the stored data had not caught up with, and those of
  // formulas no part shows, are no change either.
  Value before = apply_deterministic_formulas(stored.deterministic_formulas, stored_data);
  Value now = merged.data;
  for (const std::string& key : *unseen) {
    if (before.is_object()) before.erase(key);
    if (now.is_object()) now.erase(key);
  }
  return core::json::json_equal(now, before);
}

}  // namespace

std::vector<std::string> notes_of_unchanged_tool(std::vector<std::string> notes) {
  const auto is = [](std::string_view note, std::string_view text) { return note == text; };
  const bool unusable = std::any_of(notes.begin(), notes.end(),
                                    [&](const std::string& n) { return is(n, builder::kAnswersUnusableNote); });
  const bool cut_off = std::any_of(notes.begin(), notes.end(),
                                   [&](const std::string& n) { return is(n, builder::kAnswersCutOffNote); });
  const auto says_nothing_changed = [](const std::string& n) { return n.starts_with("Nothing was changed"); };
  std::vector<std::string> out;
  if (unusable || cut_off) {
    // The model's answers were the cause: no note blames the words, and
    // none tells of parts settled by rule in a tool that was not changed.
    out.emplace_back(cut_off && !unusable ? engine::kNothingChangedAnswersCutOffNote
                                          : engine::kNothingChangedAnswersUnusableNote);
    for (std::string& note : notes)
      if (!says_nothing_changed(note) && !is(note, builder::kAnswersUnusableNote) &&
          !is(note, builder::kAnswersCutOffNote))
        out.push_back(std::move(note));
    return out;
  }
  // One note says that nothing was changed: the change's own, else ours.
  const auto own = std::find_if(notes.begin(), notes.end(), says_nothing_changed);
  out.push_back(own == notes.end() ? std::string(engine::kNothingChangedNote) : *own);
  for (auto it = notes.begin(); it != notes.end(); ++it)
    if (!says_nothing_changed(*it)) out.push_back(std::move(*it));
  return out;
}

FactoryTask<PatchedTool> run_blueprint_patch(const PatchServices& services, core::CompilePatchRequest request,
                                             std::span<const core::ConnectorDescriptor> connectors) {
  ToolWriteLock::Guard guard;
  if (services.write_lock) {
    auto locking = services.write_lock->lock();
    auto locked = co_await std::move(locking);
    if (!locked) co_return std::unexpected(std::move(locked.error()));
    guard = std::move(*locked);
  }

  auto read = services.files.read_blueprint(request.app_id);
  if (!read) co_return std::unexpected(std::move(read.error()));
  core::AppBlueprint blueprint = std::move(*read);
  auto data_read = services.files.read_data(request.app_id);
  Value data = data_read ? std::move(*data_read) : Value::object();

  auto answer = co_await services.engine.build_or_change_tool(blueprint, request, data, connectors);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  core::ToolChange change = std::move(*answer);

  std::vector<std::string> notes = std::move(change.notes);
  std::vector<std::string> unchanged_notes = std::move(change.notes_if_unchanged);
  const core::AppBlueprint stored = blueprint;
  const Value stored_data = data;
  MergedTool merged = merge_tool_change(std::move(blueprint), std::move(data), request, std::move(change));

  // A change that changes nothing writes nothing, announces nothing and
  // says so, rather than that the tool was built.
  if (leaves_tool_as_it_was(stored, stored_data, merged)) {
    if (unchanged_notes.empty()) unchanged_notes = notes_of_unchanged_tool(std::move(notes));
    co_return PatchedTool{stored, stored_data, std::move(unchanged_notes)};
  }

  auto written = services.files.write_blueprint_files(request.app_id, merged.blueprint);
  if (!written) co_return std::unexpected(std::move(written.error()));
  auto written_data = services.files.write_data(request.app_id, merged.data);
  if (!written_data) co_return std::unexpected(std::move(written_data.error()));

  core::publish_event(services.events, core::events::BlueprintUpdated{request.app_id, *written, *written_data});
  co_return PatchedTool{std::move(*written), std::move(*written_data), std::move(notes)};
}

}  // namespace quorvel::factory
