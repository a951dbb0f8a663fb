/*
 * Turns a request about an existing tool into a new result, an empty answer or the error for a
 * stopped build. A working-out sheet and a quick refinement get the first chance to answer.
 * Otherwise the model lists the changes, or a request about one control becomes a single made
 * change, and the rewritten list runs through the settings pass, the change loop and the closing
 * steps. All of them work on one ChangeState, and the stop is looked at after each awaited stage.
 */
#include <algorithm>
#include <variant>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/decisions/part_settings.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"
#include "quorvel/builder/phrases/list_columns.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// A value that is no object, a missing key and a value that is no text all give the empty text, so
// callers need to test only for that.
std::string text_field(const json::Value& change, const char* key) {
  if (!change.is_object()) return {};
  const auto it = change.find(key);
  if (it == change.end() || !it->is_string()) return {};
  return std::string(unicode::trim(it->get_ref<const std::string&>()));
}

bool is_global(const core::PatchScope& scope) {
  return std::holds_alternative<core::PatchScope::Global>(scope.value);
}
bool is_region(const core::PatchScope& scope) {
  return std::holds_alternative<core::PatchScope::Region>(scope.value);
}

// The main list is "activities" when a part shows it or the tool has a map.
bool uses_activities(const core::AppBlueprint& tool) {
  return std::any_of(tool.widgets.begin(), tool.widgets.end(), [](const core::WidgetNode& w) {
    return w.binding_key == "activities" || w.widget_type == "data.map";
  });
}

// The settings pass over every part, for a request that listed no change.
boost::asio::awaitable<std::optional<ToolBuildResult>> settings_over_all_parts(ChangeState& state) {
  // The settings are made in a copy, and state.result is moved out only when there are notes. On
  // an empty return the caller can therefore still use state.result.
  std::vector<core::WidgetNode> copy = state.former.widgets;
  std::vector<std::string> notes;
  std::vector<std::string> kept;
  for (core::WidgetNode& part : copy) {
    // What was set so far may still be returned; change_tool looks at the stop again and drops it.
    if (state.stopped()) break;
    if (is_locked(part)) continue;
    if (library::options_of_part(part.widget_type).empty()) continue;
    // Copied afresh for each part, so later parts are set with the earlier parts' new settings in
    // view.
    const std::vector<core::WidgetNode> now = copy;
    auto task = set_part_settings(state.engine.model, now, state.request_text, part, true);
    PartSettingsOutcome outcome = co_await std::move(task);
    notes.insert(notes.end(), outcome.notes.begin(), outcome.notes.end());
    kept.insert(kept.end(), outcome.kept_keys.begin(), outcome.kept_keys.end());
  }
  if (notes.empty()) co_return std::nullopt;
  ToolBuildResult answer = std::move(state.result);
  answer.widgets = std::move(copy);
  answer.description.reset();
  answer.notes.insert(answer.notes.end(), notes.begin(), notes.end());
  state.kept_keys.insert(state.kept_keys.end(), kept.begin(), kept.end());
  co_return answer;
}

// The path of a request whose rewritten list holds no change.
boost::asio::awaitable<std::optional<ToolBuildResult>> nothing_listed(ChangeState& state) {
  // For the whole tool, tries in turn a wish to round, a wish to round down that cannot be met,
  // and the settings of all parts, and ends with a note that nothing changed. A narrower scope
  // gets an empty answer.
  const bool global = is_global(state.request.scope);
  if (global) {
    const std::string lowered = padded_form(state.request_text, {});
    if (const std::optional<std::string> rounding = rounding_from_words(lowered)) {
      static constexpr std::array<std::string_view, 4> kStops = {".", ",", "?", "'"};
      // Rounded in a copy: when no column is altered there are no notes, the copy is dropped and
      // the settings pass below gets its turn.
      std::vector<core::WidgetNode> parts = state.former.widgets;
      const std::vector<std::string> notes =
          round_worked_out_columns(parts, padded_form(state.request_text, kStops), *rounding);
      if (!notes.empty()) {
        ToolBuildResult answer = std::move(state.result);
        answer.widgets = std::move(parts);
        answer.description.reset();
        answer.notes.insert(answer.notes.end(), notes.begin(), notes.end());
        co_return answer;
      }
    } else if (const std::vector<std::string> notes = cannot_round_down(state.former.widgets);
               asks_to_round_down(lowered) && !notes.empty()) {
      ToolBuildResult answer = std::move(state.result);
      // The parts go back as they were; only the notes are new.
      answer.widgets = state.former.widgets;
      answer.description.reset();
      answer.notes.insert(answer.notes.end(), notes.begin(), notes.end());
      co_return answer;
    }
  }
  if (!global) co_return std::nullopt;
  auto task = settings_over_all_parts(state);
  std::optional<ToolBuildResult> set = co_await std::move(task);
  if (set) co_return set;
  co_return nothing_changed_note(state.former.widgets, state.request_text, std::move(state.result));
}

}  // namespace

// The texts are given by place, so their order must stay that of the members of ChangeFields.
ChangeFields change_fields(const json::Value& change) {
  return {text_field(change, "change"), text_field(change, "part"), text_field(change, "list"),
          text_field(change, "words")};
}

