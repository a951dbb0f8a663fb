// One-page tools and drawn boxes: the needs come from the boxes the person
// drew or from the outline; each gets a part, which takes its box's place or
// joins the page; then the page is laid out (a new tool) or the parts are
// merged into the tool, with the menu parts that fit its columns.

#include <algorithm>
#include <utility>

#include "build_kit.hpp"
#include "quorvel/builder/collections/library_collectors.hpp"
#include "quorvel/builder/decisions/table_columns.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/option_pickers.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/fit.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/tidy.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

constexpr std::size_t kNeedsLookedAt = 8;
constexpr std::uint8_t kGridWidth = 12;

struct NeedItem {
  std::string text;
  std::optional<std::string> box;
};

// Drawn boxes come first and each must carry a note, since it is read without a check. Needs of
// the outline follow only when they were asked for, and they have no box id, which later decides
// whether a part replaces a box or joins the page.
std::vector<NeedItem> need_items(const ToolBuildState& build) {
  std::vector<NeedItem> items;
  for (const core::WidgetNode* box : build.drawn_boxes) items.push_back({*box->note, box->id});
  if (!build.ask_needs) return items;
  std::size_t looked_at = 0;
  if (const json::Value* needs = build_kit::array_member(build.outline, "needs")) {
    for (const json::Value& need : *needs) {
      if (!need.is_string()) continue;
      // Counts every string, blank and repeated ones too, so the ninth string ends the loop even
      // if fewer than eight needs were taken.
      if (looked_at++ == kNeedsLookedAt) break;
      std::string text = clip_chars(need.get<std::string>(), 200);
      // The comparison covers the notes of the drawn boxes as well, so a need that repeats a box
      // does not get a second part.
      const bool repeated = std::any_of(items.begin(), items.end(), [&](const NeedItem& item) {
        return kit::ascii_case_equal(item.text, text);
      });
      if (!text.empty() && !repeated) items.push_back({std::move(text), std::nullopt});
    }
  }
  return items;
}

// The placed part's own span wins, then the library's for its kind, and a kind the library does
// not know gets 6 by 2.
library::Span part_size(const PlacedPart& part) {
  if (part.span) return *part.span;
  if (const library::Part* entry = library::find_part(part.kind)) return entry->span;
  return {6, 2};
}

// The box's parts stand where the box stood, in order; true when the box
// was split (or simply went).
bool place_in_box(ToolBuildState& build, std::string_view box_id, std::span<const PlacedPart> placed) {
  auto& parts = build.result.widgets;
  const auto found =
      std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& part) { return part.id == box_id; });
  if (found == parts.end()) return false;
  // A single part is fitted into the box where it stands in the list, so the caller need not lay
  // out the page again.
  if (placed.size() == 1) {
    const PlacedPart& part = placed.front();
    library::widget_for_sketch_box(*found, part.kind, part.shows, part.title, part.of, build.keeps_places);
    return false;
  }
  // Copy and index are taken before the erase, which makes the iterator unusable. With nothing
  // placed the loop below does not run and the box is simply gone.
  const core::WidgetNode box = *found;
  const auto at = static_cast<std::size_t>(found - parts.begin());
  parts.erase(found);
  for (std::size_t n = 1; n <= placed.size(); ++n) {
    const PlacedPart& part = placed[n - 1];
    core::WidgetNode copy = box;
    // The first part inherits the box's id and note. A box "b" split in three gives "b", "b_2" and
    // "b_3", the last two without a note.
    if (n >= 2) {
      copy.id = box.id + "_" + std::to_string(n);
      copy.note.reset();
    }
    const library::Span size = part_size(part);
    const std::uint8_t width = size[0];
    // A width up to 12 is taken as it is. A wider one is held to the box's own width, but never
    // below 12: 16 becomes 14 in a box 14 wide, and 12 in a box 6 wide.
    copy.grid.col_span = width <= kGridWidth ? width : std::min(width, std::max(kGridWidth, box.grid.col_span));
    copy.grid.row_span = size[1];
    library::widget_for_sketch_box(copy, part.kind, part.shows, part.title, part.of, build.keeps_places);
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at + n - 1), std::move(copy));
  }
  return true;
}

// The chosen kinds that the tool does not show yet, as menu parts.
std::vector<Placement> new_menu_parts(const ToolBuildState& build, std::span<const Placement> chosen) {
  std::vector<ProposedPart> proposals;
  for (const Placement& part : chosen) {
    const library::Part* entry = library::find_part(part.kind);
    // A kind the library does not know still gets a proposal, with nothing but its id and summary,
    // so each chosen part has one.
    library::Part copy = entry ? *entry : library::Part{};
    copy.id = part.kind;
    proposals.push_back({std::move(copy), part.shows});
  }
  filter_new_parts_not_duplicated(proposals, build.result.widgets, build.keeps_places);
  std::vector<Placement> kept;
  std::size_t next = 0;
  // Walks both lists in step, which relies on the filter leaving the remaining proposals in their
  // order. With A, B, C chosen and A, C left, B does not match C and is skipped without moving on,
  // then C matches.
  for (const Placement& part : chosen)
    if (next < proposals.size() && proposals[next].part.id == part.kind && proposals[next].summary == part.shows) {
      kept.push_back(part);
      ++next;
    }
  return kept;
}

