// The pipeline of one build-or-change request with the model ready: the
// attached files judged, the rule base, the build, then the later passes in
// their fixed order over the one result. A stop seen after any pass ends
// the request with the stop error, so nothing built after a stop is
// answered as a success.

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "quorvel/builder/build_stop.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/figure_collectors.hpp"
#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/decisions/file_purpose.hpp"
#include "quorvel/builder/decisions/group_column.hpp"
#include "quorvel/builder/decisions/icon_picture.hpp"
#include "quorvel/builder/decisions/metric_rows.hpp"
#include "quorvel/builder/decisions/row_rules.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/column_sums.hpp"
#include "quorvel/builder/phrases/counter_settings.hpp"
#include "quorvel/builder/phrases/figure_titles.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/phrases/targets.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/list_differences.hpp"
#include "quorvel/builder/words/part_tests.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

bool has_prop(const core::WidgetNode& part, std::string_view key) {
  return part.props.is_object() && part.props.contains(std::string(key));
}

bool has_warn_settings(std::span<const core::WidgetNode> parts) {
  return std::any_of(parts.begin(), parts.end(), [](const core::WidgetNode& part) {
    return has_prop(part, "warn_minutes_left") || has_prop(part, "alarm_after_minutes");
  });
}

bool warns_on_result(const core::WidgetNode& part) {
  if (part.widget_type != "action.workings" || !has_prop(part, "results")) return false;
  const json::Value& results = part.props["results"];
  return results.is_array() && std::any_of(results.begin(), results.end(), [](const json::Value& result) {
           return result.is_object() && result.contains("warn") && result["warn"].is_object();
         });
}

CoveredAsks covered_asks(std::span<const core::WidgetNode> parts, bool had_parts) {
  CoveredAsks facts;
  facts.changed_tool = had_parts;
  facts.warns_on_time = has_warn_settings(parts);
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type == "action.workings") facts.has_workings = true;
    if (warns_on_result(part)) facts.warns_on_result = true;
  }
  return facts;
}

bool had_part(const core::AppBlueprint& tool, std::string_view id) {
  return std::any_of(tool.widgets.begin(), tool.widgets.end(), [&](const core::WidgetNode& w) { return w.id == id; });
}

// "“Jobs” now flags its rows: Over 500, Late."
std::string flags_rows_note(const core::WidgetNode& table, std::span<const json::Value> rules) {
  std::string labels;
  for (const json::Value& rule : rules) {
    if (!rule.is_object() || !rule.contains("label") || !rule["label"].is_string()) continue;
    if (!labels.empty()) labels += ", ";
    labels += rule["label"].get_ref<const std::string&>();
  }
  std::string note = "“";
  note.append(table.title).append("” now flags its rows: ").append(labels).append(".");
  return note;
}

// Row rules for each table the request asks to flag rows of, one at a time.
// A table the person locked keeps its rules. A table the tool already had
// keeps the rules it holds too: a new rule takes the place of the one on the
// same column with the same test, and the others stay. Answers a note for
// each table of the tool that got rules.
boost::asio::awaitable<std::vector<std::string>> plan_table_rules(ModelAccess& model, std::string_view request,
                                                                  const core::AppBlueprint& tool,
                                                                  ToolBuildResult& result) {
  std::vector<std::string> notes;
  const std::size_t count = result.widgets.size();
  for (std::size_t at = 0; at < count; ++at) {
    if (result.widgets[at].widget_type != "data.grid" || is_locked(result.widgets[at])) continue;
    auto task = plan_row_rules(model, request, result.widgets[at]);
    std::vector<json::Value> rules = co_await std::move(task);
    if (rules.empty()) continue;
    core::WidgetNode& part = result.widgets[at];
    if (!part.props.is_object()) part.props = json::Value::object();
    const bool had = had_part(tool, part.id);
    const json::Value before = part.props.value("row_rules", json::Value());
    const auto stored = part.props.find("row_rules");
    const bool merged = had && stored != part.props.end() && stored->is_array();
    // A rule the table holds already keeps its place.
    if (merged)
      std::erase_if(rules, [&](const json::Value& rule) {
        return std::any_of(stored->begin(), stored->end(),
                           [&](const json::Value& held) { return json::json_equal(held, rule); });
      });
    const std::string note = flags_rows_note(part, rules);
    if (merged)
      merge_row_rules(part, std::move(rules));
    else
      part.props["row_rules"] = json::Value(std::move(rules));
    if (had && !json::json_equal(before, part.props["row_rules"])) notes.push_back(note);
  }
  co_return notes;
}

