// A tool built or changed with no model: the rule steps in their order.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvel/builder/changes/table_overrides.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/refusals.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/fallback/big_number_formulas.hpp"
#include "quorvel/fallback/widget_choice.hpp"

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

// For each part of the row of parts that the words ask for (not those they
// refuse), that the tool has none of and that the rules left out: how to
// add it by hand.
std::vector<std::string> row_part_notes(std::string_view prompt, std::span<const core::WidgetNode> parts) {
  const std::string text = builder::split_refusals(prompt).wanted;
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

// The word or words after `lead` in the normalised text, up to `max`, with
// leading articles passed over; empty when the lead is not there.
std::string words_after(std::string_view text, std::string_view lead, std::size_t max) {
  const std::size_t at = text.find(lead);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + lead.size());
  std::string out;
  std::size_t taken = 0;
  while (!rest.empty() && taken < max) {
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (word.empty()) continue;
    if (taken == 0 && (word == "the" || word == "a" || word == "an" || word == "its" || word == "my")) continue;
    if (word == "please" || word == "and" || word == "to" || word == "in" || word == "of" || word == "column") break;
    // How an order goes is no part of the column's name.
    if (word == "oldest" || word == "newest" || word == "latest" || word == "earliest" || word == "highest" ||
        word == "lowest" || word == "first" || word == "last" || word == "ascending" || word == "descending")
      break;
    out += (out.empty() ? "" : " ") + std::string(word);
    ++taken;
  }
  return out;
}

// For words no rule carries out that the tool's own controls do: which
// control does it (a column by Add column, an order by the table's
// headings, a chart or a countdown from the row of parts).
std::vector<std::string> by_hand_notes(std::string_view prompt, const core::AppBlueprint& stored,
                                       const core::json::Value& data) {
  const std::string text = builder::split_refusals(prompt).wanted;
  std::vector<std::string> notes;
  const fallback::ShownTable shown = fallback::shown_table(stored.widgets, data);
  const bool table = !shown.list.empty();
  std::string column = words_after(text, " column for ", 3);
  if (column.empty()) column = words_after(text, " column called ", 3);
  if (column.empty()) column = words_after(text, " column named ", 3);
  std::string key = column;
  std::replace(key.begin(), key.end(), ' ', '_');
  const bool there = std::find(shown.columns.begin(), shown.columns.end(), key) != shown.columns.end();
  if (!column.empty() && table && !there) {
    notes.push_back("To add a column \u201c" + column + "\u201d yourself, type it into New column under the table and press "
                    "Add column.");
  }
  // "sort by date", "sort the rows by year, oldest first", "order them by
  // amount": the column after the words of sorting.
  std::string order;
  for (std::string_view lead : {" sort by ", " order by ", " sort the rows by ", " sort them by ", " sort it by ",
                                " sort the table by ", " order the rows by ", " order them by ", " sorted by ",
                                " ordered by "}) {
    order = words_after(text, lead, 2);
    if (!order.empty()) break;
  }
  if (!order.empty() && table) {
    notes.push_back("To sort by " + order + ", press the \u201c" + order +
                    "\u201d heading of the table; press it again to sort the other way. Or select the table and write "
                    "how to sort it under What should this show or work out?, then press Update this part.");
  }
  const bool row_part_named = builder::text_mentions_any_phrase(text, {"bar chart", "bar graph", "line chart", "line graph", "donut", "pie chart"});
  if (!row_part_named && builder::text_mentions_any_phrase(text, {"chart", "graph"})) {
    notes.push_back("To add a chart yourself, press \u201cBar chart\u201d, \u201cDonut chart\u201d or \u201cLine chart\u201d "
                    "in the row of parts above the tool.");
  }
  if (builder::text_mentions_any_phrase(text, {"countdown", "days until", "days to go", "count down"})) {
    notes.push_back("To add a countdown yourself, press \u201cMore parts\u2026\u201d in the row of parts above the tool and "
                    "add \u201cDays to a date\u201d.");
  }
  return notes;
}

// The notes when the change leaves the tool as it was: first that nothing
// was changed and why, then what became of a part the words refused, how to
// add a part the words named, what the tool cannot do and what became of
// the files.
std::vector<std::string> notes_if_unchanged(RuleBuildCause cause, std::string_view no_model_why,
                                            std::string_view prompt, const core::AppBlueprint& stored,
                                            const core::json::Value& data, std::span<const std::string> unmet,
                                            std::span<const std::string> file_notes) {
  const std::span<const core::WidgetNode> parts = stored.widgets;
  std::vector<std::string> notes = {cause == RuleBuildCause::ModelFailed ? std::string(kNothingChangedByRuleAfterModelNote)
                                                                         : nothing_changed_by_rule_note(no_model_why)};
  for (std::string& note : fallback::fallback_refusal_notes(stored, prompt)) notes.push_back(std::move(note));
  for (std::string& note : row_part_notes(prompt, parts)) notes.push_back(std::move(note));
  for (std::string& note : by_hand_notes(prompt, stored, data)) notes.push_back(std::move(note));
  notes.insert(notes.end(), unmet.begin(), unmet.end());
  notes.insert(notes.end(), file_notes.begin(), file_notes.end());
  return notes;
}

