#pragma once
// Questions over a tool's parts as a whole. Each walks the parts in order
// and answers at the first part that meets its test: a yes/no answer, the
// part (a pointer into the caller's parts, or null), or its place. Props
// members that are missing read as null; "locked" counts only as true.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 8> kFetchTitlePhrases{" find",  " look",  " fetch",  " get ",
                                                                    " gets ", " check", " search", " latest"};
inline constexpr std::array<std::string_view, 13> kFillTitlePhrases{" pull",  " extract", " fill",  " split",  " sort",
                                                                    " read ", " get ",    " find ", " import", " put ",
                                                                    " paste", " process", " list "};
inline constexpr std::array<std::string_view, 9> kGridColumnStopPieces{"of",  "it",   "is",   "the", "was",
                                                                       "day", "date", "when", "each"};

using Parts = std::span<const core::WidgetNode>;

// ---- kind tests ---------------------------------------------------------------

bool any_timer_part(Parts parts);
bool any_booking_chart_part(Parts parts);
bool any_wheel_part(Parts parts);
bool any_tap_counter_part(Parts parts);
bool any_sketch_box_part(Parts parts);
bool any_grid_part(Parts parts);
bool any_audio_part(Parts parts);
bool all_parts_sketch_box(Parts parts);  // true for a tool without parts
const core::WidgetNode* find_grid_part(Parts parts);
std::optional<std::size_t> position_of_grid_part(Parts parts);

// ---- finders by id and list -------------------------------------------------------

const core::WidgetNode* find_part_by_id(Parts parts, std::string_view id);
std::optional<std::size_t> position_of_part_id(Parts parts, std::string_view id);
const core::WidgetNode* find_grid_bound_to(Parts parts, std::string_view list_key);
bool grid_of_list_shows_column(Parts parts, std::string_view list_key, std::string_view column);
const core::WidgetNode* find_grid_showing_rows_of(Parts parts, std::string_view list_key);
const core::WidgetNode* find_audio_part_per_row(Parts parts, std::string_view list_key);
// Not locked, without "only" and "link".
const core::WidgetNode* find_plain_grid_part(Parts parts);
// An input.text or input.markdown part without "per_row" and "link".
std::optional<std::size_t> position_of_plain_text_box(Parts parts);

// A part id with its link object, as the wiring pass collects them.
using LinkPair = std::pair<std::string, core::json::Value>;
// (id, binding_key) of the input.markdown part of the first "per_row" link.
std::optional<std::pair<std::string, std::string>> find_per_row_text_box(std::span<const LinkPair> links, Parts parts);

struct GridLink {
  std::string from;
  std::string list;
  std::string by;
  std::string from_column;
  std::string date_column;
  std::string title;

  bool operator==(const GridLink&) const = default;
};
// The first data.grid with a "rows_of" link whose from, by and from_column
// are texts and whose first "date_columns" item is a text.
std::optional<GridLink> rows_of_grid_link(Parts parts);

// ---- title and action tests -----------------------------------------------------------

bool any_fetch_button_part(Parts parts);
std::optional<std::size_t> position_of_fill_button(Parts parts);
// Some props "actions" (compact JSON) holds the text "rows" in quotes.
bool any_action_uses_rows(Parts parts);
// Some part's "actions" then "row_buttons" (compact JSON) hold "do":"<name>".
bool part_has_action_do(Parts parts, std::span<const std::string_view> names);
bool any_deal_action(const core::json::Value& actions);
// Another action.press on the same page whose actions have the same compact text.
const core::WidgetNode* find_same_button_on_page(Parts parts, std::string_view id, std::string_view page,
                                                 const core::json::Value& actions);

// ---- grid word tests, ids and plans ------------------------------------------------------

// A grid whose title has a word, or whose first column, matching the word
// (both with their s runs cut).
bool any_grid_names_word(Parts parts, std::string_view word);
// A column of the list's grids, not `leave_out`, whose two or more meaningful
// pieces are all among the words.
std::optional<std::string> find_grid_column_of_words(Parts parts, std::string_view list_key, std::string_view leave_out,
                                                     std::span<const std::string_view> words);
// "w_<prefix>_<n>" that no part has, n from the number of parts plus 1.
std::string unused_part_id(std::string_view prefix, Parts parts);
bool any_page_with_grid(std::span<const PagePlan> pages);

}  // namespace quorvel::builder