// The sheet-or-rows pass works on the tool as a blueprint; its parts and
// description are the result's while it runs.
boost::asio::awaitable<void> sheet_or_rows(const BuildContext& context, const core::AppBlueprint& tool,
                                           std::optional<std::span<const std::string>> part_ids,
                                           std::string_view request, ToolBuildResult& result) {
  core::AppBlueprint sheet;
  sheet.app_id = tool.app_id;
  sheet.title = result.title.value_or(tool.title);
  sheet.description = result.description.value_or(tool.description);
  sheet.widgets = std::move(result.widgets);
  const std::string description_before = sheet.description;
  const SheetBuild build{context.model, context.stop, [&context](std::string_view app_id, std::string_view label) {
                           context.report(app_id, 0, 0, label);
                         }};
  auto task = decide_sheet_or_rows(build, part_ids, request, sheet, result.notes);
  co_await std::move(task);
  result.widgets = std::move(sheet.widgets);
  if (sheet.description != description_before) result.description = std::move(sheet.description);
}

boost::asio::awaitable<void> wire(const BuildContext& context, std::string_view request,
                                  std::span<const core::ConnectorDescriptor> connectors,
                                  std::optional<std::span<const std::string>> part_ids, ToolBuildResult& result) {
  const std::vector<ServiceEntry> sources = outside_sources_of(connectors);
  auto task =
      wire_tool(context.model, WiredTool{result.widgets, result.notes}, request, sources, part_ids, &context.stop);
  co_await std::move(task);
}

boost::asio::awaitable<void> choose_icon(const BuildContext& context, const core::AppBlueprint& tool,
                                         ToolBuildResult& result) {
  const std::string name = result.title.value_or(tool.title);
  const std::string description = result.description.value_or(tool.description);
  auto task = choose_icon_picture(name, description, context.model);
  std::optional<std::string> glyph = co_await std::move(task);
  if (glyph) result.icon = core::ToolIcon{std::move(*glyph), {}, {}};
}

}  // namespace