// What was taken off the tool as the words asked; its rows stay.
std::string taken_away_note(const core::AppBlueprint& stored, std::span<const std::string> ids) {
  std::vector<std::string> titles;
  for (const core::WidgetNode& part : stored.widgets)
    if (std::find(ids.begin(), ids.end(), part.id) != ids.end()) titles.push_back("\u201c" + part.title + "\u201d");
  std::string list;
  for (std::size_t i = 0; i < titles.size(); ++i)
    list += (i == 0 ? "" : i + 1 == titles.size() ? " and " : ", ") + titles[i];
  return "Took " + list + " off the tool, as asked. Its rows are kept.";
}

}  // namespace

core::Result<core::ToolChange> build_tool_by_rule(RuleSide& rules, const core::AppBlueprint& stored,
                                                  const core::CompilePatchRequest& request,
                                                  const core::json::Value& data,
                                                  std::span<const core::ConnectorDescriptor> connectors,
                                                  RuleBuildCause cause, std::string_view no_model_why) {
  const builder::JudgedRequest judged = rules.judge_file_purpose(request);
  const bool whole_tool = std::holds_alternative<core::PatchScope::Global>(request.scope.value);

  // Words no rule knows leave a tool that has parts as it was; the notes of
  // its parts are not read again for them, since they are not what was asked.
  if (whole_tool && !stored.widgets.empty() && !builder::any_sketch_box_part(stored.widgets) &&
      !rules.words_meet_a_rule(stored, judged, connectors)) {
    core::ToolChange nothing;
    nothing.notes_if_unchanged =
        notes_if_unchanged(cause, no_model_why, request.prompt, stored, data, rules.notes_for_unmet_asks(request.prompt),
                           judged.file_notes);
    nothing.notes = nothing.notes_if_unchanged;
    keep_rows_the_tool_holds(nothing, request, data);
    return nothing;
  }

  auto built = rules.choose_widgets(stored, judged, data, connectors);
  if (!built) return built;
  core::ToolChange change = std::move(*built);
  // What the rules said of the one part a change was for: what they could
  // not give it, and why it was left as it was. The part choice's notes of
  // any other change are the file notes' to replace.
  const bool one_part = std::holds_alternative<core::PatchScope::Control>(request.scope.value);
  std::vector<std::string> part_notes = one_part ? std::move(change.notes) : std::vector<std::string>{};
  std::vector<std::string> part_unchanged =
      one_part ? std::move(change.notes_if_unchanged) : std::vector<std::string>{};

  // Only a change of the whole tool gets rows, the notes about the build
  // and an icon; a region's or a part's change stays within its scope.
  if (whole_tool) rules.ensure_first_list_rows(judged, data, change);

  const std::vector<std::string> unmet =
      whole_tool ? rules.notes_for_unmet_asks(request.prompt) : std::vector<std::string>{};
  change.notes = std::move(part_notes);
  change.notes.insert(change.notes.end(), judged.file_notes.begin(), judged.file_notes.end());
  if (whole_tool && !change.removed_widget_ids.empty())
    change.notes.push_back(taken_away_note(stored, change.removed_widget_ids));
  if (whole_tool)
    for (std::string& note : row_part_notes(request.prompt, change.widgets)) change.notes.push_back(std::move(note));
  change.notes.insert(change.notes.end(), unmet.begin(), unmet.end());
  // Columns the words of a new tool named that the rules did not make are
  // said, with how to make them.
  if (whole_tool && stored.widgets.empty()) {
    if (auto missing = fallback::missing_columns_note(change.widgets, data, request.prompt))
      change.notes.push_back(std::move(*missing));
  }
  if (whole_tool) {
    change.notes.push_back(cause == RuleBuildCause::ModelFailed ? std::string(kBuiltByRuleAfterModelNote)
                                                                : built_by_rule_note(no_model_why));
  }
  change.notes_if_unchanged =
      notes_if_unchanged(cause, no_model_why, request.prompt, stored, data, unmet, judged.file_notes);
  // Words the rules read for the part but could give it nothing of say so,
  // in one note; the rules were not missing.
  if (!part_unchanged.empty()) {
    change.notes_if_unchanged = {"Nothing was changed: " + part_unchanged.front()};
    change.notes_if_unchanged.insert(change.notes_if_unchanged.end(), judged.file_notes.begin(),
                                     judged.file_notes.end());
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
  keep_rows_the_tool_holds(change, request, data);
  // The person's own sums give way to a recipe the rules rewrote, as they do
  // to the model's.
  builder::settle_table_overrides(stored, data, change);
  return change;
}

}  // namespace quorvel::engine
