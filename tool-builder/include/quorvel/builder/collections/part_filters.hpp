#pragma once
// In-place filters over a tool's parts: the parts one of the builder's rules
// rejects go, the first of each group that may appear only once stays. Each
// visits the parts once, first to last; the parts that stay keep their order.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// A de-duplicating filter's record of what it kept: (page, lower-cased title)
// for letters, (kind, page) for single parts.
using SeenPairs = std::vector<std::pair<std::string, std::string>>;

// A part's page: its props "page" when that is a text, else empty.
std::string_view part_page(const core::WidgetNode& part);

// A "data.letter" that duplicates a kept letter: the same page and either the
// same lower-cased title, or both titles holding "letter", or neither.
void dedupe_letters(std::vector<core::WidgetNode>& parts, SeenPairs& seen);
// One "data.plan" and one "data.settle" per tool; one "data.steps",
// "data.wheel", "data.kanban" and "data.booking_chart" per page.
void dedupe_single_parts(std::vector<core::WidgetNode>& parts, SeenPairs& seen);
// One "action.timer" per page.
void dedupe_timers_per_page(std::vector<core::WidgetNode>& parts, std::vector<std::string>& seen_pages);

// Every "data.settle" part, and every part bound to one of the keys.
void remove_settle_and_bound_widgets(std::vector<core::WidgetNode>& parts, std::span<const std::string> keys);
// Every list whose key is one of the keys.
void remove_lists_in_list(std::vector<BuilderList>& lists, std::span<const std::string> keys);
// Every "input.segmented" part, when the parts library has that kind.
void remove_segmented_inputs(std::vector<core::WidgetNode>& parts);
// Every "action.press" whose title, a space and its note ask for a stopwatch.
void remove_stopwatch_presses(std::vector<core::WidgetNode>& parts);
// Every "input.text" or "input.number" whose padded lower-cased title holds
// one of kAnswerEntryWords.
void remove_answer_entry_inputs(std::vector<core::WidgetNode>& parts);
// A part whose props hold "auto_write" (any value) stays only with an action
// whose "do" is "ask_model"; likewise "auto_lookup" with "use_service".
void retain_auto_write_parts(std::vector<core::WidgetNode>& parts);
void retain_auto_lookup_parts(std::vector<core::WidgetNode>& parts);
// Every part whose id is one of the ids / is the id.
void remove_widgets_in_list(std::vector<core::WidgetNode>& parts, std::span<const std::string> ids);
void remove_widget_by_id(std::vector<core::WidgetNode>& parts, std::string_view id);
// Every part whose id is the id that one of the row-button entries begins
// with (the entry's first field).
template <class Entry>
void remove_widgets_with_listed_ids(std::vector<core::WidgetNode>& parts, std::span<const Entry> entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const Entry& entry : entries) ids.emplace_back(std::get<0>(entry));
  remove_widgets_in_list(parts, ids);
}
// The parts of the tool's tables: every "data.grid"; headings, banners,
// cards, callouts, dividers and working-out sheets stay; any other part goes
// when bound to one of the keys or when its formula holds a key followed by
// ".". The removed parts' titles are appended to `titles`.
void remove_list_parts_for_sheet(std::vector<core::WidgetNode>& parts, std::span<const std::string> keys,
                                 std::vector<std::string>& titles);
// Every "text.heading" met once a heading was seen; `heading_seen` is set at
// the first one.
void keep_first_heading(std::vector<core::WidgetNode>& parts, bool& heading_seen);
// Every part whose id is the id of none of the tool's parts.
void keep_widgets_in_tool(std::vector<core::WidgetNode>& parts, const core::AppBlueprint& tool);

inline constexpr std::array<std::string_view, 7> kAnswerEntryWords = {" entry",    " answer", " guess", " attempt",
                                                                      " response", " type ",  " your "};
inline constexpr std::array<std::string_view, 6> kSheetKeptKinds = {
    "text.banner", "layout.card", "text.heading", "text.callout", "layout.divider", "action.workings"};

}  // namespace quorvel::builder