boost::asio::awaitable<core::Result<ToolBuildResult>> build_tool_request(
    const core::AppBlueprint& tool, const core::CompilePatchRequest& request, const json::Value& data,
    std::span<const core::ConnectorDescriptor> connectors, BaseToolChoice choose_base, ModelAccess& model,
    BuildProgressSink progress, std::chrono::milliseconds outline_retry_pause) {
  // This request's own stop token: a stop of this tool's build reaches it,
  // and closes the model request in flight.
  const ToolBuild token(request.app_id);
  const std::unique_ptr<ModelAccess> stoppable = model.stopped_by(token.build_stop_flag());
  // Every step of this build takes an answer that does not fit its schema as
  // a failed one; how many there were decides a note at the end.
  SchemaHeldModel held(stoppable ? *stoppable : model);
  ModelAccess& engine = held;
  // A stop pressed after the engine took the request but before this token
  // was registered reached only the engine's: it still counts.
  if (build_stop_requested(request.app_id)) co_return std::unexpected(build_stopped_error());
  const BuildContext context{engine, token.build_stop_flag(), std::move(progress), outline_retry_pause, &data};
  const bool global = std::holds_alternative<core::PatchScope::Global>(request.scope.value);
  const bool had_parts = !tool.widgets.empty();
  const std::string_view prompt = request.prompt;
  const auto stopped = [&context] { return context.stopped(); };

  auto judge_task = judge_file_purpose(engine, request);
  const JudgedRequest judged = co_await std::move(judge_task);
  ToolBuildResult base = choose_base(tool, judged.rule_request, data, connectors);

  std::optional<ToolBuildResult> built;
  {
    const std::vector<ServiceEntry> entries = outside_sources_of(connectors);
    const std::vector<json::Value>* file_columns = judged.file_table ? &judged.file_table->columns : nullptr;
    auto build_task = build_tool(std::move(base), context, tool, judged.build_request, entries, file_columns);
    core::Result<ToolBuildResult> answer = co_await std::move(build_task);
    if (!answer) co_return answer;
    built = std::move(*answer);
  }
  ToolBuildResult& result = *built;
  if (stopped()) co_return std::unexpected(build_stopped_error());

  const bool new_tool = global && !had_parts;
  if (global) ensure_first_list_rows(judged.file_table, data, result);
  if (new_tool) {
    set_metric_figures(result);
    set_counter_targets(prompt, result);
    add_date_views(result);
  }
  if (new_tool && !judged.file_table) {
    auto sheet_task = sheet_or_rows(context, tool, std::nullopt, prompt, result);
    co_await std::move(sheet_task);
    if (stopped()) co_return std::unexpected(build_stopped_error());
  }

  std::vector<std::string> notes = judged.file_notes;
  for (std::string& note : result.notes) notes.push_back(std::move(note));
  result.notes = std::move(notes);

  if (global) {
    const CoveredAsks facts = covered_asks(result.widgets, had_parts);
    for (std::string& note : retain_notes_not_covered(notes_for_unmet_asks(prompt), facts))
      result.notes.push_back(std::move(note));
    if (asks_to_flag_rows(prompt)) {
      auto rules_task = plan_table_rules(engine, prompt, tool, result);
      const std::vector<std::string> flagged = co_await std::move(rules_task);
      if (stopped()) co_return std::unexpected(build_stopped_error());
      // A change that found nothing else to do has changed the tool now: it
      // no longer says that nothing was changed, and says what it did.
      const auto says_nothing_changed = [](const std::string& note) {
        return note.starts_with("Nothing was changed: ");
      };
      if (!flagged.empty() && std::any_of(result.notes.begin(), result.notes.end(), says_nothing_changed)) {
        std::erase_if(result.notes, says_nothing_changed);
        result.notes.insert(result.notes.end(), flagged.begin(), flagged.end());
      }
    }
    reminder_note(result);
  }

  if (new_tool) {
    auto metric_task = choose_metric_rows(result.widgets, std::nullopt, prompt, engine, &context.stop);
    co_await std::move(metric_task);
    if (stopped()) co_return std::unexpected(build_stopped_error());
    auto wire_task = wire(context, prompt, connectors, std::nullopt, result);
    co_await std::move(wire_task);
    if (stopped()) co_return std::unexpected(build_stopped_error());
    auto group_task = choose_group_columns(engine, prompt, result.widgets, std::nullopt, context.stop);
    co_await std::move(group_task);
    if (stopped()) co_return std::unexpected(build_stopped_error());
    auto settings_task = settle_part_settings(engine, prompt, result, std::nullopt, context.stop);
    co_await std::move(settings_task);
    if (stopped()) co_return std::unexpected(build_stopped_error());
    settle_amount_boxes(prompt, result);
    judge_column_sums(result, prompt);
    row_at_a_time_note(result, prompt);
    title_figures_for_what_they_work_out(result, prompt);
    tool_outline_text(result);
  }

  if (had_parts) {
    const std::vector<std::string> ids = ids_new_or_rewired(result.widgets, tool);
    if (!ids.empty()) {
      const std::span<const std::string> filter(ids);
      auto metric_task = choose_metric_rows(result.widgets, filter, prompt, engine, &context.stop);
      co_await std::move(metric_task);
      if (stopped()) co_return std::unexpected(build_stopped_error());
      auto wire_task = wire(context, prompt, connectors, filter, result);
      co_await std::move(wire_task);
      if (stopped()) co_return std::unexpected(build_stopped_error());
      auto sheet_task = sheet_or_rows(context, tool, filter, prompt, result);
      co_await std::move(sheet_task);
      if (stopped()) co_return std::unexpected(build_stopped_error());
      auto group_task = choose_group_columns(engine, prompt, result.widgets, filter, context.stop);
      co_await std::move(group_task);
      if (stopped()) co_return std::unexpected(build_stopped_error());
      keep_settings_not_named_in_request(prompt, tool.widgets, result, filter);
      auto settings_task = settle_part_settings(engine, prompt, result, filter, context.stop);
      co_await std::move(settings_task);
      if (stopped()) co_return std::unexpected(build_stopped_error());
    }
  }

  if (has_warn_settings(result.widgets)) drop_reminder_notes(result.notes);
  keep_what_the_tool_uses(tool, data, new_tool, result);

  if (global && !tool.icon) {
    auto icon_task = choose_icon(context, tool, result);
    co_await std::move(icon_task);
  }
  if (stopped()) co_return std::unexpected(build_stopped_error());
  const bool told = std::find(result.notes.begin(), result.notes.end(), kOutlineUnusableNote) != result.notes.end();
  if (held.misfits() > 0 && !told) result.notes.emplace_back(kAnswersUnusableNote);
  // The note of an outline cut off says so already.
  const bool told_cut = std::any_of(result.notes.begin(), result.notes.end(), [](const std::string& note) {
    return note.find("cut off before it was complete") != std::string::npos;
  });
  if (held.cut_offs() > 0 && !told_cut) result.notes.emplace_back(kAnswersCutOffNote);
  co_return std::move(result);
}

}  // namespace quorvel::builder
