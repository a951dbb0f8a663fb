#include <algorithm>
#include <variant>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/words/decision_traces.hpp"

namespace quorvel::builder {

namespace {

// The figures step may take parts off; a locked one it took off goes back
// where it stood (the step only removes parts and keeps the others' order).
void keep_locked_parts(const std::vector<core::WidgetNode>& before, std::vector<core::WidgetNode>& after) {
  if (after.size() == before.size()) return;
  std::vector<core::WidgetNode> kept;
  kept.reserve(before.size());
  std::size_t next = 0;
  for (const core::WidgetNode& w : before) {
    if (next < after.size() && after[next].id == w.id)
      kept.push_back(std::move(after[next++]));
    else if (is_locked(w))
      kept.push_back(w);
  }
  for (; next < after.size(); ++next) kept.push_back(std::move(after[next]));
  after = std::move(kept);
}

}  // namespace

std::optional<ToolBuildResult> close_change(ChangeState& state) {
  const bool global = std::holds_alternative<core::PatchScope::Global>(state.request.scope.value);
  const bool noted = state.result.notes.size() > 0;
  if (!state.changed && !noted) {
    if (!global) return std::nullopt;
    return nothing_changed_note(state.former.widgets, state.request_text, std::move(state.result));
  }
  ToolBuildResult answer = std::move(state.result);
  group_widgets_by_page(answer.widgets);
  const std::vector<core::WidgetNode> laid_out = answer.widgets;
  set_metric_figures(answer);
  keep_locked_parts(laid_out, answer.widgets);
  set_service_stamp_columns(answer.widgets);
  // Neither the new layout nor the figures and stamps may touch a locked
  // part: each one still there is put back exactly as it was.
  for (core::WidgetNode& w : answer.widgets) {
    if (!is_locked(w)) continue;
    const auto was = std::find_if(state.former.widgets.begin(), state.former.widgets.end(),
                                  [&](const core::WidgetNode& old) { return old.id == w.id; });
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