boost::asio::awaitable<void> fit_own_lists(ToolBuildState& build) {
  const std::vector<std::string> own_lists = library::page_own_lists(build.result.widgets, build.keeps_places);
  for (const std::string& key : own_lists) {
    std::string text;
    for (const core::WidgetNode& part : build.result.widgets)
      if (part.widget_type == "data.grid" && part.binding_key == key) {
        if (part.note) text = *part.note;
        break;
      }
    auto task = name_table_columns(build.engine.model, build.about, text);
    std::optional<std::vector<json::Value>> named = co_await std::move(task);
    if (named)
      library::fit_parts_to_columns(build.result.widgets, json::Value(std::move(*named)), key,
                                    build.keeps_places ? "cost" : "amount");
  }
  // The seed must be an object before the lists are added to it by key.
  if (!build.result.state_seed.is_object()) build.result.state_seed = json::Value::object();
  ensure_empty_arrays(build.result.state_seed, own_lists);
}

// Whether the title is the first words of the list's name ("Income" of
// "Income and expenses"): the table's words cut short at "and".
bool cuts_list_name(std::string_view title, std::string_view list_name) {
  const std::string lowered_title = core::unicode::to_lower(core::unicode::trim(title));
  const std::string lowered_name = core::unicode::to_lower(core::unicode::trim(list_name));
  // The added space makes the match end at a whole word: "Income" cuts "Income and expenses"
  // short, "Inc" does not. A title equal to the name is no cut.
  return !lowered_title.empty() && lowered_name.size() > lowered_title.size() &&
         lowered_name.starts_with(lowered_title + " ");
}

// The page's table carries the list's name, not the bare name of its kind
// nor the first words of it.
void title_the_table(const ToolBuildState& build, std::vector<Placement>& chosen) {
  bool any_table = false;
  for (Placement& part : chosen) {
    if (part.kind != "data.grid") continue;
    any_table = true;
    if (part.title.empty() || cuts_list_name(part.title, build.list_name)) part.title = table_title(build);
  }
  // A page for which no table was chosen gets one at the end, so a new tool has its list.
  if (!any_table) chosen.push_back({"data.grid", table_title(build), "none", {}});
}

}  // namespace

// Falls back from the list's name to the tool's title, then to the first four words of the
// request's first line: "Track my weekly running distance" gives "Track my weekly running" to
// title_from_words.
std::string table_title(const ToolBuildState& build) {
  if (!build.list_name.empty()) return build.list_name;
  if (!build.title.empty()) return build.title;
  const std::vector<std::string_view> words = kit::white_words(build_kit::first_line_trimmed(build.request_text));
  std::string text;
  for (std::size_t i = 0; i < words.size() && i < 4; ++i) text += (i ? " " : "") + std::string(words[i]);
  return title_from_words(text);
}

// Places a part for each need, then lays out a new tool or updates the existing one. The state is
// held by reference across the waits, so it must outlive the coroutine. A stop can leave the
// result half changed; the caller has to go by the StageEnd.
boost::asio::awaitable<StageEnd> build_one_page(ToolBuildState& build) {
  const std::vector<NeedItem> items = need_items(build);
  // Comes before the loop, in which place_in_box looks up each box by its id among the result's
  // parts.
  if (build.has_drawn_boxes) library::restore_sketch_boxes(build.tool, build.result.widgets);
  const auto total = static_cast<std::uint32_t>(items.size());
  std::vector<Placement> chosen;
  bool boxes_split = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (build.engine.stopped()) co_return StageEnd::Stopped;
    const NeedItem& item = items[i];
    build.report(static_cast<std::uint32_t>(i + 1), total, "Choosing a part for: " + clip_chars(item.text, 70));
    auto place_task = choose_and_place(build, build.list_columns, item.text, !item.box.has_value());
    const std::vector<PlacedPart> placed = co_await std::move(place_task);
    if (!item.box) {
      // Parts for a need without a box are only gathered here, because their order on the page can
      // be settled once all are known.
      for (Placement& part : keep_for_need(build, item.text, placed)) chosen.push_back(std::move(part));
    } else if (place_in_box(build, *item.box, placed)) {
      boxes_split = true;
    }
  }
  build.report(total, total, "Putting the page together");

  auto& parts = build.result.widgets;
  if (build.new_tool) {
    const std::string banner = build.untitled && !build.title.empty() ? build.title : build.tool.title;
    const std::string first_line(build_kit::first_line_trimmed(build.request_text));
    title_the_table(build, chosen);
    // When no order comes back, the parts and regions stay as they were.
    if (auto ordered = library::order_page_parts(chosen, build.keeps_places, banner, first_line)) {
      parts = std::move(*ordered);
      build.result.regions.clear();
    }
    const json::Value* columns = build_kit::array_member(build.outline, "columns");
    // Fits the columns after the ordering, since that replaced the whole list of parts.
    if (!build.keeps_places && columns != nullptr) library::fit_parts_to_columns(parts, *columns, "expenses", "amount");
  } else {
    library::tidy_tool_widgets(parts, build.scope_ids, build.has_drawn_boxes);
    // The parts of a split box all started from a copy of the box's grid, so the page must be
    // flowed anew; without a split the places are left alone.
    if (boxes_split) library::flow_widget_grid(parts);
    library::apply_widget_updates(parts, build.outline, build.keeps_places);
    // Outside a global change the gathered parts are not added, so a request about certain parts
    // does not grow the page.
    if (build.scope_is_global && !chosen.empty())
      library::append_menu_parts(parts, new_menu_parts(build, chosen), build.keeps_places);
    if (build.ask_columns) library::fit_parts_to_expense_columns(parts, build.outline, build.keeps_places);
    if (build.has_drawn_boxes) {
      auto lists_task = fit_own_lists(build);
      co_await std::move(lists_task);
    }
  }
  title_from_request_if_blank(build.result, build.tool, build.about);
  // Comes last so that the outline's title for an untitled tool wins over one taken from the
  // request.
  if (build.untitled && !build.title.empty()) build.result.title = build.title;
  // A stop that arrived during the last steps is still answered as a stop.
  co_return build.engine.stopped() ? StageEnd::Stopped : StageEnd::Done;
}

}  // namespace quorvel::builder
