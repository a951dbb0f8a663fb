// A tool built or changed with no model: the rule steps in their order.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::engine {

namespace {

// The buttons of the editor's row of parts, each with the words that name
// it in a request.
struct RowPart {
  std::string_view label;
  std::string_view kind;
  std::array<std::string_view, 3> words;
};

constexpr std::array<RowPart, 10> kRowParts{{
    {"Heading", "text.heading", {"heading", "headline", ""}},
    {"Table", "data.grid", {"table", "", ""}},
    {"Big number", "viz.metric", {"big number", "", ""}},
    {"Bar chart", "viz.bar", {"bar chart", "bar graph", "column chart"}},
    {"Donut chart", "viz.donut", {"donut", "doughnut", "pie chart"}},
    {"Checklist", "data.checklist", {"checklist", "check list", "tick list"}},
    {"Timeline", "data.timeline", {"timeline", "", ""}},
    {"Line chart", "viz.line", {"line chart", "line graph", "trend line"}},
    {"Notice", "text.callout", {"notice", "callout", ""}},
    {"File drop area", "media.dropzone", {"drop area", "drop zone", "dropzone"}},
}};

// For each part of the row of parts that the words name, that the tool has
// none of and that the rules left out: how to add it by hand.
std::vector<std::string> row_part_notes(std::string_view prompt, std::span<const core::WidgetNode> parts) {
  const std::string text = builder::normalised_words(prompt);
  std::vector<std::string> notes;
  for (const RowPart& part : kRowParts) {
    if (std::any_of(parts.begin(), parts.end(), [&](const core::WidgetNode& p) { return p.widget_type == part.kind; }))
      continue;
    if (!builder::text_mentions_any_phrase(text, part.words)) continue;
    const std::string label(part.label);
    notes.push_back("To add a part “" + label + "” yourself, press “" + label +
                    "” in the row of parts above the tool.");
  }
  return notes;
}

// The notes when the change leaves the tool as it was: first that nothing
// was changed and why, then how to add a part the words named, what the tool
// cannot do and what became of the files.
std::vector<std::string> notes_if_unchanged(RuleBuildCause cause, std::string_view no_model_why,
                                            std::string_view prompt, std::span<const core::WidgetNode> parts,
                                            std::span<const std::string> unmet,
                                            std::span<const std::string> file_notes) {
  std::vector<std::string> notes = {cause == RuleBuildCause::ModelFailed ? std::string(kNothingChangedByRuleAfterModelNote)
                                                                         : nothing_changed_by_rule_note(no_model_why)};
  for (std::string& note : row_part_notes(prompt, parts)) notes.push_back(std::move(note));
  notes.insert(notes.end(), unmet.begin(), unmet.end());
  notes.insert(notes.end(), file_notes.begin(), file_notes.end());
  return notes;
}

}  // namespace

core::Result<ToolChange> build_tool_by_rule(RuleSide& rules, const core::AppBlueprint& stored,
                                            const core::CompilePatchRequest& request, const core::json::Value& data,
                                            std::span<const core::ConnectorDescriptor> connectors,
                                            RuleBuildCause cause, std::string_view no_model_why) {
  const builder::JudgedRequest judged = rules.judge_file_purpose(request);
  const bool whole_tool = std::holds_alternative<core::PatchScope::Global>(request.scope.value);

  // Words no rule knows leave a tool that has parts as it was; the notes of
  // its parts are not read again for them, since they are not what was asked.
  if (whole_tool && !stored.widgets.empty() && !builder::any_sketch_box_part(stored.widgets) &&
      !rules.words_meet_a_rule(stored, judged, connectors)) {
    ToolChange nothing;
    nothing.notes_if_unchanged =
        notes_if_unchanged(cause, no_model_why, request.prompt, stored.widgets, rules.notes_for_unmet_asks(request.prompt),
                           judged.file_notes);
    nothing.notes = nothing.notes_if_unchanged;
    return nothing;
  }

  auto built = rules.choose_widgets(stored, judged, data, connectors);
  if (!built) return built;
  ToolChange change = std::move(*built);

  // Only a change of the whole tool gets rows, the notes about the build
  // and an icon; a region's or a part's change stays within its scope.
  if (whole_tool) rules.ensure_first_list_rows(judged, data, change);

  const std::vector<std::string> unmet =
      whole_tool ? rules.notes_for_unmet_asks(request.prompt) : std::vector<std::string>{};
  change.notes = judged.file_notes;
  if (whole_tool)
    for (std::string& note : row_part_notes(request.prompt, change.widgets)) change.notes.push_back(std::move(note));
  change.notes.insert(change.notes.end(), unmet.begin(), unmet.end());
  if (whole_tool) {
    change.notes.push_back(cause == RuleBuildCause::ModelFailed ? std::string(kBuiltByRuleAfterModelNote)
                                                                : built_by_rule_note(no_model_why));
  }
  change.notes_if_unchanged =
      notes_if_unchanged(cause, no_model_why, request.prompt, stored.widgets, unmet, judged.file_notes);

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
