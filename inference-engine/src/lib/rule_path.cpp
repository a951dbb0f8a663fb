// A tool built or changed with no model: the rule steps in their order.

#include <algorithm>
#include <utility>
#include <variant>

#include "quorvel/engine/engine_service.hpp"

namespace quorvel::engine {

core::Result<ToolChange> build_tool_by_rule(RuleSide& rules, const core::AppBlueprint& stored,
                                            const core::CompilePatchRequest& request, const core::json::Value& data,
                                            std::span<const core::ConnectorDescriptor> connectors,
                                            RuleBuildCause cause) {
  const builder::JudgedRequest judged = rules.judge_file_purpose(request);
  auto built = rules.choose_widgets(stored, judged, data, connectors);
  if (!built) return built;
  ToolChange change = std::move(*built);

  // Only a change of the whole tool gets rows, the notes about the build
  // and an icon; a region's or a part's change stays within its scope.
  const bool whole_tool = std::holds_alternative<core::PatchScope::Global>(request.scope.value);
  if (whole_tool) rules.ensure_first_list_rows(judged, data, change);

  change.notes = judged.file_notes;
  if (whole_tool) {
    for (std::string& note : rules.notes_for_unmet_asks(request.prompt)) change.notes.push_back(std::move(note));
    change.notes.emplace_back(cause == RuleBuildCause::ModelFailed ? kBuiltByRuleAfterModelNote : kBuiltByRuleNote);
  }

  if (whole_tool && !stored.icon) {
    const std::string name = change.title ? *change.title : stored.title;
    std::string what_for = change.description.value_or(std::string());
    what_for += ' ';
    what_for += request.prompt;
    if (auto glyph = rules.choose_icon(name, what_for)) change.icon = core::ToolIcon{std::move(*glyph), {}, {}};
  }

  const std::vector<std::string> ids = rules.widgets_in_patch_scope(stored, request.scope);
  const bool drawn_boxes_in_scope = std::any_of(stored.widgets.begin(), stored.widgets.end(), [&](const auto& w) {
    return w.widget_type == "sketch.box" && std::find(ids.begin(), ids.end(), w.id) != ids.end();
  });
  if (drawn_boxes_in_scope) rules.restore_sketch_boxes(stored, change.widgets);
  rules.tidy_tool_widgets(change.widgets, ids, drawn_boxes_in_scope);
  return change;
}

}  // namespace quorvel::engine