// Writes the same four keys that change_fields reads, so a made change can go through the same
// steps as one from the model.
json::Value made_change(std::string_view change, std::string_view part, std::string_view list, std::string_view words) {
  return json::Value::object({{"change", std::string(change)},
                              {"list", std::string(list)},
                              {"part", std::string(part)},
                              {"words", std::string(words)}});
}

// Lower-cases the request and puts a blank at each end, so a search for a word with blanks around
// it also finds the first and last word. With "," and "." blanked, "Round cost, please." becomes "
// round cost  please  ".
std::string padded_form(std::string_view request, std::span<const std::string_view> blanked) {
  std::string lowered = unicode::to_lower(request);
  for (const std::string_view mark : blanked) {
    // An empty mark would be found at every place and add blanks without end.
    if (mark.empty()) continue;
    // The search goes on behind the blank just written, so it ends even if the mark is itself a
    // blank.
    for (std::size_t at = lowered.find(mark); at != std::string::npos; at = lowered.find(mark, at + 1))
      lowered.replace(at, mark.size(), " ");
  }
  return " " + lowered + " ";
}

boost::asio::awaitable<core::Result<std::optional<ToolBuildResult>>> change_tool(
    ToolBuildResult result, const BuildContext& engine, const core::AppBlueprint& former,
    const core::CompilePatchRequest& request, std::span<const ServiceEntry> connected_sources) {
  // The result is moved into the state here; from now on only state.result may be used.
  ChangeState state{engine, former, request, connected_sources, std::move(result)};
  state.request_text = std::string(unicode::trim(request.prompt));
  const auto stopped = [] {
    return core::Result<std::optional<ToolBuildResult>>(std::unexpected(build_stopped_error()));
  };
  if (state.stopped()) co_return stopped();

  const bool has_sheet = std::any_of(former.widgets.begin(), former.widgets.end(),
                                     [](const core::WidgetNode& w) { return w.widget_type == "action.workings"; });
  if (has_sheet) {
    // The sheet's progress is reported as 0 of 0, since no changes have been counted yet.
    const SheetBuild sheet{
        engine.model, engine.stop,
        [&engine](std::string_view app_id, std::string_view label) { engine.report(app_id, 0, 0, label); },
        engine.data};
    auto task = change_workings_sheet(sheet, former, request, state.result);
    std::optional<ToolBuildResult> changed = co_await std::move(task);
    if (state.stopped()) co_return stopped();
    // Without an answer the request goes on below, just as for a tool that has no sheet.
    if (changed) co_return changed;
  }

  // Runs before activities, description and lists are filled in, so it cannot count on them.
  if (is_global(request.scope)) {
    if (std::optional<ToolBuildResult> refined = quick_refinement(state)) co_return refined;
  }

  state.activities = uses_activities(former);
  state.description = former.description;
  state.lists = change_lists(former.widgets);

  if (is_region(request.scope)) co_return std::optional<ToolBuildResult>();
  if (is_global(request.scope)) {
    auto task = ask_tool_changes(state);
    std::optional<std::vector<json::Value>> asked = co_await std::move(task);
    if (state.stopped()) co_return stopped();
    // No list at all gives an empty answer; a list without entries goes on and is dealt with by
    // nothing_listed.
    if (!asked) co_return std::optional<ToolBuildResult>();
    state.changes = std::move(*asked);
  } else {
    // Global and region scopes are dealt with above, so the scope must hold a Control here;
    // std::get throws on anything else.
    const auto& control = std::get<core::PatchScope::Control>(request.scope.value);
    state.changes.push_back(made_change("change_part", control.widget_id, "none", state.request_text));
  }

  // Must come before the count and the passes: handled and unchanged hold positions in this list,
  // so its order has to stand from then on.
  rewrite_changes(state.changes, former, state.request_text);

  if (state.changes.empty()) {
    auto task = nothing_listed(state);
    std::optional<ToolBuildResult> answer = co_await std::move(task);
    if (state.stopped()) co_return stopped();
    co_return answer;
  }

  // The passes edit this copy, and former stays as it was for comparison and lookup.
  state.result.widgets = former.widgets;
  state.result.description.reset();
  const core::WidgetNode* first_table = nullptr;
  for (const core::WidgetNode& w : former.widgets)
    if (w.widget_type == "data.grid") {
      first_table = &w;
      break;
    }
  // The page of the first table, or empty when the tool has none.
  state.page = first_table != nullptr ? library::widget_page(*first_table) : std::string();
  state.columns = pick_list_columns(json::Value(), former, state.activities);
  state.total = static_cast<std::uint32_t>(state.changes.size());
  state.changed = false;

  // Comes ahead of the change loop, which skips a sole change when longest_since is set.
  longest_since_column(state);
  {
    auto task = settings_pass_over_changes(state);
    co_await std::move(task);
  }
  if (state.stopped()) co_return stopped();
  {
    auto task = run_change_loop(state);
    co_await std::move(task);
  }
  if (state.stopped()) co_return stopped();
  {
    auto task = settings_after_changes(state);
    co_await std::move(task);
  }
  if (state.stopped()) co_return stopped();
  // The stop is not looked at here again after this point, so the change is carried through to its
  // answer.
  follow_up_rules(state);
  co_return close_change(state);
}

}  // namespace quorvel::builder
