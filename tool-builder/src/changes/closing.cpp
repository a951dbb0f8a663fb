/*
 * Ends a change run by deciding whether there is anything to answer and then settling the final
 * widgets against state.former. The passes that regroup and fill in widgets run first, locked
 * parts are restored after them, and the removed ids are worked out last, with emptied regions
 * following from those ids. The result is moved out of the state, so state.result must not be
 * relied on afterwards.
 */
#include <algorithm>
#include <variant>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/part_tests.hpp"

namespace quorvel::builder {

// Without a change or a note, a Global request still gets a nothing-changed note, while any other
// scope gets nullopt. A note alone is enough for a full answer.
std::optional<ToolBuildResult> close_change(ChangeState& state) {
  const bool global = std::holds_alternative<core::PatchScope::Global>(state.request.scope.value);
  const bool noted = state.result.notes.size() > 0;
  if (!state.changed && !noted) {
    if (!global) return std::nullopt;
    return nothing_changed_note(state.former.widgets, state.request_text, std::move(state.result));
  }
  ToolBuildResult answer = std::move(state.result);
  group_widgets_by_page(answer.widgets);
  set_metric_figures(answer, &state.former);
  for (std::string& note : notes_of_parts_reading_taken_columns(state, answer.widgets))
    answer.notes.push_back(std::move(note));
  set_service_stamp_columns(answer.widgets);
  // The new layout may not move a locked part either: each one is put back
  // exactly as it was.
  for (core::WidgetNode& w : answer.widgets) {
    if (!is_locked(w)) continue;
    const auto was = std::find_if(state.former.widgets.begin(), state.former.widgets.end(),
                                  [&](const core::WidgetNode& old) { return old.id == w.id; });
    // Only a part locked both before and now is restored; one that was not locked before keeps its
    // new form.
    if (was != state.former.widgets.end() && is_locked(*was)) w = *was;
  }
  answer.removed_widget_ids.clear();
  for (const core::WidgetNode& w : state.former.widgets) {
    const bool kept = std::any_of(answer.widgets.begin(), answer.widgets.end(),
                                  [&](const core::WidgetNode& now) { return now.id == w.id; });
    if (!kept) answer.removed_widget_ids.push_back(w.id);
  }
  // A region whose parts were all removed goes with them.
  const auto removed = [&](const std::string& id) {
    return std::find(answer.removed_widget_ids.begin(), answer.removed_widget_ids.end(), id) !=
           answer.removed_widget_ids.end();
  };
  for (const core::RegionAnnotation& region : state.former.regions)
    if (!region.widget_ids.empty() && std::all_of(region.widget_ids.begin(), region.widget_ids.end(), removed))
      answer.removed_region_ids.push_back(region.id);
  answer.description.reset();
  return answer;
}

}  // namespace quorvel::builder
